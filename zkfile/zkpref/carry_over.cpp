// Carrying settings over from an earlier release's file: the newest one
// that holds keys, searched with the default error handle kept quiet.
#include "zkpref/internal/carry_over.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include <QtCore/QFile>
#include <QtCore/QString>

#include "zkerr.h"
#include "zkfile_release.hpp"
#include "zkpref.hpp"
#include "zkpref/internal/earlier_release_folder.hpp"
#include "zkpref/internal/file_bytes.hpp"
#include "zkpref/internal/load_outcome.hpp"
#include "zkpref/internal/variant_flags.hpp"
#include "zkpref/internal/xml_format.hpp"

namespace {

// Silences the default handle while earlier releases are searched, and
// gives back printing only when it printed before, also on an exception.
class QuietDefaultHandle {
 public:
  QuietDefaultHandle() {
    zkerr_print_state(-1, &was_printing_);
    zkerr_suppress_print(-1);
  }
  QuietDefaultHandle(const QuietDefaultHandle &) = delete;
  QuietDefaultHandle &operator=(const QuietDefaultHandle &) = delete;
  ~QuietDefaultHandle() {
    if (was_printing_) zkerr_restore_print(-1);
  }

 private:
  int was_printing_ = 0;
};

// What one earlier release's file gave the carry-over.
enum class Carried { nothing, keys, unreadable };

// Copies every key record of an earlier release's file unchanged into the
// user store. A file that is missing, empty, no regular file or does not
// parse gives nothing, and the search goes on to older releases; one that
// exists but cannot be read stops it: taking an older release instead would
// be for good, as the first sync writes the current release's file. A
// folder that cannot hold the user's file holds nothing to carry.
Carried carry_over(const QString &path, QSettings &settings, hestrel::zkpref::UserFile *user_file) {
  namespace z = hestrel::zkpref;
  const QByteArray name = QFile::encodeName(path);
  struct stat status {};
  if (::stat(name.constData(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Carried::nothing;
    // A folder the user cannot search, that cannot hold the user's file.
    if (errno == EACCES && !z::folder_may_hold_users_file(path)) return Carried::nothing;
    return Carried::unreadable;
  }
  if (!S_ISREG(status.st_mode)) return Carried::nothing;
  z::FileContent earlier;
  const z::ReadResult read = z::read_file_whole(path, earlier);
  if (read == z::ReadResult::missing) return Carried::nothing;
  if (read == z::ReadResult::failed) return Carried::unreadable;
  if (!earlier.regular || z::is_damaged(earlier, false) || earlier.map.isEmpty()) return Carried::nothing;
  for (auto entry = earlier.map.cbegin(); entry != earlier.map.cend(); ++entry) {
    settings.setValue(entry.key(), entry.value());
    z::key_written(settings, entry.key());
  }
  if (user_file) user_file->carried_over(settings, earlier.map.keys());
  return Carried::keys;
}

}  // namespace

namespace hestrel::zkpref {

// Carries the newest earlier release's file that holds keys over into
// settings: 0, or 6 (with the warning naming it) when the search met a file
// that cannot be read. Nothing is carried and nothing written then, so the
// next opening that can read the file carries it over.
ZKpref_Err carry_over_newest(hestrel::zkpref::ReleaseFiles &files, QSettings &settings,
                             hestrel::zkpref::UserFile &user_file) {
  // Another store of the file in this process carried over already: its
  // changes, pending in the map every store of the file shares, stay. The
  // map may be empty by then, its keys removed or cleared, and what was
  // removed is not brought back.
  if (!settings.allKeys().isEmpty() || user_file.has_unwritten_changes()) return ZKPREF_SUCCESS;
  QuietDefaultHandle quiet;
  for (const std::string &release : zkfile_get_past_release_names()) {
    if (!files.may_exist(release)) continue;
    const QString earlier = files.file(release);
    const Carried got = carry_over(earlier, settings, &user_file);
    if (got == Carried::keys) break;
    if (got == Carried::unreadable) {
      hestrel::zkpref::warn_user_file_failed(earlier, ZKPREF_ACCESS_ERROR);
      return ZKPREF_ACCESS_ERROR;
    }
  }
  return ZKPREF_SUCCESS;
}

}  // namespace hestrel::zkpref

void ZKPREF::loadFromRelease(const std::string &release) {
  carry_over(pelmoravine::preferences::internal::get_zkpref_file(product, QString::fromStdString(release)), *settings,
             user_file.get());
}
