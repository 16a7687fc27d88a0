// Reading a preference file whole with its identity, and putting new bytes
// in place of a file atomically, keeping its permissions.
#include "zkpref/internal/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include <string>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "zkpref/internal/leftover_copies.hpp"
#include "zkpref/internal/xml_vocabulary.hpp"

namespace hestrel::zkpref {

namespace {

long long nanoseconds(const struct timespec &t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

FileIdentity identity_from(const struct stat &st) {
  FileIdentity id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.modified_ns = nanoseconds(st.st_mtim);
  id.changed_ns = nanoseconds(st.st_ctim);
  id.mode = st.st_mode;
  return id;
}

// Closes a descriptor when the scope ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool read_all(int fd, QByteArray &bytes, off_t size_hint) {
  bytes.clear();
  bytes.reserve(static_cast<qsizetype>(size_hint) + 1);
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.append(buffer, static_cast<qsizetype>(got));
  }
}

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

}  // namespace

bool same_inode(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

const char *not_own_file(const struct stat &st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid()) return "owned by another user";
  if (st.st_nlink != 1) return "has more than one link";
  return nullptr;
}

bool FileIdentity::operator==(const FileIdentity &other) const {
  if (exists != other.exists) return false;
  if (!exists) return true;
  return device == other.device && inode == other.inode && size == other.size && modified_ns == other.modified_ns &&
         changed_ns == other.changed_ns && mode == other.mode;
}

FileIdentity identity_of(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return FileIdentity{};
  return identity_from(st);
}

FileIdentity identity_at(const QString &path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return FileIdentity{};
  return identity_from(st);
}

ReadResult read_file_whole(const QString &path, FileContent &content, const FileIdentity *known) {
  content = FileContent{};
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? ReadResult::missing : ReadResult::failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ReadResult::failed;
  content.identity = identity_from(st);
  if (!S_ISREG(st.st_mode)) {
    content.regular = false;
    return ReadResult::read;
  }
  if (known && *known == content.identity) return ReadResult::read;
  return read_all(fd.get(), content.bytes, st.st_size) ? ReadResult::read : ReadResult::failed;
}

namespace {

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

bool sync_folder_of(const QString &path) {
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

}  // namespace hestrel::zkpref
