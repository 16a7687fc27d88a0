// A removal is a change of the store's only when it took something away:
// the store holds the file as it last read it, and another process may set
// keys under the same name before the store's next sync. That sync puts the
// store's removals over the file as it is then; a removal that found nothing
// to take away must not take away what the other process set since.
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
using zkpref_test::Step;
using zkpref_test::transcript;

struct RemovalCase {
  const char *name;
  Step removal;       // what the first process removes, and what the call gives
  const char *other;  // the key another process then sets to 2, and syncs
  const char *end;    // the file once the first process has synced and closed
};

class RemovalBesideAnotherWriter : public zkpref_test::DriverTest, public testing::WithParamInterface<RemovalCase> {};

// The file holds a/x and leaf, both 0. A process removes something and waits;
// another sets a key and syncs; then the first syncs (and closes).
TEST_P(RemovalBesideAnotherWriter, TakesAwayOnlyWhatTheStoreHeld) {
  const RemovalCase &c = GetParam();
  zkpref_test::write_file(user_file(), zkpref_test::settings_xml({{"a/x", "QString", "0"}, {"leaf", "QString", "0"}}));
  for (const char *end : {"sync", "close"}) {
    SCOPED_TRACE(end);
    if (std::string(end) == "close")
      zkpref_test::write_file(user_file(),
                              zkpref_test::settings_xml({{"a/x", "QString", "0"}, {"leaf", "QString", "0"}}));
    std::vector<Step> steps{
        {"open", "0"}, c.removal, {"pause", "resumed"}, {end, end == std::string("sync") ? "0" : "done"}};
    if (std::string(end) == "sync") steps.push_back({"close", "done"});
    Driver d(user_file(), output(), zkpref_test::commands(steps));
    ASSERT_TRUE(d.stalled()) << d.finish() << d.errors();
    other({{"open", "0"}, {std::string("set ") + c.other + " 2", "0"}, {"sync", "0"}, {"close", "done"}});
    d.resume();
    EXPECT_EQ(d.finish(), transcript(steps)) << d.errors();
    EXPECT_EQ(file_keys(user_file()), c.end);
  }
}

const RemovalCase kRemovals[] = {
    // Nothing there to take away: the other process's key stays.
    {"AbsentGroup", {"drop g", "0"}, "g/new", "a/x=0 g/new=2 leaf=0"},
    {"AbsentKey", {"drop n", "0"}, "n", "a/x=0 leaf=0 n=2"},
    {"AbsentKeyOfAType", {"remove n", "0"}, "n", "a/x=0 leaf=0 n=2"},
    {"AbsentGroupBesideAKeyOfItsName", {"drop leaf/sub", "0"}, "leaf/sub/new", "a/x=0 leaf=0 leaf/sub/new=2"},
    // A removal of what the store held stays a removal of the name, with all
    // below it, over the file as it is at the sync.
    {"HeldGroup", {"drop a", "1"}, "a/new", "leaf=0"},
    {"HeldKey", {"drop leaf", "0"}, "leaf", "a/x=0"},
    {"HeldKeyOfAType", {"remove leaf", "1"}, "leaf", "a/x=0"},
};

INSTANTIATE_TEST_SUITE_P(Removals, RemovalBesideAnotherWriter, testing::ValuesIn(kRemovals),
                         [](const testing::TestParamInfo<RemovalCase> &info) { return std::string(info.param.name); });

}  // namespace
