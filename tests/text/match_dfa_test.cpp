// What the matcher keeps on each thread, seen by a host that loads and
// unloads the library at run time (a plugin host, an interpreter loading an
// extension that links the library): a real child process per case.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Runs the host with the built library and args; gives its exit status (-1
// when it did not exit) and its standard output and error.
int run_host(const std::vector<std::string> &args, std::string *output) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    std::vector<char *> argv{const_cast<char *>(HESTREL_REGEX_UNLOAD_HOST), const_cast<char *>(HESTREL_LIBRARY)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output->append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A worker that matched and ends after the library is unloaded releases
// what the matcher kept for it without the host crashing; and loading and
// unloading more times than a process has thread-specific keys (1024 with
// the GNU C library) takes none of them.
TEST(MatchDfaUnload, AHostThatUnloadsTheLibraryKeepsRunning) {
  const struct {
    std::vector<std::string> args;
    const char *said;
  } cases[] = {{{"worker"}, "worker ended after the unload\n"},
               {{"cycles", "1100"}, "as many keys left after 1100 cycles as after the first\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::string output;
    EXPECT_EQ(run_host(c.args, &output), 0) << output;
    EXPECT_EQ(output, c.said);
  }
}

}  // namespace
