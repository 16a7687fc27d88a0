// A second user for tests of what one user's call may do to another's
// files: "nobody", reached from root only. A piece of a test runs as that
// user in a child process of the test program.
#ifndef HESTREL_TEST_OTHER_USER_HPP
#define HESTREL_TEST_OTHER_USER_HPP

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace hestrel_test {

struct OtherUser {
  uid_t uid;
  gid_t gid;
};

// "nobody", when this process runs as root and the user exists.
inline std::optional<OtherUser> nobody() {
  if (geteuid() != 0) return std::nullopt;
  const struct passwd *entry = getpwnam("nobody");
  if (entry == nullptr || entry->pw_uid == 0) return std::nullopt;
  return OtherUser{entry->pw_uid, entry->pw_gid};
}

// Starts body() in a child process that runs as user; the child ends with
// body's result as its exit status (127 when it cannot become the user).
template <typename Body>
pid_t start_as(const OtherUser &user, Body body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);  // a child left behind ends on its own
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(127);
    _exit(body());
  }
  return child;
}

// Kills and reaps a child process at the end of its scope, also when a
// test stops early (a stopped child included).
class KilledAtExit {
 public:
  explicit KilledAtExit(pid_t child) : child_(child) {}
  ~KilledAtExit() {
    if (child_ <= 0) return;
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  KilledAtExit(const KilledAtExit &) = delete;
  KilledAtExit &operator=(const KilledAtExit &) = delete;

 private:
  pid_t child_;
};

// Runs body() as user and gives its result, or -1 when the child did not
// end normally.
template <typename Body>
int run_as(const OtherUser &user, Body body) {
  const pid_t child = start_as(user, body);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace hestrel_test

#endif
