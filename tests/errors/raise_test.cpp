// A raise whose callback uses the library: every raising site of the token
// lists, the tokenizer, the glob patterns, the listings and the product
// search, with a callback on the default handler that makes and deletes
// token lists and opens and closes listings (growing both tables) while the
// site's raise runs. The site's own work must come out whole.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hestrel_test/temp_home.hpp"
#include "zkerr.h"
#include "zkfile_listing.h"
#include "zkfile_products.h"
#include "zktoken.h"
#include "zktoken_glob.h"

namespace {

// Enough to move both tables' records in a fresh process, where each case
// runs (ctest runs each alone; a whole-program run puts each in its own).
constexpr int kMade = 64;
std::string listed_dir;
int callbacks = 0;

// A natural log-line callback: splits the message into a list (with an
// escape, so the tokenizer copies a token into its working buffer) and
// looks at a folder, then lets every list and listing go.
int use_the_library(char *message) {
  ++callbacks;
  int lists[kMade];
  int dirs[kMade];
  for (int &list : lists) zktoken_new(&list, message, nullptr, nullptr, nullptr, "\\", nullptr);
  for (int &list : lists) zktoken_new(&list, "p\\q r", nullptr, nullptr, nullptr, "\\", nullptr);
  for (int &dir : dirs) zkfile_open_directory(&dir, listed_dir.c_str());
  for (int dir : dirs) zkfile_close_directory(dir);
  for (int list : lists) zktoken_delete(list);
  return 0;
}

std::vector<std::string> tokens_of(int list) {
  std::vector<std::string> out;
  for (int i = 0; i < zktoken_num(list); ++i) out.emplace_back(zktoken_get_token(list, i));
  return out;
}

// The tokenizer's own raise, with the pending token copied (escape) when
// the unmatched pair is met.
void unmatched_pair() {
  int list = -1;
  ASSERT_EQ(zktoken_new(&list, "x\\yz(ab", " ", "()", "", "\\", ""), 0);
  EXPECT_EQ(tokens_of(list), (std::vector<std::string>{"xyzab"}));
  zktoken_delete(list);
}

// Compiling a list whose first pattern does not compile, and whose second
// does not fit as an expression; the third is still compiled.
void glob_compile() {
  int list = -1;
  ASSERT_EQ(zktoken_new(&list, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  zktoken_add(list, "a(b");
  zktoken_add(list, std::string(10000, 'x').c_str());
  zktoken_add(list, "ab*");
  EXPECT_EQ(zktoken_regex_compile(list), 0);
  // The pattern that failed reports on every index, and the next is tried.
  EXPECT_EQ(zktoken_regex_index(list, "abc"), 2);
  EXPECT_EQ(zktoken_regex_index(list, "zzz"), -1);
  zktoken_delete(list);
}

// A bad token index reported while two lists are held (copy and merge).
void bad_indexes() {
  int list = -1;
  ASSERT_EQ(zktoken_new(&list, "a b", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(zktoken_get_token(list, 5), nullptr);
  EXPECT_EQ(zktoken_replace(list, 7, "c"), -1);
  EXPECT_EQ(zktoken_copy(list, 100000), -1);
  EXPECT_EQ(zktoken_merge(list, list), 0);
  EXPECT_EQ(tokens_of(list), (std::vector<std::string>{"a", "b", "a", "b"}));
  zktoken_delete(list);
}

// A filter that does not compile replaces a good one: the listing is left
// without a filter and closes once.
void listing_filter() {
  int dir = -1;
  ASSERT_EQ(zkfile_open_directory(&dir, listed_dir.c_str()), 0);
  ASSERT_EQ(zkfile_set_dir_filter(dir, "^o"), 0);
  EXPECT_EQ(zkfile_set_dir_filter(dir, "a(b"), -1);
  char name[256];
  EXPECT_EQ(zkfile_get_next_file(dir, name, sizeof name), 0);
  EXPECT_STREQ(name, "one");
  EXPECT_EQ(zkfile_close_directory(dir), 0);
}

// A product name that makes the search's pattern fail to compile.
void product_pattern() {
  char *out = nullptr;
  EXPECT_EQ(zkfile_find_product_dir("tol(vane", &out), -1);
  EXPECT_EQ(out, nullptr);
}

struct RaiseSite {
  const char *name;
  void (*run)();
};
const RaiseSite raise_sites[] = {
    {"UnmatchedPair", unmatched_pair}, {"GlobCompile", glob_compile},       {"BadIndexes", bad_indexes},
    {"ListingFilter", listing_filter}, {"ProductPattern", product_pattern},
};

class CallbackUsingTheLibrary : public hestrel_test::TempHomeTest, public ::testing::WithParamInterface<RaiseSite> {};

TEST_P(CallbackUsingTheLibrary, SiteComesOutWhole) {
  HESTREL_RUN_IN_OWN_PROCESS();
  listed_dir = root() + "/listed";
  ASSERT_EQ(mkdir(listed_dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((listed_dir + "/one").c_str(), 0755), 0);
  env.set("PELMORAVINE", listed_dir);
  zkerr_file(-1, nullptr);
  zkerr_level(-1, 0);
  zkerr_window(-1, use_the_library);
  callbacks = 0;
  GetParam().run();
  EXPECT_GT(callbacks, 0) << "the site raised nothing";
}

INSTANTIATE_TEST_SUITE_P(RaiseSites, CallbackUsingTheLibrary, ::testing::ValuesIn(raise_sites),
                         [](const ::testing::TestParamInfo<RaiseSite> &info) { return info.param.name; });

}  // namespace
