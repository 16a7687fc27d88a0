// Reading a preference file whole with its identity, and flushing the
// folder that holds it.
#include "zkpref/internal/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "zkpref/internal/descriptor.hpp"

namespace hestrel::zkpref {

namespace {

// Folds a timestamp into one count, so 2 s and 5 ns become 2000000005.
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

}  // namespace

// Two identities without a file are equal whatever their other fields hold; two with a file must
// agree on all six fields, so any rewrite, resize or permission change makes them differ.
bool FileIdentity::operator==(const FileIdentity &other) const {
  if (exists != other.exists) return false;
  if (!exists) return true;
  return device == other.device && inode == other.inode && size == other.size && modified_ns == other.modified_ns &&
         changed_ns == other.changed_ns && mode == other.mode;
}

// A negative descriptor or a failed fstat gives a default-constructed identity.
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

// The content is reset first, so a failure leaves no stale bytes behind. Only a failed open with
// ENOENT counts as missing.
ReadResult read_file_whole(const QString &path, FileContent &content, const FileIdentity *known) {
  content = FileContent{};
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? ReadResult::missing : ReadResult::failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ReadResult::failed;
  content.identity = identity_from(st);
  // A FIFO, device or folder is reported as read, with regular false and no bytes.
  if (!S_ISREG(st.st_mode)) {
    content.regular = false;
    return ReadResult::read;
  }
  // The caller's identity still matches, so the bytes are left empty and the caller keeps its own
  // copy.
  if (known && *known == content.identity) return ReadResult::read;
  return read_all(fd.get(), content.bytes, st.st_size) ? ReadResult::read : ReadResult::failed;
}

// Fsync of the folder makes a rename or new link in it durable; it is false when the folder cannot
// be opened or synced.
bool sync_folder_of(const QString &path) {
  const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
  Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

}  // namespace hestrel::zkpref
