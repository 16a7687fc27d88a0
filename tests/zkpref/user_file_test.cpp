// What a store writes of its user file, and when, with other writers of the
// file at work in other processes: an opening writes nothing, a sync puts
// exactly its own changes onto the file as it is under every writer's lock,
// and a removal or a clear outlives the carry-over from an earlier release.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zkpref/support/fault_driver.hpp"
#include "zkpref/support/file_values.hpp"
#include "zkpref/support/settings_xml.hpp"
#include "zkpref/support/zkpref_fixtures.hpp"

namespace {

using zkpref_test::Driver;
using zkpref_test::file_keys;
using zkpref_test::read_file;
using zkpref_test::Step;
using zkpref_test::transcript;
using zkpref_test::write_file;

struct Look {
  ino_t inode = 0;
  long long modified_ns = 0;
  std::string bytes;
  bool operator==(const Look &o) const { return inode == o.inode && modified_ns == o.modified_ns && bytes == o.bytes; }
};

Look look(const std::string &path) {
  struct stat st {};
  Look seen;
  if (stat(path.c_str(), &st) == 0) seen = {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, ""};
  seen.bytes = read_file(path);
  return seen;
}

class UserFileWrites : public zkpref_test::DriverTest {};

// A process holding a change opens a second store of the product (a dialog
// of its own): the opening leaves the file as it was, whatever stands in the
// way of a write, and the change is written by the sync, under its lock.
TEST_F(UserFileWrites, SecondOpeningWritesNothing) {
  struct Case {
    const char *name;
    std::vector<Step> before;  // steps before the second opening
    const char *opened;        // what the second opening gives
    bool fifo_at_qt_lock;      // Qt's lock beside the file cannot be taken
  };
  const std::vector<Case> cases{
      {"plain", {}, "0", false},
      {"full disk", {{"fsize 0", "set"}}, "0", false},
      {"FIFO at Qt's lock", {}, "9 no handle", true},
  };
  const std::string qt_lock = user_file() + ".lock";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(user_file(), zkpref_test::settings_xml({{"y", "QString", "1"}}));
    if (c.fifo_at_qt_lock) {
      ASSERT_EQ(mkfifo(qt_lock.c_str(), 0600), 0);
    }
    const Look before = look(user_file());
    std::vector<Step> steps{{"open", "0"}, {"set x 1", "0"}};
    steps.insert(steps.end(), c.before.begin(), c.before.end());
    steps.push_back({"open2", c.opened});
    steps.push_back({"pause", "resumed"});
    Driver d(user_file(), output(), zkpref_test::commands(steps));
    ASSERT_TRUE(d.stalled()) << d.finish() << d.errors();
    EXPECT_TRUE(look(user_file()) == before) << "the opening wrote: " << file_keys(user_file());
    d.kill();
    EXPECT_EQ(file_keys(user_file()), "y=1");
    if (c.fifo_at_qt_lock) std::filesystem::remove(qt_lock);
  }
}

// The same, with the other process's removal between: what X writes at its
// sync is its own change onto the file without y; y does not come back.
TEST_F(UserFileWrites, RemovalSyncedByAnotherProcessStaysRemovedPastASecondOpening) {
  write_file(user_file(), zkpref_test::settings_xml({{"y", "QString", "1"}}));
  const std::vector<Step> x_steps{{"open", "0"},  {"set x 1", "0"}, {"pause", "resumed"},
                                  {"open2", "0"}, {"sync", "0"},    {"close", "done"}};
  Driver x(user_file(), output(), zkpref_test::commands(x_steps));
  ASSERT_TRUE(x.stalled()) << x.finish() << x.errors();
  other({{"open", "0"}, {"set z 1", "0"}, {"sync", "0"}, {"close", "done"}});
  other({{"open", "0"}, {"remove y", "1"}, {"sync", "0"}, {"close", "done"}});
  x.resume();
  EXPECT_EQ(x.finish(), transcript(x_steps)) << x.errors();
  EXPECT_EQ(file_keys(user_file()), "x=1 z=1");
}

// A process changes k; another process sets k=b; then the process opens a
// second store of the product (a dialog of its own) before its sync. Both
// stores answer k as the process's own changes leave it, over the file as
// it is, and the sync writes it so: a key the process set and then
// removed, or cleared, is absent, whether or not the file held it when the
// process last read it. The other write lands before the opening, or
// during it: a writer that takes only Qt's lock beside the file (a store
// whose temporary folder differs, or a plain settings object) renames its
// k=b while the opening waits for that lock.
TEST_F(UserFileWrites, SecondOpeningAnswersTheProcessChangesOverAnotherProcessWrite) {
  const std::vector<Step> store_writer{
      {"open", "0"}, {"set k b", "0"}, {"fault stall rename", "ok"}, {"sync", "0"}, {"close", "done"}};
  const std::vector<Step> plain_writer{
      {"qopen", "status 0"}, {"qset k b", "status 0"}, {"fault stall rename", "ok"}, {"qsync", "status 0"}};
  struct Case {
    const char *name;
    bool file_held_k;  // k=0 in the file when the process opened it
    std::vector<Step> changes;
    const std::vector<Step> *during;  // the writer, up to its stalled rename; null: before the opening
    const char *answered;             // k, by both stores
    const char *written;              // the file after the process's sync
  };
  const std::vector<Step> set{{"set k a", "0"}}, set_removed{{"set k a", "0"}, {"remove k", "1"}},
      set_cleared{{"set k a", "0"}, {"clear", "done"}};
  const std::vector<Case> cases{
      {"set", false, set, nullptr, "a", "k=a y=1"},
      {"held, set", true, set, nullptr, "a", "k=a y=1"},
      {"set, then removed", false, set_removed, nullptr, "rc 4", "y=1"},
      {"held, set, then removed", true, set_removed, nullptr, "rc 4", "y=1"},
      {"held, removed", true, {{"remove k", "1"}}, nullptr, "rc 4", "y=1"},
      {"held, removed, then set", true, {{"remove k", "1"}, {"set k a", "0"}}, nullptr, "a", "k=a y=1"},
      {"set, then cleared", false, set_cleared, nullptr, "rc 4", ""},
      {"held, cleared, then set", true, {{"clear", "done"}, {"set k a", "0"}}, nullptr, "a", "k=a"},
      {"set; a write during the opening", false, set, &store_writer, "a", "k=a y=1"},
      {"set, then removed; a write during the opening", false, set_removed, &store_writer, "rc 4", "y=1"},
      {"set, then removed; a plain write during the opening", false, set_removed, &plain_writer, "rc 4", "y=1"},
      {"set, then cleared; a write during the opening", false, set_cleared, &store_writer, "rc 4", ""},
  };
  const std::string other_tmp = root() + "/tmp2";
  std::filesystem::create_directories(other_tmp);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<zkpref_test::Record> held{{"y", "QString", "1"}};
    if (c.file_held_k) held.push_back({"k", "QString", "0"});
    write_file(user_file(), zkpref_test::settings_xml(held));
    std::vector<Step> steps{{"open", "0"}};
    steps.insert(steps.end(), c.changes.begin(), c.changes.end());
    steps.push_back({"pause", "resumed"});
    if (c.during) steps.push_back({"fault stall lock-wait", "ok"});
    const std::vector<Step> after{{"open2", "0"}, {"get2 k", c.answered}, {"get k", c.answered},
                                  {"sync", "0"},  {"get2 k", c.answered}, {"close", "done"}};
    steps.insert(steps.end(), after.begin(), after.end());
    Driver x(user_file(), output(), zkpref_test::commands(steps));
    ASSERT_TRUE(x.stalled()) << x.finish() << x.errors();
    if (!c.during) {
      other({{"open", "0"}, {"set k b", "0"}, {"sync", "0"}, {"close", "done"}});
    } else {
      env.set("TMPDIR", other_tmp);
      Driver writer(user_file(), output(), zkpref_test::commands(*c.during));
      env.set("TMPDIR", tmp());
      ASSERT_TRUE(writer.stalled()) << writer.finish() << writer.errors();
      x.resume();
      ASSERT_TRUE(x.stalled()) << x.finish() << x.errors();  // the opening waits for the writer's lock
      writer.resume();
      EXPECT_EQ(writer.finish(), transcript(*c.during)) << writer.errors();
    }
    x.resume();
    EXPECT_EQ(x.finish(), transcript(steps)) << x.errors();
    EXPECT_EQ(file_keys(user_file()), c.written);
  }
}

// An upgrade: the earlier release holds x and y, the current one has no
// file yet. A process carries them over, changes them, and opens a second
// store of the product before its sync: the second opening carries nothing
// over again, so both stores answer the process's changes, and so does the
// file its sync writes.
TEST_F(UserFileWrites, SecondOpeningBesideChangesToCarriedKeysAnswersThoseChanges) {
  struct Case {
    const char *name;
    std::vector<Step> changes;
    const char *x, *y;    // what both stores answer
    const char *written;  // the file after the sync
  };
  const std::vector<Case> cases{
      {"none", {}, "1", "1", "x=1 y=1"},
      {"x set", {{"set x 2", "0"}}, "2", "1", "x=2 y=1"},
      {"x removed", {{"remove x", "1"}}, "rc 4", "1", "y=1"},
      {"every key removed", {{"remove x", "1"}, {"remove y", "1"}}, "rc 4", "rc 4", ""},
      {"cleared", {{"clear", "done"}}, "rc 4", "rc 4", ""},
      {"cleared, x set", {{"clear", "done"}, {"set x 2", "0"}}, "2", "rc 4", "x=2"},
  };
  const std::string earlier = user_file("Tralvenic", "2025-3");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(user_file());
    write_file(earlier, zkpref_test::settings_xml({{"x", "QString", "1"}, {"y", "QString", "1"}}));
    std::vector<Step> steps{{"open", "0"}};
    steps.insert(steps.end(), c.changes.begin(), c.changes.end());
    const std::vector<Step> after{{"open2", "0"}, {"get2 x", c.x}, {"get2 y", c.y}, {"get x", c.x},
                                  {"get y", c.y}, {"sync", "0"},   {"get2 x", c.x}, {"close", "done"}};
    steps.insert(steps.end(), after.begin(), after.end());
    Driver d(user_file(), output(), zkpref_test::commands(steps));
    EXPECT_EQ(d.finish(), transcript(steps)) << d.errors();
    EXPECT_EQ(file_keys(user_file()), c.written);
  }
}

// A writer that takes only Qt's lock beside the file (a plain settings
// object, or a store whose temporary folder differs and so locks another
// file) renames its y=2 while this store's sync, which read the file before,
// waits for that lock: the sync writes x onto the file with y=2.
TEST_F(UserFileWrites, SyncWritesItsOwnChangesOntoTheFileAsItIsUnderEveryLock) {
  struct Case {
    const char *name;
    std::vector<Step> writer;  // up to its stalled rename
  };
  const std::vector<Case> cases{
      {"plain writer",
       {{"qopen", "status 0"}, {"qset y 2", "status 0"}, {"fault stall rename", "ok"}, {"qsync", "status 0"}}},
      {"store of another temporary folder",
       {{"open", "0"}, {"set y 2", "0"}, {"fault stall rename", "ok"}, {"sync", "0"}, {"close", "done"}}},
  };
  const std::string other_tmp = root() + "/tmp2";
  std::filesystem::create_directories(other_tmp);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(user_file(), zkpref_test::settings_xml({{"y", "QString", "1"}}));
    // The store opens, then another store changes the file under it.
    const std::vector<Step> x_steps{{"open", "0"},    {"pause", "resumed"},
                                    {"set x 1", "0"}, {"fault stall lock-wait", "ok"},
                                    {"sync", "0"},    {"close", "done"}};
    Driver x(user_file(), output(), zkpref_test::commands(x_steps));
    ASSERT_TRUE(x.stalled()) << x.finish() << x.errors();
    other({{"open", "0"}, {"set z 1", "0"}, {"sync", "0"}, {"close", "done"}});
    env.set("TMPDIR", other_tmp);
    Driver writer(user_file(), output(), zkpref_test::commands(c.writer));
    env.set("TMPDIR", tmp());
    ASSERT_TRUE(writer.stalled()) << writer.finish() << writer.errors();
    x.resume();
    ASSERT_TRUE(x.stalled()) << x.finish() << x.errors();  // waiting for the writer's lock
    writer.resume();
    EXPECT_EQ(writer.finish(), transcript(c.writer)) << writer.errors();
    x.resume();
    EXPECT_EQ(x.finish(), transcript(x_steps)) << x.errors();
    EXPECT_EQ(file_keys(user_file()), "x=1 y=2 z=1");
  }
}

// An upgrade: an earlier release holds x, y and z, the current one has no
// file. A removal or a clear that another program synced stays, and a sync
// after a clear writes the current release's file, empty, so the earlier
// release is not carried over again.
TEST_F(UserFileWrites, CarryOverNeverUndoesARemovalOrAClear) {
  const std::string earlier = user_file("Tralvenic", "2025-3");
  const auto upgrade = [&] {
    std::filesystem::remove(user_file());
    write_file(earlier,
               zkpref_test::settings_xml({{"x", "QString", "1"}, {"y", "QString", "1"}, {"z", "QString", "1"}}));
  };
  {
    SCOPED_TRACE("another program removes y and z");
    upgrade();
    const std::vector<Step> a_steps{{"open", "0"}, {"pause", "resumed"}, {"set w 1", "0"}, {"sync", "0"}};
    Driver a(user_file(), output(), zkpref_test::commands(a_steps));
    ASSERT_TRUE(a.stalled()) << a.finish() << a.errors();
    other({{"open", "0"}, {"remove y", "1"}, {"remove z", "1"}, {"sync", "0"}, {"close", "done"}});
    a.resume();
    EXPECT_EQ(a.finish(), transcript(a_steps)) << a.errors();
    EXPECT_EQ(file_keys(user_file()), "w=1 x=1");
  }
  {
    SCOPED_TRACE("another program clears");
    upgrade();
    const std::vector<Step> a_steps{{"open", "0"}, {"pause", "resumed"}, {"sync", "0"}};
    Driver a(user_file(), output(), zkpref_test::commands(a_steps));
    ASSERT_TRUE(a.stalled()) << a.finish() << a.errors();
    other({{"open", "0"}, {"clear", "done"}, {"sync", "0"}, {"close", "done"}});
    a.resume();
    EXPECT_EQ(a.finish(), transcript(a_steps)) << a.errors();
    EXPECT_EQ(file_keys(user_file()), "");
  }
  for (const char *how : {"clear", "remove each"}) {
    SCOPED_TRACE(std::string("the store itself: ") + how);
    upgrade();
    std::vector<Step> steps{{"open", "0"}};
    if (std::string(how) == "clear")
      steps.push_back({"clear", "done"});
    else
      for (const char *key : {"remove x", "remove y", "remove z"}) steps.push_back({key, "1"});
    steps.push_back({"sync", "0"});
    steps.push_back({"close", "done"});
    other(steps);
    EXPECT_TRUE(zkpref_test::exists(user_file()));
    EXPECT_EQ(file_keys(user_file()), "");
    other({{"open", "0"}, {"get x", "rc 4"}, {"close", "done"}});
  }
}

}  // namespace
