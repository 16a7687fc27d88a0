// Closing a store: a last sync, the warning when it could not write, the
// settings objects given up with nothing written, and the shared layers
// dropped by the store that leaves none open.
#include <sys/stat.h>

#include <memory>

#include <QtCore/QReadWriteLock>
#include <QtCore/QSettings>

#include "zkerr.h"
#include "zkpref.hpp"
#include "zkpref/internal/file_bytes.hpp"
#include "zkpref/internal/machinery_lock.hpp"
#include "zkpref/internal/open_files.hpp"
#include "zkpref/internal/shared_layers.hpp"
#include "zkpref/internal/store_state.hpp"
#include "zkpref/internal/user_file.hpp"
#include "zkpref/internal/user_file_call.hpp"

namespace {

using hestrel::zkpref::drop_shared_layers;
using hestrel::zkpref::format_error;
using hestrel::zkpref::shared_layers;

// A closing whose sync failed writes nothing (UserFile::close), and the
// caller has no other way to learn that its settings were not saved, nor
// what became of them.
void report_unsaved_at_close(ZKpref_Err synced, const QSettings *settings, const hestrel::zkpref::UserFile *user_file) {
  if (synced == ZKPREF_SUCCESS || !settings || !user_file || !user_file->has_unwritten_changes()) return;
  const char *what_became = user_file->shares_changes()
                                ? "the changes stay pending for the other stores of the file in this process."
                                : "the changes are given up.";
  zkerr_throw(-1, ZKERR_WARNING,
              "%s: Changes to preference file('%s') could not be saved. %s Closing wrote nothing; %s\n", "~ZKPREF",
              settings->fileName().toUtf8().constData(), format_error(synced).toUtf8().constData(), what_became);
}

}  // namespace

ZKPREF::~ZKPREF() {
  // A destructor cannot report: a synchronisation that runs out of memory
  // leaves the pending changes unwritten, as any sync that fails.
  try {
    report_unsaved_at_close(syncSettings(), settings.get(), user_file.get());
  } catch (...) {
  }
  if (user_file) user_file->close(settings);
  settings.reset();
  auto &layers = shared_layers();
  layers.nactivehandles.fetch_sub(1);
  QWriteLocker locker(&hestrel::zkpref::zkpref_mutex());
  if (layers.nactivehandles.load() == 0) drop_shared_layers();
}

namespace hestrel::zkpref {

void UserFile::close(std::unique_ptr<QSettings> &settings) {
  if (!settings) return;
  // Destroying a settings object with changes pending synchronises it; on
  // a file, or a machinery lock beside it, that is no longer a regular one
  // that would wait forever, so those changes are given up with the object
  // left undestroyed (the sync before the close has reported why).
  // Otherwise the object goes with every write refused: what the sync
  // before the close could not write stays unwritten, rather than written
  // outside every lock and without the sync's reading of the file.
  const FileIdentity at_close = identity_at(locked_path_);
  if ((at_close.exists && !S_ISREG(at_close.mode)) || machinery_lock_cannot_be_taken(locked_path_)) {
    (void)settings.release();
    detach();
    return;
  }
  UserFileCall call = reading_only(settings->fileName());
  {
    UserFileCallScope scope(call);
    settings.reset();
  }
  note_machinery_bytes(locked_path_, call, false);
  detach();
}

bool UserFile::shares_changes() const { return open_ && open_->stores > 1; }

}  // namespace hestrel::zkpref
