// A store's handling of its user file: opening it under the shared file
// lock, synchronising it under the exclusive one, mending a damaged file and
// closing. Each question has its file, read top to bottom:
//
//   store_open.cpp    zkpref_new: ZKPREF's constructor, the opening steps,
//                     the repair of a damaged file found at opening
//   carry_over.cpp    the carry-over from an earlier release's file
//   shared_layers.cpp the machine-wide and installation-wide layers
//   store_sync.cpp    zkpref_sync: syncSettings and the rounds of a sync
//   store_close.cpp   zkpref_delete: ZKPREF's destructor and the close
//   open_files.cpp    what the process shares about each file (OpenFile):
//                     the stores open on it, their unwritten changes, what
//                     the machinery last took as its content, and the
//                     setting anew of the machinery's map
//   damaged_file.cpp  mend(): damaged bytes kept aside, the keys written back
//   load_outcome.cpp  the code and the warning of a load or a sync
//
// Beneath them, and needing none of them: the format (xml_reader.cpp,
// xml_writer.cpp), the context of its callbacks (user_file_call.cpp), the
// file's bytes (file_bytes.cpp reads, file_writes.cpp writes whole), the
// record of a sync's copy (leftover_copies.cpp), the locks (file_lock.cpp,
// machinery_lock.cpp) and the judgement of a file in a shared folder
// (own_file.cpp). The guarantees about the user's file, and where each is
// kept:
//
// - a read error is not damage: a file that cannot be read is left as it
//   is, the call reports 6 and the store keeps every key it held (at
//   opening and at sync; the format's reader tells a failed read from bytes
//   that do not parse, xml_reader.cpp);
// - whether bytes are damage is judged by is_damaged() (xml_reader.cpp)
//   alone: bytes that do not parse, or a file cut to nothing that held keys
//   when the store last read or wrote it. mend() alone mends it: the bytes
//   go to a ".corrupt" copy of their own (words::corrupt_copy_name()), an
//   existing copy is never replaced, and the keys the stores of the file
//   hold are written in their place; the opening (before or after the
//   settings machinery reads) and the sync call both;
// - an opening writes nothing: making a settings object writes the changes
//   pending in the process, and that write is refused (make_settings());
//   they are written by a sync, under the exclusive lock;
// - a close writes nothing of its own: the objects go with every write
//   refused, so what its sync could not write is never written outside
//   every lock; with no other store of the file left, the changes the
//   machinery keeps for the process are dropped at the next opening, which
//   sets its map anew to the file as it reads it (close(), detach());
// - a sync writes over the file only what this process changed, onto the
//   file as it is under every lock its writers take: a file another process
//   rewrote is taken in first (take_in()), and the settings machinery's
//   write, made under its own lock beside the file, is refused when the
//   file is no longer the one the store read, and the sync begins again
//   (sync_round()); keys carried over from an earlier release fill only a
//   file that does not exist yet, and a sync after removals writes the file
//   even when it is left empty;
// - the store answers the file as it is on disk: where the settings
//   machinery answers an earlier one from its per-process cache (same size
//   and time), the bytes are judged and, when sound, the map every store of
//   the file shares is set anew to them (answer_anew()), at opening and at
//   a sync; what the machinery last read or wrote is known by the hash of
//   its bytes (open_files.cpp);
// - every copy written in place of the user's file keeps its permissions
//   (file_writes.cpp for the store's own copies; the settings machinery's
//   copy takes them from the file it replaces, pinned in
//   settings_machinery_test.cpp);
// - a write has succeeded only once its bytes and the rename are on disk
//   (file_writes.cpp, and sync() for the settings machinery's rename);
// - a sync removes only the temporary copy a killed sync of this library
//   recorded, never a file that was there before it began (leftover_copies.cpp);
//   that record is an aid: a sync that cannot write it still writes the file.
//
// The settings object stays the store's user store; this unit decides when
// the settings machinery is asked to read or write, and hands the format's
// callbacks what they need through one UserFileCall per call. What a store
// knows of its file lives in its UserFile; what every store of one file in
// the process shares, as the settings machinery shares its map of the file,
// is one OpenFile: a settings object on it that never enters a group, and
// the changes not yet written (open_files.cpp).
#ifndef HESTREL_ZKPREF_INTERNAL_USER_FILE_HPP
#define HESTREL_ZKPREF_INTERNAL_USER_FILE_HPP

#include <memory>
#include <optional>

#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "zkpref.h"
#include "zkpref/internal/file_bytes.hpp"

namespace hestrel::zkpref {

class CopyRecord;
struct OpenFile;
struct UserFileCall;

class UserFile {
 public:
  // path: the user file as built for the current release; its absolute,
  // clean form names the lock and is the settings machinery's own name.
  explicit UserFile(const QString &path);
  UserFile(const UserFile &) = delete;
  UserFile &operator=(const UserFile &) = delete;
  // Leaves the stores open on the file, also after an opening that failed.
  ~UserFile() { detach(); }

  const QString &locked_path() const { return locked_path_; }

  // Opening, while the caller holds the shared file lock. Reads the file
  // whole first: one that cannot be read, or is no regular file, gives the
  // warning and 6 with no settings object made (the settings machinery then
  // keeps nothing of a read that failed). Otherwise makes settings on it.
  ZKpref_Err open(std::unique_ptr<QSettings> &settings);

  // The end of opening, once any carry-over is done: 0 when the file loaded.
  // A damaged file gives the warning, then, under the exclusive lock, is
  // mended with an empty document, and settings is made afresh on it (0).
  // Otherwise the code of the failure.
  ZKpref_Err finish_opening(std::unique_ptr<QSettings> &settings);

  // Synchronisation under the exclusive file lock: 9 when it is not had,
  // 6 when the file cannot be read or written (nothing is written and the
  // store keeps every key), 7 when it was damaged (its bytes moved aside and
  // every key the store holds written back), 0 when written or unchanged.
  ZKpref_Err sync(QSettings &settings);

  // Destroys settings, writing nothing: changes that the sync before could
  // not write stay with the other stores of the file open in the process,
  // or, with none left, are given up, and the next opening of the file in
  // the process sets the machinery's map anew to the file as it reads it.
  // With something other than a regular file at the file's name or at the
  // machinery's lock beside it, the object is given up undestroyed.
  void close(std::unique_ptr<QSettings> &settings);
  // Whether other stores open on the file in this process hold its changes
  // with this one.
  bool shares_changes() const;

  // What the store changes, told as it changes it (settings in the store's
  // current group): a key set, a key removed with everything below it, every
  // key removed, the keys carried over from an earlier release. Kept per
  // file until the settings machinery has written them.
  void key_set(const QSettings &settings, const QString &key);
  void key_removed(const QSettings &settings, const QString &key);
  void all_keys_removed();
  void carried_over(const QSettings &settings, const QStringList &keys);
  // Whether the stores of the file in this process hold changes that no
  // sync has written yet.
  bool has_unwritten_changes() const;

  // The group levels the store's caller has open: Qt's settings object
  // cannot be asked, and warns when a level that is not open is left.
  void group_entered() { ++caller_groups_; }
  // False, with nothing to leave, when no level is open.
  bool group_left();

 private:
  ZKpref_Err make_settings(std::unique_ptr<QSettings> &settings, FileContent &content);
  // The status of the settings object an opening made, but for the access
  // error its refused write leaves on it.
  QSettings::Status opening_status(const QSettings &settings) const;
  ZKpref_Err repair_at_opening(std::unique_ptr<QSettings> &settings);
  bool damaged_beside_open_stores();
  // Making a settings object synchronises the machinery's map of the file,
  // which writes the changes pending in it over whatever map it holds, read
  // again only for a file of another size or time (pinned in settings_-
  // machinery_test.cpp). Beside stores of the file that hold changes, the
  // map is first made the file as this opening read it, under the shared
  // lock that keeps every sync out, with this process's changes over it.
  void take_in_beside_open_stores();
  // A writer that takes only the machinery's lock (a plain settings object,
  // a store whose temporary folder differs) may replace the file during the
  // opening. The machinery then reads it again as the object is made and
  // merges its own record of the pending changes over it, and that record
  // holds no removal of a key its map did not hold when it was removed: a
  // key this process set and removed would answer the other writer's value.
  // So the map is made anew once more, from the file as it is now.
  void take_in_file_read_during_opening(QSettings &settings);
  // One read of the file and one write of the machinery; overtaken when
  // the write was refused because the file changed since the read.
  ZKpref_Err sync_round(QSettings &settings, CopyRecord &copies, bool &overtaken);
  static constexpr int max_sync_rounds = 64;
  // Writes the file without keys where there is none; 6 when it cannot.
  ZKpref_Err write_empty_file(CopyRecord &copies);
  bool copies_may_be_named();
  // Moves the damaged bytes aside (none when the file is empty) and writes
  // keys whole in their place, with the file's permissions; now becomes the
  // file written. False, with the file as it was, when either step fails.
  bool mend(FileContent &now, const QSettings::SettingsMap &keys, CopyRecord &copies);
  bool move_aside(const FileContent &damaged, CopyRecord &copies);
  // Makes what the settings machinery writes next the file as it is now
  // (now, sound) with this process's unwritten changes over it.
  void take_in(const FileContent &now, QSettings &settings);
  // Sets the map every store of the file shares anew: now (sound), with
  // this process's unwritten changes over it. The next sync writes it.
  void answer_anew(OpenFile &open, const FileContent &now, QSettings &settings);
  // Joins, and leaves, the stores open on the file (see open_files.cpp).
  void attach();
  void detach();

  QString path_;
  QString locked_path_;
  // The file as the settings machinery last read or wrote it for this store
  // (or found it missing): while the file keeps this identity the
  // machinery's cache of it holds its keys and nothing needs reading.
  FileIdentity last_seen_;
  // Whether the map the store last read or wrote held keys.
  bool held_keys_ = false;
  // From opening until finish_opening.
  FileContent opening_content_;
  bool damaged_at_opening_ = false;
  FileIdentity damaged_identity_;  // the damaged file the opening read
  bool repaired_at_open_ = false;
  // Whether making the settings object was refused the write of changes
  // pending in the process.
  bool write_declined_ = false;
  // Whether making the settings object read another file than the opening
  // did, beside changes pending in the process.
  bool read_other_file_beside_changes_ = false;
  // The file as the opening read it, when the settings machinery answered
  // an earlier one from its cache: what the store answers once it is open.
  std::optional<FileContent> answer_anew_;
  // What other stores open on the file held, while an opening repairs it.
  std::optional<QSettings::SettingsMap> others_keys_;
  OpenFile *open_ = nullptr;  // while attached
  int caller_groups_ = 0;
  // Whether the file's folder lacks unnamed temporary files; asked once.
  std::optional<bool> copies_may_be_named_;
};

}  // namespace hestrel::zkpref

#endif
