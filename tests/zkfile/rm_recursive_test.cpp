// Tests of the removal of files and directory trees, relative and absolute,
// and of the paths it refuses.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hestrel_test/other_user.hpp"
#include "hestrel_test/temp_home.hpp"
#include "zkfile_dos.h"

namespace {

using testing::HasSubstr;

class RmRecursive : public hestrel_test::ProcessStateTest {
 protected:
  // The fixture takes the working directory back afterwards.
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
  }
  void make_tree(const std::string &root) {
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/sub/deeper").c_str(), 0755), 0);
    hestrel_test::write_file(root + "/a.txt", "a");
    hestrel_test::write_file(root + "/sub/b.txt", "b");
    hestrel_test::write_file(root + "/sub/deeper/c.txt", "c");
  }
  hestrel_test::ScratchDir scratch_;
};

TEST_F(RmRecursive, RemovesFilesAndTrees) {
  struct Case {
    const char *name;  // created under the scratch folder
    bool tree;
    bool absolute;
    const char *given;    // as passed, relative to the scratch folder
    const char *removed;  // what is gone afterwards
  };
  // clang-format off
  const Case cases[] = {
      {"tree1", true, false, "tree1", "tree1"},
      {"tree2", true, true, "tree2", "tree2"},
      {"file.txt", false, false, "file.txt", "file.txt"},
      {"file2.txt", false, true, "file2.txt", "file2.txt"},
      {"tree3", true, false, "tree3\\sub", "tree3/sub"},  // '\\' counts as '/'
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    std::string path = scratch_ / c.name;
    if (c.tree)
      make_tree(path);
    else
      hestrel_test::write_file(path, "x");
    std::string given = c.absolute ? scratch_ / c.given : c.given;
    EXPECT_EQ(zkfile_rm_recursive(given.c_str()), 0);
    EXPECT_FALSE(hestrel_test::exists(scratch_ / c.removed));
  }
  EXPECT_TRUE(hestrel_test::exists(scratch_ / "tree3/a.txt"));
}

TEST_F(RmRecursive, LinkToAFileIsRemovedItself) {
  hestrel_test::write_file(scratch_ / "target", "t");
  ASSERT_EQ(symlink("target", (scratch_ / "link").c_str()), 0);
  EXPECT_EQ(zkfile_rm_recursive("link"), 0);
  EXPECT_FALSE(hestrel_test::exists(scratch_ / "link"));
  EXPECT_TRUE(hestrel_test::exists(scratch_ / "target"));
}

TEST_F(RmRecursive, LinkToAFolderIsRemovedItselfHoweverSpelled) {
  const std::string target = scratch_ / "elsewhere";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  hestrel_test::write_file(target + "/kept", "k");
  hestrel_test::MessageCapture messages;
  const std::string spellings[] = {"link", "link/", "link//", "link/.", "link/./", scratch_ / "link/."};
  for (const std::string &given : spellings) {
    SCOPED_TRACE(given);
    ASSERT_EQ(symlink(target.c_str(), (scratch_ / "link").c_str()), 0);
    EXPECT_EQ(zkfile_rm_recursive(given.c_str()), 0);
    EXPECT_FALSE(hestrel_test::exists(scratch_ / "link"));
    EXPECT_EQ(hestrel_test::read_file(target + "/kept"), "k");
    unlink((scratch_ / "link").c_str());
  }
}

TEST_F(RmRecursive, NamesBeginningWithALetterAndAColonAreRemovedFromTheWorkingDirectory) {
  // Such a path is taken as absolute, so no working directory goes in front
  // of it; the system finds it in the working directory all the same, and
  // that entry is the one removed, whatever it holds.
  struct Case {
    const char *made;  // folders end in '/'; a file otherwise
    const char *given;
    const char *gone;
    const char *kept;  // besides the scratch folder's own "stays"
  };
  // clang-format off
  const Case cases[] = {
      {"c:notes", "c:notes", "c:notes", nullptr},
      {"d:data/", "d:data", "d:data", nullptr},
      {"d:data/", "d:data/", "d:data", nullptr},
      {"d:data/", "d:data\\", "d:data", nullptr},
      {"d:data/", "d:data/.", "d:data", nullptr},
      {"e:x/e:x", "e:x", "e:x", nullptr},
      {"e:x/e:x/", "e:x", "e:x", nullptr},
      {"e:x/e:x/e:x", "e:x", "e:x", nullptr},
      {"e:x/e:x/e:x", "e:x/e:x", "e:x/e:x", "e:x"},
      {"e:x/e:x/e:x", "e:x\\e:x\\e:x", "e:x/e:x/e:x", "e:x/e:x"},
      {"f:/f:", "f:", "f:", nullptr},
  };
  // clang-format on
  hestrel_test::MessageCapture messages;
  hestrel_test::write_file(scratch_ / "stays", "s");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.made) + " removed as " + c.given);
    // Each '/'-ended part of made is a folder holding a file "inner".
    std::string made = c.made, path;
    for (std::size_t at = 0; at < made.size();) {
      const std::size_t slash = made.find('/', at);
      path = made.substr(0, slash);
      if (slash == std::string::npos) {
        hestrel_test::write_file(scratch_ / path, "x");
        break;
      }
      ASSERT_EQ(mkdir((scratch_ / path).c_str(), 0755), 0);
      hestrel_test::write_file(scratch_ / path + "/inner", "i");
      at = slash + 1;
    }
    EXPECT_EQ(zkfile_rm_recursive(c.given), 0);
    EXPECT_FALSE(hestrel_test::exists(scratch_ / c.gone));
    if (c.kept) {
      EXPECT_EQ(hestrel_test::read_file(scratch_ / c.kept + "/inner"), "i");
    }
    EXPECT_EQ(hestrel_test::read_file(scratch_ / "stays"), "s");
    EXPECT_EQ(messages.text(), "");
    hestrel_test::remove_tree(scratch_ / made.substr(0, made.find('/')));
  }
}

TEST_F(RmRecursive, WorkingDirectoryIsRefused) {
  // Spellings of the working directory, and of the folder that holds a
  // subfolder: -1, and not a file goes.
  hestrel_test::MessageCapture messages;
  // clang-format off
  const std::string spellings[] = {
      ".", "./", ".//", "./.", ".\\", ".\\.\\", scratch_.path() + "/.", scratch_.path() + "\\.\\",
      "tree/..", "tree\\..", "tree/./..", "tree/sub/../..", "tree\\sub\\..\\..\\", "tree/sub/../../."};
  // clang-format on
  for (const std::string &given : spellings) {
    SCOPED_TRACE(given);
    if (!hestrel_test::exists(scratch_ / "tree")) make_tree(scratch_ / "tree");
    EXPECT_EQ(zkfile_rm_recursive(given.c_str()), -1);
    EXPECT_EQ(hestrel_test::read_file(scratch_ / "tree/sub/deeper/c.txt"), "c");
  }
}

// The names in folder, "." and ".." aside.
int count_entries(const std::string &folder) {
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent *entry = readdir(dir))
    if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") ++count;
  closedir(dir);
  return count;
}

TEST_F(RmRecursive, SubfolderSwappedForALinkNeverLeadsOutOfTheTree) {
  const std::optional<hestrel_test::OtherUser> other = hestrel_test::nobody();
  if (!other) GTEST_SKIP() << "needs root and the user nobody";
  // Root removes a tree that the other user owns, while that user swaps each
  // of its folders in turn for a link to a folder of root's, again and
  // again, in trees of several depths.
  ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
  const std::string victim = scratch_ / "roots";
  // The same names in both: a removal by path through the link would find
  // root's files, and root's folder "sub", under the names it listed.
  const int files = 40;
  auto fill = [&](const std::string &folder, const char *whose) {
    for (int i = 0; i < files; ++i) hestrel_test::write_file(folder + "/f" + std::to_string(i), whose);
  };
  ASSERT_EQ(mkdir(victim.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((victim + "/sub").c_str(), 0755), 0);
  fill(victim, "root's");
  fill(victim + "/sub", "root's");
  auto victim_intact = [&] { return count_entries(victim) == files + 1 && count_entries(victim + "/sub") == files; };
  const std::string tree = scratch_ / "tree";
  for (int depth : {1, 2, 3, 5}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    std::vector<std::string> levels{tree};  // tree, tree/sub, tree/sub/sub...
    for (int k = 1; k <= depth; ++k) levels.push_back(levels.back() + "/sub");
    const pid_t swapper = hestrel_test::start_as(*other, [&] {
      for (;;) {
        for (int k = 1; k <= depth; ++k) {
          const std::string &level = levels[k], held = levels[k - 1] + "/held";
          if (rename(level.c_str(), held.c_str()) != 0) continue;
          if (symlink(victim.c_str(), level.c_str()) == 0) {
            sched_yield();
            unlink(level.c_str());
          }
          rename(held.c_str(), level.c_str());
        }
      }
      return 0;
    });
    ASSERT_GT(swapper, 0);
    const hestrel_test::KilledAtExit swapper_ends(swapper);
    // The swaps pause while the test builds and clears the tree: only the
    // removal under test meets them.
    auto pause = [&] {
      int status = 0;
      kill(swapper, SIGSTOP);
      waitpid(swapper, &status, WUNTRACED);
    };
    pause();
    hestrel_test::MessageCapture messages;  // a removal the swaps make fail says so
    for (int round = 0; round < 60 && victim_intact(); ++round) {
      hestrel_test::remove_tree(tree);
      for (const std::string &level : levels) {
        ASSERT_EQ(mkdir(level.c_str(), 0755), 0);
        fill(level, "theirs");
        ASSERT_EQ(chown(level.c_str(), other->uid, other->gid), 0);
      }
      kill(swapper, SIGCONT);
      zkfile_rm_recursive(tree.c_str());
      pause();
    }
    hestrel_test::remove_tree(tree);
    EXPECT_TRUE(victim_intact());
  }
}

TEST_F(RmRecursive, RefusedPathsRemoveNothing) {
  hestrel_test::MessageCapture messages;
  hestrel_test::write_file(scratch_ / "stays", "s");
  EXPECT_EQ(zkfile_rm_recursive(nullptr), -1);
  EXPECT_THAT(messages.text(), HasSubstr("zkfile_rm_recursive: Null path.\n"));
  // The empty path would name the working directory itself.
  EXPECT_EQ(zkfile_rm_recursive(""), -1);
  EXPECT_THAT(messages.text(), HasSubstr("zkfile_rm_recursive: Empty path refused.\n"));
  EXPECT_TRUE(hestrel_test::exists(scratch_ / "stays"));
  // Nothing there: -1 without a report.
  std::string before = messages.text();
  EXPECT_EQ(zkfile_rm_recursive("missing"), -1);
  EXPECT_EQ(messages.text(), before);
  // Too long once made absolute.
  EXPECT_EQ(zkfile_rm_recursive(std::string(PATH_MAX, 'n').c_str()), -1);
  EXPECT_THAT(messages.text(), HasSubstr("zkfile_rm_recursive: path too long: "));
}

TEST_F(RmRecursive, FailedUnlinkWarnsAndKeepsErrno) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  hestrel_test::MessageCapture messages;
  std::string dir = scratch_ / "locked";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  hestrel_test::write_file(dir + "/file", "f");
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  EXPECT_EQ(zkfile_rm_recursive((dir + "/file").c_str()), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_THAT(messages.text(), HasSubstr("zkfile_rm_recursive: unlink failed: " + dir + "/file"));
  // A tree that cannot be emptied: FATAL with the filesystem error's text.
  std::string tree = scratch_ / "tree";
  make_tree(tree);
  ASSERT_EQ(chmod((tree + "/sub").c_str(), 0555), 0);
  EXPECT_EQ(zkfile_rm_recursive(tree.c_str()), -1);
  EXPECT_THAT(messages.text(), HasSubstr("remove"));
  ASSERT_EQ(chmod((tree + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
}

// As above where the suite runs as root: the calls are the other user's.
TEST_F(RmRecursive, FailuresOfAnotherUserWarnAndKeepErrno) {
  const std::optional<hestrel_test::OtherUser> other = hestrel_test::nobody();
  if (!other) GTEST_SKIP() << "needs root and the user nobody";
  ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
  const std::string dir = scratch_ / "locked", file = dir + "/file", tree = scratch_ / "tree";
  ASSERT_EQ(mkdir(dir.c_str(), 0555), 0);
  hestrel_test::write_file(file, "f");
  make_tree(tree);
  ASSERT_EQ(chmod((tree + "/sub").c_str(), 0555), 0);
  for (const std::string &path : {tree, tree + "/sub", tree + "/sub/deeper"})
    ASSERT_EQ(chown(path.c_str(), other->uid, other->gid), 0);
  const int failed = hestrel_test::run_as(*other, [&] {
    int checks = 0;
    hestrel_test::MessageCapture messages;
    errno = 0;
    if (zkfile_rm_recursive(file.c_str()) != -1 || errno != EACCES) checks |= 1;
    if (messages.text() != "WARNING zkfile_rm_recursive: unlink failed: " + file) checks |= 2;
    // The tree's walk stops at its first refusal, inside the locked "sub".
    hestrel_test::MessageCapture tree_messages;
    errno = 0;
    if (zkfile_rm_recursive(tree.c_str()) != -1 || errno != EACCES) checks |= 4;
    if (tree_messages.text().rfind("FATAL boost::filesystem::remove: Permission denied", 0) != 0 ||
        tree_messages.text().find(tree + "/sub/") == std::string::npos)
      checks |= 8;
    return checks;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(hestrel_test::read_file(file), "f");
  EXPECT_EQ(hestrel_test::read_file(tree + "/sub/b.txt"), "b");
}

}  // namespace
