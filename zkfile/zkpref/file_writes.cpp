// Putting new bytes in place of a preference file atomically, keeping its
// permissions, and making a new one whole.
#include "zkpref/internal/file_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "zkpref/internal/descriptor.hpp"
#include "zkpref/internal/file_bytes.hpp"
#include "zkpref/internal/leftover_copies.hpp"
#include "zkpref/internal/xml_vocabulary.hpp"

namespace hestrel::zkpref {

namespace {

bool write_all(int fd, const QByteArray &bytes) {
  const char *data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t put = ::write(fd, data, static_cast<size_t>(left));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    left -= put;
  }
  return true;
}

// A new file of its own beside target, named as the settings machinery
// names its temporary copies, never an existing one.
int create_beside(const QString &target, QByteArray &name) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::random_device seed;
  std::minstd_rand pick(seed());
  const QByteArray base = words::copy_name_stem(QFile::encodeName(target));
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = base;
    for (int i = 0; i < words::copy_name_letters; ++i) name += letters[pick() % (sizeof letters - 1)];
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Renames from to to; with keep_existing, fails with EEXIST instead of
// replacing a file already there.
bool rename_into_place(const char *from, const char *to, bool keep_existing) {
  if (!keep_existing) return ::rename(from, to) == 0;
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second link fails as well when taken.
  if (::link(from, to) != 0) return false;
  ::unlink(from);
  return true;
}

bool put_file_whole(const QString &target, const QByteArray &bytes, mode_t mode, CopyRecord &copies,
                    bool keep_existing) {
  QByteArray name;
  Descriptor fd(create_beside(target, name));
  if (fd.get() < 0) return false;
  // The record only helps a later sync clean up after a kill: a record that
  // cannot be written (a full temporary folder) does not stop the write.
  (void)copies.note(fd.get());
  bool done = ::fchmod(fd.get(), mode & 07777) == 0 && write_all(fd.get(), bytes) && ::fdatasync(fd.get()) == 0;
  done = done && rename_into_place(name.constData(), QFile::encodeName(target).constData(), keep_existing);
  if (!done) {
    const int saved = errno;
    ::unlink(name.constData());
    errno = saved;
    return false;
  }
  return sync_folder_of(target);
}

}  // namespace

bool replace_file_whole(const QString &target, const QByteArray &bytes, mode_t mode, CopyRecord &copies) {
  return put_file_whole(target, bytes, mode, copies, false);
}

// Where the folder allows unnamed files, a new file is written unnamed and
// linked in at its name only once whole: a kill before then leaves nothing,
// not even a copy for a later sync to find (which one of another temporary
// folder would not). Unsupported, answers with nothing tried.
enum class Unnamed { created, failed, unsupported };
Unnamed create_unnamed_first(const QString &target, const QByteArray &bytes, mode_t mode) {
  const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
  Descriptor fd(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 07777));
  if (fd.get() < 0)
    return errno == EISDIR || errno == EOPNOTSUPP || errno == EINVAL ? Unnamed::unsupported : Unnamed::failed;
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  if (::fchmod(fd.get(), mode & 07777) != 0 || !write_all(fd.get(), bytes) || ::fdatasync(fd.get()) != 0)
    return Unnamed::failed;
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, QFile::encodeName(target).constData(), AT_SYMLINK_FOLLOW) != 0)
    return errno == ENOENT ? Unnamed::unsupported : Unnamed::failed;  // ENOENT: no /proc to link from
  return sync_folder_of(target) ? Unnamed::created : Unnamed::failed;
}

bool create_file_whole(const QString &target, const QByteArray &bytes, mode_t mode, CopyRecord &copies) {
  switch (create_unnamed_first(target, bytes, mode)) {
    case Unnamed::created:
      return true;
    case Unnamed::failed:
      return false;
    default:
      return put_file_whole(target, bytes, mode, copies, true);
  }
}

}  // namespace hestrel::zkpref
