// Judges the settings machinery's lock beside a preference file: removes it
// before a sync only when it is a killed writer's, refuses what the
// machinery would wait on forever, and tells whether a writer may be at work.
#include "zkpref/internal/machinery_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QLockFile>
#include <QtCore/QSysInfo>

#include "zkpref.h"
#include "zkpref/internal/file_lock.hpp"
#include "zkpref/internal/own_file.hpp"

namespace hestrel::zkpref {

namespace {

// What Qt's lock file (QLockFile on Unix) does, and what every judgement
// below rests on, pinned by machinery_lock_test.cpp:
// - it is made with O_CREAT|O_EXCL and only then taken with flock(LOCK_EX);
//   its holder then writes its process id and host name into it and keeps
//   the flock for as long as it writes;
// - a waiter takes an existing file as stale only when its process id names
//   no living process of this host, or when it is older than the stale time
//   (30 s by default); an empty file has no process id, so only its age
//   counts;
// - before it removes a stale file it takes the flock itself;
// - it would wait forever on anything but a regular file at the name.
// So between making and taking the file, a living writer's lock is empty and
// unheld: only its age tells it from a killed writer's.
enum class LockSeen {
  none,        // nothing at the name
  not_a_file,  // a folder, a FIFO, a link...: the machinery would wait forever
  unclaimed,   // empty, ours, one link, old: a killed writer's unless flocked
  other,       // a regular file a writer may hold, by Qt's own rules
};

long age_ms(const struct stat &st) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return (now.tv_sec - st.st_mtim.tv_sec) * 1000L + (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000L;
}

// A file in the future is not old: the machinery itself judges that one.
bool unclaimed(const struct stat &st) {
  return !not_own_file(st) && st.st_size == 0 && age_ms(st) > stale_machinery_lock_ms;
}

// Looks without following a link or opening anything.
LockSeen look_at(const QByteArray &name, struct stat &seen) {
  if (::lstat(name.constData(), &seen) != 0) return LockSeen::none;
  if (!S_ISREG(seen.st_mode)) return LockSeen::not_a_file;
  return unclaimed(seen) ? LockSeen::unclaimed : LockSeen::other;
}

// A lock whose process id names a process of this host that is gone.
bool names_gone_process(const QString &name) {
  QLockFile lock(name);
  qint64 pid = 0;
  QString host, application;
  if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0 || host != QSysInfo::machineHostName()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes an unclaimed lock unless a writer holds it. Opened without
// following or blocking, in case the name changed since it was seen.
void remove_unless_held(const QByteArray &name, const struct stat &seen) {
  const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  // Held by a writer that has not yet written its id: not ours to remove.
  // Holding the flock ourselves, the machinery cannot remove or replace the
  // file either until the name is gone.
  if (::fstat(fd, &opened) == 0 && same_inode(seen, opened) && unclaimed(opened) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat again {};
    if (::lstat(name.constData(), &again) == 0 && same_inode(opened, again)) ::unlink(name.constData());
  }
  ::close(fd);
}

}  // namespace

QString machinery_lock_name(const QString &path) { return path + QStringLiteral(".lock"); }

bool machinery_lock_cannot_be_taken(const QString &path) {
  struct stat seen {};
  return look_at(QFile::encodeName(machinery_lock_name(path)), seen) == LockSeen::not_a_file;
}

int remove_stale_machinery_lock(const QString &path) {
  const QByteArray name = QFile::encodeName(machinery_lock_name(path));
  struct stat seen {};
  switch (look_at(name, seen)) {
    case LockSeen::not_a_file:
      // The machinery would read a FIFO, or wait for a folder to go, forever.
      report_lock_failure(name.constData(), "not a regular file");
      return ZKPREF_LOCK_ERROR;
    case LockSeen::unclaimed:
      remove_unless_held(name, seen);
      return 0;
    default:
      // Anything else the machinery handles itself, a missing lock too.
      return 0;
  }
}

bool machinery_may_be_writing(const QString &path) {
  const QString name = machinery_lock_name(path);
  struct stat seen {};
  switch (look_at(QFile::encodeName(name), seen)) {
    case LockSeen::none:
      return false;
    case LockSeen::other:
      return !names_gone_process(name);
    default:
      return true;
  }
}

}  // namespace hestrel::zkpref
