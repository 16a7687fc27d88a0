// A C++ error callback that throws: the exception reaches the caller of a
// direct zkerr_throw, while every other C-callable or Fortran-callable
// function of each subsystem ends its work, gives its failure result and
// calls the callback no more for that report. A std::terminate here ends
// the test program, which fails the test.
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hestrel_test/temp_home.hpp"
#include "zk_regexp.h"
#include "zkerr.h"
#include "zkfile_dos.h"
#include "zkfile_fortran.h"
#include "zkfile_listing.h"
#include "zkpref.h"
#include "zktoken.h"
#include "zktoken_fortran.h"
#include "zktoken_glob.h"

namespace {

// What the callback was handed, and what it throws.
std::vector<std::string> g_handed;
enum class Throws { runtime_error, bad_alloc, integer };
Throws g_throws = Throws::runtime_error;

int throwing_callback(char *message) {
  g_handed.emplace_back(message);
  switch (g_throws) {
    case Throws::runtime_error:
      throw std::runtime_error("the callback gives up");
    case Throws::bad_alloc:
      throw std::bad_alloc();
    case Throws::integer:
      throw 42;
  }
  return 0;
}

// One call of the library that raises on handle -1: true when it gave its
// failure result and left what it works on as the row says.
struct Entry {
  const char *name;
  bool (*call)();
};

// zkerr_vthrow with the list of its own arguments.
int vthrow(int handle, unsigned level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int result = 0;
  try {
    result = zkerr_vthrow(handle, level, format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return result;
}

std::string without_line_ends(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

void PrintTo(const Entry &entry, std::ostream *out) { *out << entry.name; }

int list_of(const char *line) {
  int h = -1;
  zktoken_new(&h, line, nullptr, nullptr, nullptr, nullptr, nullptr);
  return h;
}

// clang-format off
const Entry entries[] = {
    // Error handlers and their Fortran twins.
    {"DeleteTheDefaultHandler", [] {
       zkerr_delete(-1);
       unsigned level = 99;
       return zkerr_get_level(-1, &level) == 1 && level == 0;
     }},
    {"NullLevelPointer", [] { return zkerr_get_level(-1, nullptr) == 0; }},
    {"NewWithoutAHandlePointer", [] { return zkerr_new(nullptr) == 0; }},
    {"FortranRaise", [] {
       int handle = -1, level = ZKERR_WARNING, ierr = 7;
       zkerrf_throw_(&handle, &level, "from Fortran", &ierr, 12);
       return ierr == 0;
     }},
    {"FortranNewWithoutAHandlePointer", [] {
       int ierr = 7;
       zkerrf_new_(nullptr, &ierr);
       return ierr == 0;
     }},
    // Token lists, the tokenizer, glob patterns, expressions, Fortran twins.
    {"BadListHandle", [] { return zktoken_num(-5) == -1; }},
    {"BadTokenIndexOfTwoLines", [] {
       const int h = list_of("a b");
       const bool failed = zktoken_get_token(h, 9) == nullptr;
       zktoken_delete(h);
       return failed;
     }},
    {"UnmatchedPair", [] {
       const int spare = list_of("");
       zktoken_delete(spare);
       int h = 12345;
       const bool failed = zktoken_new(&h, "a (b", nullptr, "()", nullptr, nullptr, nullptr) == -1 && h == -1;
       return failed && zktoken_in_use(spare) == 0;  // the list it made went with the work
     }},
    {"PatternThatDoesNotCompile", [] { return zk_regcomp("a(b") == nullptr; }},
    {"MatchWithoutASubject", [] {
       zk_regexp *r = zk_regcomp("a");
       const bool failed = zk_regexec(r, nullptr) == 0;
       std::free(r);
       return failed;
     }},
    {"GlobCompile", [] {
       const int h = list_of("a[b x");
       const bool failed = zktoken_regex_compile(h) == -1;
       zktoken_delete(h);
       return failed;
     }},
    {"FortranTokenTwin", [] {
       int bad = -5;
       return zktokenf_num_(&bad) == -1;
     }},
    // File services and their Fortran twins.
    {"RemovalOfNull", [] { return zkfile_rm_recursive(nullptr) == -1; }},
    {"RemovalOfAnEmptyPath", [] { return zkfile_rm_recursive("") == -1; }},
    {"ListingWithoutAPath", [] {
       int dir = 5;
       return zkfile_open_directory(&dir, nullptr) == -1;
     }},
    {"FortranSearch", [] {
       char found[64];
       int type = 0, ierr = 7;
       zkfilef_find_("no-such-file", &type, found, &ierr, 12, sizeof found);
       return ierr == -1;
     }},
    // Preferences.
    {"InvalidPreferenceKey", [] {
       ZKpref store = 0;
       if (zkpref_new(&store, ZKPREF_TRALVENIC) != 0) return false;
       const bool failed = zkpref_set_int(store, "bad key!", 1) != ZKPREF_SUCCESS;
       zkpref_delete(store);
       return failed;
     }},
};
// clang-format on

class ThrowingCallback : public hestrel_test::TempHomeTest, public ::testing::WithParamInterface<Entry> {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    env.set("PELMORAVINE_ZKPREF_SANDBOX", root() + "/prefs");
    stream_ = std::tmpfile();
    ASSERT_NE(stream_, nullptr);
    zkerr_file(-1, stream_);
    zkerr_level(-1, 0);
    zkerr_window(-1, throwing_callback);
    g_handed.clear();
  }
  void TearDown() override {
    zkerr_window(-1, nullptr);
    zkerr_file(-1, stderr);
    std::fclose(stream_);
    TempHomeTest::TearDown();
  }
  // What the handler wrote to its stream.
  std::string written() {
    std::fflush(stream_);
    std::rewind(stream_);
    std::string text;
    for (int c; (c = std::fgetc(stream_)) != EOF;) text += static_cast<char>(c);
    return text;
  }
  FILE *stream_ = nullptr;
};

// Whatever the callback throws, the call ends with its failure result; the
// handler wrote the one message the callback was handed and nothing more:
// no report of the exception, no other form of the same report, and no
// report of a function that called the one that raised (a Fortran twin, a
// glob compile over the expression compiler).
TEST_P(ThrowingCallback, CallGivesItsFailureResult) {
  for (Throws kind : {Throws::runtime_error, Throws::bad_alloc, Throws::integer}) {
    SCOPED_TRACE(static_cast<int>(kind));
    g_throws = kind;
    g_handed.clear();
    std::fclose(stream_);
    stream_ = std::tmpfile();
    zkerr_file(-1, stream_);
    EXPECT_TRUE(GetParam().call()) << "not the failure result";
    ASSERT_EQ(g_handed.size(), 1u) << (g_handed.empty() ? "nothing raised" : g_handed.back());
    // A Fortran raise's line end follows it on the stream.
    EXPECT_EQ(without_line_ends(written()), without_line_ends(g_handed[0]));
  }
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, ThrowingCallback, ::testing::ValuesIn(entries),
                         [](const ::testing::TestParamInfo<Entry> &info) { return info.param.name; });

// A direct raise hands the exception to its caller, as any C++ call would.
TEST_F(ThrowingCallback, DirectRaisePassesTheExceptionOn) {
  EXPECT_THROW(zkerr_throw(-1, ZKERR_WARNING, "%s\n", "direct"), std::runtime_error);
  EXPECT_THROW(vthrow(-1, ZKERR_WARNING, "%s\n", "listed"), std::runtime_error);
  EXPECT_EQ(g_handed, (std::vector<std::string>{"WARNING direct\n", "WARNING listed\n"}));
  // The next call of the library is not taken for the one that threw.
  zkerr_window(-1, nullptr);
  EXPECT_EQ(zkfile_rm_recursive(nullptr), -1);
  EXPECT_EQ(written(), "WARNING direct\nWARNING listed\nFATAL zkfile_rm_recursive: Null path.\n");
}

}  // namespace
