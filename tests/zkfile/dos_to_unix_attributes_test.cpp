// A conversion on a file system that takes no extended attributes: a file
// whose access list or attributes the copy could not carry stays as it
// was, and the caller is told; a file with neither is converted. A C caller
// runs with a preloaded shim that makes every attribute write fail.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hestrel_test/files.hpp"
#include "hestrel_test/scratch_dir.hpp"
#include "support/file_attributes.hpp"

extern char **environ;

namespace {

using testing::HasSubstr;

// Runs the C caller on path with the shim preloaded; its standard output
// and error, together.
std::string convert_without_attributes(const std::string &path, const std::string &output) {
  std::vector<std::string> env;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("LD_PRELOAD=", 0) != 0 && text.rfind("ASAN_OPTIONS=", 0) != 0) env.push_back(text);
  }
  env.push_back(std::string("LD_PRELOAD=") + HESTREL_ZKFILE_NO_XATTR_SHIM);
  // The shim comes before a sanitized build's runtime.
  env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
  std::vector<char *> envp,
      argv{const_cast<char *>(HESTREL_ZKFILE_DOS_CALLER), const_cast<char *>(path.c_str()), nullptr};
  for (std::string &text : env) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "no caller";
  return hestrel_test::read_file(output);
}

TEST(DosToUnixWithoutAttributes, FileWhoseAttributesCannotBeKeptStaysAsItWas) {
  struct Case {
    const char *what;
    const char *access_list;  // none when null
    const char *attribute;    // none when null
    bool converted;
  };
  // clang-format off
  const Case cases[] = {
      {"neither list nor attribute", nullptr, nullptr, true},
      {"another user may read", "u::rw-,u:65534:r--,g::r--,m::r--,o::---", nullptr, false},
      {"mask wider than the group", "u::rw-,g::r--,g:65534:rw-,m::rw-,o::---", nullptr, false},
      {"a user attribute", nullptr, "user.origin", false},
  };
  // clang-format on
  hestrel_test::ScratchDir scratch("noxattr");
  ASSERT_FALSE(scratch.path().empty());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = scratch / "notes.txt";
    ASSERT_TRUE(hestrel_test::write_file(path, "one\r\ntwo\r\n"));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    if (c.access_list && !zkfile_test::set_access_list(path, c.access_list))
      GTEST_SKIP() << "the file system takes no access lists";
    if (c.attribute && setxattr(path.c_str(), c.attribute, "scanner 7", 9, 0) != 0)
      GTEST_SKIP() << "the file system takes no user attributes";
    const std::string before = zkfile_test::file_attributes(path);
    const std::string output = convert_without_attributes(path, scratch / "output");
    EXPECT_EQ(zkfile_test::file_attributes(path), before);
    EXPECT_FALSE(hestrel_test::exists(path + ".tmp"));
    if (c.converted) {
      EXPECT_EQ(output, "0\n");
      EXPECT_EQ(hestrel_test::read_file(path), "one\ntwo\n");
    } else {
      EXPECT_THAT(output, HasSubstr("FATAL zkfile_dos_to_unix():Failed to keep the access list and extended "
                                    "attributes of '" +
                                    path + "' on its converted copy; the file is unchanged.\n"));
      EXPECT_THAT(output, testing::EndsWith("-1\n"));
      EXPECT_EQ(hestrel_test::read_file(path), "one\r\ntwo\r\n");
    }
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
}

}  // namespace
