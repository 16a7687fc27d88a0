// Synchronising a store: under the exclusive lock, rounds of reading the
// file and handing the settings machinery a write onto the file as read,
// begun again when another writer overtook it; a damaged file is mended.
#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "zkpref.hpp"
#include "zkpref/internal/file_bytes.hpp"
#include "zkpref/internal/file_lock.hpp"
#include "zkpref/internal/file_writes.hpp"
#include "zkpref/internal/leftover_copies.hpp"
#include "zkpref/internal/load_outcome.hpp"
#include "zkpref/internal/machinery_lock.hpp"
#include "zkpref/internal/open_files.hpp"
#include "zkpref/internal/store_state.hpp"
#include "zkpref/internal/user_file.hpp"
#include "zkpref/internal/user_file_call.hpp"
#include "zkpref/internal/xml_format.hpp"

ZKpref_Err ZKPREF::syncSettings() {
  if (!settings || !user_file) return ZKPREF_FAILURE;
  return user_file->sync(*settings);
}

namespace hestrel::zkpref {

namespace {

// QSettings::sync through settings, or, when settings reports an error
// already, through a new object on its file. Qt keeps a settings object's
// first error for as long as the object lives, so its status cannot tell
// this sync's outcome; objects of one process on one file share the keys
// and pending changes, and a new object synchronises as it is made, with a
// status of its own. (Both pinned in settings_machinery_test.cpp.)
QSettings::Status sync_through_machinery(QSettings &settings, UserFileCall &call) {
  UserFileCallScope scope(call);
  if (settings.status() == QSettings::NoError) {
    settings.sync();
    return settings.status();
  }
  QSettings fresh(settings.fileName(), xml_format());
  return fresh.status();
}

}  // namespace

ZKpref_Err UserFile::sync(QSettings &settings) {
  ZKprefProtection exclusive(locked_path_, 1);
  if (int rc = exclusive.lock(); rc != 0) return static_cast<ZKpref_Err>(rc);
  // Holding the exclusive lock, no other store is writing this file: a
  // recorded copy and an unheld lock beside it belong to syncs that were
  // killed.
  if (int rc = remove_stale_machinery_lock(locked_path_); rc != 0) return static_cast<ZKpref_Err>(rc);
  CopyRecord copies(locked_path_);
  copies.remove_leftover();
  // A writer that takes only the machinery's lock may change the file
  // between the store's read and the machinery's write: the write is then
  // refused and the round begins again from the file as it is. Bounded, so
  // that a stream of such writers cannot hold the store here for ever.
  ZKpref_Err result = ZKPREF_ACCESS_ERROR;
  for (int round = 0; round < max_sync_rounds; ++round) {
    bool overtaken = false;
    result = sync_round(settings, copies, overtaken);
    if (!overtaken) return result;
  }
  return result;
}

ZKpref_Err UserFile::sync_round(QSettings &settings, CopyRecord &copies, bool &overtaken) {
  // Read before the settings machinery does: it empties its map of the file
  // before it opens it, so a read that fails inside it costs the keys, and
  // it writes all the same (pinned in settings_machinery_test.cpp). While
  // the file keeps the identity last seen, the machinery reads nothing
  // either (it reads again only a file whose size or time changed), and the
  // bytes are neither read nor judged: judging 1000 keys costs a parse of
  // about 1.3 ms (BM_Floor_QtReaderBuildsMap/1000), a sync of an unchanged
  // file 55 us.
  FileContent now;
  if (read_file_whole(locked_path_, now, &last_seen_) == ReadResult::failed || !now.regular) return ZKPREF_ACCESS_ERROR;
  const bool changed = now.identity != last_seen_;
  const bool damaged = changed && now.identity.exists && is_damaged(now, held_keys_);
  // Damage found is what this sync reports, whether or not the keys could be
  // put back; until they can, nothing is written over the bytes.
  if (damaged && !mend(now, every_key(locked_path_).value_or(QSettings::SettingsMap()), copies))
    return ZKPREF_FORMAT_ERROR;
  if (changed && !damaged && now.identity.exists) take_in(now, settings);

  // Where the machinery's copy is an unnamed file until it is renamed into
  // place, a kill before then leaves nothing, and note() records it exactly;
  // skipping begin() there keeps a sync with nothing to write at 55 us
  // instead of 220-300 us (bench/zkpref_benchmark, SyncNothingPending).
  // The record is an aid: without it (a full temporary folder) the sync
  // still writes the file.
  if (copies_may_be_named()) (void)copies.begin();
  // Unchanged, the bytes were not read, and the machinery reads nothing.
  UserFileCall call = call_on(settings.fileName(), changed ? &now : nullptr, &copies);
  call.write_over = now.identity;
  ZKpref_Err result = outcome_code(call, sync_through_machinery(settings, call));
  if (result == ZKPREF_SUCCESS && changed && !damaged && open_ && open_->view &&
      answers_earlier_file(locked_path_, call, now)) {
    // A rewrite that kept the size and time, with nothing of this process's
    // to write over it: the machinery read nothing and answers the earlier
    // file. Set anew to the file's content, which is written back as it is,
    // under this lock, rather than left pending for whichever object of the
    // process synchronises next (making one does).
    answer_anew(*open_, now, settings);
    call = call_on(settings.fileName(), &now, &copies);
    call.write_over = now.identity;
    result = outcome_code(call, sync_through_machinery(settings, call));
  }
  if (call.write_refused) {
    // The machinery's map is what it read, the file is still to be read.
    note_machinery_bytes(locked_path_, call, false);
    last_seen_ = FileIdentity{};
    if (call.held_keys) held_keys_ = *call.held_keys;
    overtaken = true;
    return ZKPREF_ACCESS_ERROR;
  }
  // The rename is on disk only once the folder is.
  const bool folder_unflushed = result == ZKPREF_SUCCESS && call.wrote && !sync_folder_of(locked_path_);
  if (folder_unflushed) result = ZKPREF_ACCESS_ERROR;
  if (result == ZKPREF_SUCCESS && call.wrote && open_) open_->written();
  note_machinery_bytes(locked_path_, call, result == ZKPREF_SUCCESS);

  // What the machinery's map now is, as far as this store can prove it;
  // another program may replace the file the moment the machinery lets go
  // of its lock, so the file found at the name afterwards is taken for the
  // one written only while it has the written copy's inode, and a file
  // read is known by the identity the store read.
  if (outcome_code(call, QSettings::NoError) != ZKPREF_SUCCESS) {
    last_seen_ = FileIdentity{};
  } else if (call.wrote) {
    const FileIdentity after = identity_at(locked_path_);
    const bool ours = call.written_copy && after.exists && after.device == call.written_copy->device &&
                      after.inode == call.written_copy->inode;
    last_seen_ = ours ? after : FileIdentity{};
  } else if (!changed || call.read == UserFileCall::Read::parsed ||
             (now.identity.exists && machinery_took(locked_path_, now.bytes))) {
    last_seen_ = now.identity;
  }
  // Otherwise the machinery still holds an earlier file, and the one on
  // disk is still to be taken in.
  // A file whose rename may not be on disk is not known: the next sync
  // reads it and writes this process's changes, still unwritten, again.
  if (folder_unflushed) last_seen_ = FileIdentity{};
  if (call.held_keys) held_keys_ = *call.held_keys;
  if (result == ZKPREF_SUCCESS && !call.wrote && open_ && !open_->removed.empty() && !identity_at(locked_path_).exists)
    result = write_empty_file(copies);
  // Nothing written and no error: the machinery had nothing pending, as a
  // key set and removed again leaves it, and the record of those changes
  // is done with. Kept, it would apply them again over a later file.
  if (result == ZKPREF_SUCCESS && !call.wrote && open_) open_->written();
  if (damaged && result == ZKPREF_SUCCESS) result = ZKPREF_FORMAT_ERROR;
  return result;
}

ZKpref_Err UserFile::write_empty_file(CopyRecord &copies) {
  // Removals of keys the file never held (all carried over from an earlier
  // release, or set and removed again) leave the machinery nothing to
  // write, and with no file the next opening would carry the earlier
  // release over again: the file is written, empty, with the permissions
  // the machinery gives a file it makes.
  QByteArray bytes;
  VariantsSeen seen;
  const QString folder = QFileInfo(locked_path_).absolutePath();
  if (!QDir().mkpath(folder) || !format_settings(QSettings::SettingsMap(), bytes, seen) ||
      !create_file_whole(locked_path_, bytes, 0644, copies))
    return ZKPREF_ACCESS_ERROR;
  open_->written();
  last_seen_ = FileIdentity{};
  held_keys_ = false;
  return ZKPREF_SUCCESS;
}

bool UserFile::copies_may_be_named() {
  if (!copies_may_be_named_) {
    // The settings machinery makes its copy unnamed wherever the folder
    // allows it (pinned in settings_machinery_test.cpp).
    const QByteArray folder = QFile::encodeName(QFileInfo(locked_path_).absolutePath());
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    copies_may_be_named_ = fd < 0;
  }
  return *copies_may_be_named_;
}

}  // namespace hestrel::zkpref
