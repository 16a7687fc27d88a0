// Mending a damaged user file: its bytes kept in a ".corrupt" copy of their
// own, and the keys the stores hold written whole in their place.
#include <cerrno>
#include <limits>

#include <QtCore/QFileInfo>

#include "zkpref/internal/file_bytes.hpp"
#include "zkpref/internal/file_writes.hpp"
#include "zkpref/internal/user_file.hpp"
#include "zkpref/internal/xml_format.hpp"
#include "zkpref/internal/xml_vocabulary.hpp"

namespace hestrel::zkpref {

bool UserFile::move_aside(const FileContent &damaged, CopyRecord &copies) {
  // An earlier copy may be the only one left of the user's older settings:
  // each damage gets a name of its own, the lowest free one.
  for (int n = 0; n < std::numeric_limits<int>::max(); ++n) {
    const QString name = words::corrupt_copy_name(locked_path_, n);
    if (identity_at(name).exists || QFileInfo(name).isSymLink()) continue;
    if (create_file_whole(name, damaged.bytes, damaged.identity.mode, copies)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

bool UserFile::mend(FileContent &now, const QSettings::SettingsMap &keys, CopyRecord &copies) {
  if (!now.bytes.isEmpty() && !move_aside(now, copies)) return false;
  QByteArray bytes;
  VariantsSeen seen;
  if (!format_settings(keys, bytes, seen) || !replace_file_whole(locked_path_, bytes, now.identity.mode, copies))
    return false;
  // What the settings machinery reads next is what was just written.
  now.identity = identity_at(locked_path_);
  now.bytes = bytes;
  now.map = keys;
  now.seen = seen;
  now.parsed = true;
  return true;
}

}  // namespace hestrel::zkpref
