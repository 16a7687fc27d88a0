// What closing a store writes when its sync could not write: nothing, with
// the lock not obtained or a busy writer saving the file again and again,
// and a warning that says so; the changes given up do not come back in the
// process, and changes that other stores of the file still hold stay theirs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QtCore/QString>

#include "zkpref/internal/file_lock.hpp"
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

const char kLockExplanation[] = "Failure to set lock on given settings file.";
const char kAccessExplanation[] =
    "Access error in using settings file. This might be due to permissions or a full disk.";

class StoreClose : public zkpref_test::DriverTest {
 protected:
  // The store's lock file of the user file, in this test's temporary folder.
  std::string lock_file() const {
    const QString path = hestrel::zkpref::lock_path(QString::fromStdString(user_file()));
    return ZKprefProtection::lockFilePath(path).toStdString();
  }
  // A folder at the lock's name: no store can take the lock (9) until mended.
  void break_lock() {
    std::filesystem::remove(lock_file());
    ASSERT_TRUE(std::filesystem::create_directory(lock_file()));
  }
  void mend_lock() { std::filesystem::remove(lock_file()); }
  // The line a close that could not write leaves on the default error handle.
  std::string unsaved_warning(const std::string &explanation, const std::string &what_became) const {
    return "WARNING ~ZKPREF: Changes to preference file('" + user_file() + "') could not be saved. " + explanation +
           " " + what_became + "\n";
  }
};

const char kGivenUp[] = "Closing wrote nothing; the changes are given up.";
const char kLeftToOthers[] =
    "Closing wrote nothing; the changes stay pending for the other stores of the file in this process.";

// A process holds a change (y) and a second store of the product, opened
// beside it, which answers every key of the file as it read it (x=1).
// Another process sets x=2 and syncs. The first store's close cannot take
// the lock: it writes nothing, so the older x does not land over the
// acknowledged one; the change stays with the second store, whose close
// writes it onto the file as it is.
TEST_F(StoreClose, LockErrorBesideASecondStoreWritesNothingOverAnotherProcess) {
  write_file(user_file(), zkpref_test::settings_xml({{"x", "QString", "1"}}));
  const std::vector<Step> steps{{"open", "0"},      {"set y 1", "0"},     {"open2", "0"},   {"pause", "resumed"},
                                {"close1", "done"}, {"pause", "resumed"}, {"close", "done"}};
  Driver d(user_file(), output(), zkpref_test::commands(steps));
  ASSERT_TRUE(d.stalled()) << d.finish() << d.errors();
  other({{"open", "0"}, {"set x 2", "0"}, {"sync", "0"}, {"close", "done"}});
  const std::string acknowledged = read_file(user_file());
  ASSERT_EQ(file_keys(user_file()), "x=2");
  break_lock();
  d.resume();
  ASSERT_TRUE(d.stalled()) << d.finish() << d.errors();
  EXPECT_EQ(read_file(user_file()), acknowledged) << "the close wrote: " << file_keys(user_file());
  mend_lock();
  d.resume();
  EXPECT_EQ(d.finish(), transcript(steps)) << d.errors();
  EXPECT_EQ(file_keys(user_file()), "x=2 y=1");
  EXPECT_NE(d.errors().find(unsaved_warning(kLockExplanation, kLeftToOthers)), std::string::npos) << d.errors();
}

// Another program saves the file by rename each time the store's sync has
// made its copy, so every write finds the file changed since the store read
// it: the sync gives up after its rounds with 6, and so does the one the
// close makes. The close then writes nothing, so neither the value the store
// only read (x) nor its own change lands over that program's last save.
TEST_F(StoreClose, CloseAfterTheSyncGaveUpBesideABusySaverWritesNothing) {
  write_file(user_file(), zkpref_test::settings_xml({{"x", "QString", "0"}}));
  const std::vector<Step> steps{{"open", "0"}, {"get x", "0"},   {"set y 1", "0"}, {"fault stall copies", "ok"},
                                {"sync", "6"}, {"close", "done"}};
  Driver d(user_file(), output(), zkpref_test::commands(steps));
  const std::string saving = root() + "/saving.xml";
  int saves = 0;
  std::string last_save;
  while (d.stop() == '!') {
    last_save = zkpref_test::settings_xml({{"x", "QString", std::to_string(++saves)}});
    write_file(saving, last_save);
    ASSERT_EQ(std::rename(saving.c_str(), user_file().c_str()), 0);
    d.resume();
  }
  EXPECT_EQ(d.finish(), transcript(steps)) << d.errors();
  // Each round of the two syncs makes at least one copy, and every one was
  // overtaken.
  EXPECT_GE(saves, 2 * 64);
  EXPECT_EQ(read_file(user_file()), last_save) << "the close wrote: " << file_keys(user_file());
  EXPECT_NE(d.errors().find(unsaved_warning(kAccessExplanation, kGivenUp)), std::string::npos) << d.errors();
}

// A lone store whose close cannot write: the file stays as it was, the
// warning says that nothing was written, and the change given up does not
// come back when the process opens the product again.
struct UnwrittenCloseCase {
  const char *name;
  const char *open;   // how the store is made: C calls or the C++ class
  const char *limit;  // a step that makes every write fail, or none
  bool lock_broken;   // the lock cannot be taken while the store closes
  const char *explanation;
};

class UnwrittenClose : public StoreClose, public testing::WithParamInterface<UnwrittenCloseCase> {};

TEST_P(UnwrittenClose, WritesNothingAndSaysSo) {
  const UnwrittenCloseCase &c = GetParam();
  std::vector<zkpref_test::Record> records;
  for (int i = 0; i < 60; ++i) records.push_back({"g/k" + std::to_string(i), "QString", "value " + std::to_string(i)});
  write_file(user_file(), zkpref_test::settings_xml(records));
  const std::string before = read_file(user_file());
  const std::string keys_before = file_keys(user_file());

  std::vector<Step> steps{{c.open, "0"}, {"set y 1", "0"}};
  if (*c.limit) steps.push_back({c.limit, "set"});
  steps.insert(steps.end(), {{"pause", "resumed"},
                             {"close", "done"},
                             {"pause", "resumed"},
                             {"open", "0"},
                             {"get y", "rc 4"},
                             {"get g/k7", "value 7"},
                             {"close", "done"}});
  Driver d(user_file(), output(), zkpref_test::commands(steps));
  ASSERT_TRUE(d.stalled()) << d.finish() << d.errors();
  if (c.lock_broken) break_lock();
  d.resume();
  ASSERT_TRUE(d.stalled()) << d.finish() << d.errors();
  EXPECT_EQ(read_file(user_file()), before) << "the close wrote: " << file_keys(user_file());
  if (c.lock_broken) mend_lock();
  d.resume();
  EXPECT_EQ(d.finish(), transcript(steps)) << d.errors();
  EXPECT_EQ(file_keys(user_file()), keys_before);
  const std::string warning = unsaved_warning(c.explanation, kGivenUp);
  const std::string errors = d.errors();
  EXPECT_NE(errors.find(warning), std::string::npos) << errors;
  EXPECT_EQ(errors.find(warning), errors.rfind(warning)) << "warned again after the reopening: " << errors;
}

const UnwrittenCloseCase kUnwrittenCloses[] = {
    {"LockNotObtained", "open", "", true, kLockExplanation},
    {"LockNotObtainedCppClass", "open-empty", "", true, kLockExplanation},
    {"FullDisk", "open", "fsize 1000", false, kAccessExplanation},
};

INSTANTIATE_TEST_SUITE_P(Closes, UnwrittenClose, testing::ValuesIn(kUnwrittenCloses),
                         [](const testing::TestParamInfo<UnwrittenCloseCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
