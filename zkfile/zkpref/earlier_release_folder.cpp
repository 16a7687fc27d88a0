// An earlier release's folder that the user cannot search: what it may hold
// (see internal/earlier_release_folder.hpp).
#include "zkpref/internal/earlier_release_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace hestrel::zkpref {

namespace {

// Whether the folder open for reading at fd lists an entry named name.
// Takes fd over.
bool lists(int fd, const QByteArray &name) {
  DIR *dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return true;
  }
  bool found = false;
  errno = 0;
  while (const struct dirent *entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, name.constData()) == 0) {
      found = true;
      break;
    }
  }
  // A listing cut short by an error tells nothing.
  if (!found && errno != 0) found = true;
  ::closedir(dir);
  return found;
}

}  // namespace

bool folder_may_hold_users_file(const QString &path) {
  const QFileInfo info(path);
  const QByteArray folder = QFile::encodeName(info.absolutePath());
  const QByteArray name = QFile::encodeName(info.fileName());
  // Opening the folder needs every folder above it searchable, not the
  // folder itself; listing it needs its read permission alone.
  const int listing = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing >= 0) return lists(listing, name);
  if (errno != EACCES) return true;
  // Neither searchable nor listable: a folder of the user's own may hold the
  // user's file; another user's holds nothing the user could ever read.
  const int reached = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (reached < 0) return true;
  struct stat status {};
  const bool others = ::fstat(reached, &status) == 0 && status.st_uid != ::geteuid();
  ::close(reached);
  return !others;
}

}  // namespace hestrel::zkpref
