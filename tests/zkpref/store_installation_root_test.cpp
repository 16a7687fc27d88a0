// The installation-wide preference file as PELMORAVINE places it when that
// variable is unset, empty or relative: the path, and the file a store reads.
#include <unistd.h>

#include <string>

#include "support/settings_xml.hpp"
#include "support/zkpref_fixtures.hpp"
#include "zkpref.h"
#include "zkpref.hpp"

namespace {

using pelmoravine::preferences::internal::get_suite_preferences_path;
using zkpref_test::settings_xml;
using zkpref_test::write_file;

class InstallationRoot : public zkpref_test::PrefTest {};

TEST_F(InstallationRoot, UnsetEmptyAndRelativeRootsGiveThePathAsItStands) {
  const struct {
    const char *root;  // null: unset
    const char *expected;
  } cases[] = {
      {nullptr, "/config/suitepref.xml"},  // the root folder's config
      {"", "/config/suitepref.xml"},
      {"inst", "inst/config/suitepref.xml"},  // left relative
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.root ? c.root : "(unset)");
    if (c.root)
      env.set("PELMORAVINE", c.root);
    else
      env.unset("PELMORAVINE");
    EXPECT_EQ(get_suite_preferences_path().toStdString(), c.expected);
  }
}

// The shared files are read when a store opens while none is open: a
// relative root is then taken from the working directory of that moment.
TEST_F(InstallationRoot, ARelativeRootIsTakenFromTheWorkingDirectory) {
  env.set("PELMORAVINE", "inst");
  write_file(work() + "/inst/config/suitepref.xml", settings_xml({{"k", "int", "42"}}));
  {
    ZKPREF store(ZKPREF_TRALVENIC);
    int value = 0;
    EXPECT_EQ(store.getInt("k", &value), ZKPREF_SUCCESS);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(store.getKeySource("k"), ZKPREF_SOURCE_INSTALLATION);
  }
  ASSERT_EQ(chdir(root().c_str()), 0);  // the fixture returns to where it was
  ZKPREF elsewhere(ZKPREF_TRALVENIC);
  int value = 0;
  EXPECT_EQ(elsewhere.getInt("k", &value), ZKPREF_KEY_NOT_FOUND);
}

}  // namespace
