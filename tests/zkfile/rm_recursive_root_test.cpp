// Every spelling of the root, and of the folders above the working
// directory, is refused by the removal. A build that got one wrong would
// empty the file system, so each call runs in a child jailed (chroot) in a
// temporary folder full of sentinel files, and the test looks at what is
// left of the jail. Root only; never against the real root.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "hestrel_test/files.hpp"
#include "hestrel_test/output_capture.hpp"
#include "hestrel_test/scratch_dir.hpp"
#include "zkfile_dos.h"

namespace {

// What a jail holds: folders, and one sentinel file in each.
const char *const jail_folders[] = {"/", "/a", "/a/b", "/c:"};

bool build_jail(const std::string &jail) {
  for (const char *folder : jail_folders) {
    const std::string path = jail + folder;
    if (std::string(folder) != "/" && mkdir(path.c_str(), 0755) != 0) return false;
    if (!hestrel_test::write_file(path + "/sentinel", "kept")) return false;
  }
  return true;
}

// The sentinels that are gone.
std::string missing_sentinels(const std::string &jail) {
  std::string missing;
  for (const char *folder : jail_folders)
    if (hestrel_test::read_file(jail + folder + "/sentinel") != "kept") missing += std::string(" ") + folder;
  return missing;
}

// Child exit statuses beside the removal's result.
constexpr int removal_refused = 0, removal_done = 1, no_jail = 99;

// Calls the removal in a child whose root is jail and whose working
// directory is cwd, inside it.
int remove_in_jail(const std::string &jail, const std::string &cwd, const std::string &given) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);
    if (chroot(jail.c_str()) != 0 || chdir(cwd.c_str()) != 0) _exit(no_jail);
    hestrel_test::MessageCapture quiet;
    const int result = zkfile_rm_recursive(given.c_str());
    _exit(result == -1 ? removal_refused : result == 0 ? removal_done : 2);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(RmRecursiveJailed, EverySpellingOfTheRootAndOfTheFoldersAboveIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "a jail needs root";
  struct Case {
    const char *cwd;
    const char *given;
  };
  // clang-format off
  const Case cases[] = {
      // The root, written absolutely, with '/' or '\\' and "." steps.
      {"/", "/"}, {"/", "//"}, {"/", "///"}, {"/", "/."}, {"/", "/./"}, {"/", "/.//"}, {"/", "//."},
      {"/", "/./."}, {"/", "/././/./"}, {"/", "\\"}, {"/", "\\."}, {"/", "\\\\."}, {"/", "\\.\\"},
      {"/", "/\\."}, {"/", "\\/."},
      // Through "..": above the root is the root.
      {"/", "/.."}, {"/", "/../"}, {"/", "/../.."}, {"/", "/../."}, {"/", "/a/.."}, {"/", "/a/../"},
      {"/", "/a/./.."}, {"/", "/a/b/../.."}, {"/", "/a/b/../../."}, {"/", "\\..\\"}, {"/", "\\a\\.."},
      // Relative, from the root as working directory.
      {"/", "."}, {"/", "./"}, {"/", ".//"}, {"/", "./."}, {"/", ".\\"}, {"/", ".."}, {"/", "../"},
      {"/", "../.."}, {"/", "..\\.."}, {"/", "a/.."}, {"/", "a\\.."}, {"/", "a/../."}, {"/", "a/b/../.."},
      {"/", "c:/.."}, {"/", "c:\\.."}, {"/", "c:/../."},
      // From a folder below the root: the root and the working directory.
      {"/a", ".."}, {"/a", "../"}, {"/a", "../."}, {"/a", "./.."}, {"/a", "../.."}, {"/a", "b/../.."},
      {"/a", "../a/.."}, {"/a", "/a/.."}, {"/a", "."}, {"/a", "/a/."}, {"/a", "b/.."}, {"/a/b", "../.."},
      {"/a/b", "../../."}, {"/a/b", "..\\..\\"}, {"/a/b", "/a/b/../.."},
  };
  // clang-format on
  hestrel_test::ScratchDir scratch("jail");
  ASSERT_FALSE(scratch.path().empty());
  int jails = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.given + "\" from " + c.cwd);
    // A fresh jail for each spelling, so one that emptied its jail cannot
    // hide another.
    const std::string jail = scratch / std::to_string(jails++);
    ASSERT_EQ(mkdir(jail.c_str(), 0755), 0);
    ASSERT_TRUE(build_jail(jail));
    const int status = remove_in_jail(jail, c.cwd, c.given);
    if (status == no_jail) GTEST_SKIP() << "chroot refused";
    EXPECT_EQ(status, removal_refused);
    EXPECT_EQ(missing_sentinels(jail), "");
  }
}

}  // namespace
