// What one match holds of the heap at most: the choice points, the memory
// of failed attempts and the thread lists all within the one budget the
// header states, on subjects that once took a hundred megabytes and more.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "failing_allocator.hpp"
#include "text/internal/backtracking.hpp"
#include "zk_regexp.h"
#include "zkerr.h"

namespace {

// The budget zk_regexp.h states.
constexpr long long budget = 32LL << 20;

std::string repeated(const char *piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Peak bytes of one zk_regexec call, beyond the subject and the compiled
// expression, which are made before.
struct Measured {
  int matched;
  long long peak;
};

// With search, the backtracking search and what it leaves to the thread
// lists, without the automaton in front of them, which answers the first
// case alone in little memory.
Measured measure(const std::string &pattern, const std::string &subject, bool search) {
  zk_regexp *r = zk_regcomp(pattern.c_str());
  EXPECT_NE(r, nullptr);
  if (!r) return {-1, 0};
  const hestrel::text::regexp::FirstChars every_position{{1}, false, true, false};
  const char *s = subject.c_str();
  alloc_test::reset_peak();
  const int matched = search ? hestrel::text::regexp::backtracking_search(r, s, s, every_position) : zk_regexec(r, s);
  const long long peak = alloc_test::peak_bytes();
  std::free(r);
  return {matched, peak};
}

TEST(RegexMemory, OneMatchStaysWithinTheBudget) {
  zkerr_file(-1, nullptr);
  const struct {
    std::string pattern, subject;
    int matched;
  } rows[] = {
      // A hundred optional pieces that fail at every start of 400 KB: the
      // memory of failures alone took 100 MB.
      {repeated("[ab]?", 100) + "c[^ab]", "ca" + repeated("ab", 200000), 0},
      // A line of a hundred thousand fields, past what the choice points
      // may take.
      {"^([^,]*,)*[^,]*$", repeated("abcdefghi,", 99999) + "abcdefghi", 1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.pattern.substr(0, 20) + " on " + std::to_string(row.subject.size()) + " characters");
    for (bool search : {false, true}) {
      const Measured m = measure(row.pattern, row.subject, search);
      EXPECT_EQ(m.matched, row.matched) << search;
      EXPECT_LE(m.peak, budget) << search;
    }
  }
  zkerr_file(-1, stderr);
}

}  // namespace
