// The library's compiler and matcher against an independent reference read
// from the pattern text (results, group bounds, compile errors), and the right
// answers where a plain backtracker would need exponential time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/reference_regexec.hpp"
#include "support/regex_messages.hpp"
#include "text/internal/backtracking.hpp"
#include "text/internal/match_dfa.hpp"
#include "text/internal/thread_list.hpp"
#include "zk_regexp.h"

namespace {

using regex_test::fatal;
using regex_test::g_messages;
using regex_test::ReferenceResult;
using RegexDifferential = regex_test::RegexTest;

// What one matcher made of a subject: result, every match field as an
// offset (-1 for NULL), and the reports.
struct Outcome {
  int matched;
  std::vector<long> fields;
  std::string reports;
  bool operator==(const Outcome &o) const { return matched == o.matched && fields == o.fields && reports == o.reports; }
};

std::ostream &operator<<(std::ostream &out, const Outcome &o) {
  out << o.matched << " [";
  for (long f : o.fields) out << f << ' ';
  return out << "] \"" << o.reports << '"';
}

Outcome run_library(zk_regexp *r, const char *subject) {
  // Fields from an earlier call must not decide the comparison.
  for (int i = 0; i < ZK_NSUBEXP; ++i) r->match_start[i] = r->match_end[i] = const_cast<char *>(subject);
  g_messages.clear();
  Outcome o{zk_regexec(r, subject), {}, {}};
  for (int i = 0; i < ZK_NSUBEXP; ++i) {
    o.fields.push_back(r->match_start[i] ? r->match_start[i] - subject : -1);
    o.fields.push_back(r->match_end[i] ? r->match_end[i] - subject : -1);
  }
  o.reports = g_messages;
  return o;
}

Outcome run_thread_lists(zk_regexp *r, const char *subject) {
  using hestrel::text::regexp::ThreadAnswer;
  for (int i = 0; i < ZK_NSUBEXP; ++i) r->match_start[i] = r->match_end[i] = const_cast<char *>(subject);
  g_messages.clear();
  const ThreadAnswer answer = hestrel::text::regexp::thread_list_search(r, subject, subject, std::size_t{32} << 20);
  EXPECT_NE(answer, ThreadAnswer::not_run);
  Outcome o{answer == ThreadAnswer::matched, {}, {}};
  for (int i = 0; i < ZK_NSUBEXP; ++i) {
    o.fields.push_back(r->match_start[i] ? r->match_start[i] - subject : -1);
    o.fields.push_back(r->match_end[i] ? r->match_end[i] - subject : -1);
  }
  o.reports = g_messages;
  return o;
}

// What a search that tried no position leaves in the fields: the values
// set before the call, the subject's start (offset 0).
const std::vector<long> untouched(2 * ZK_NSUBEXP, 0);
// What a search that tried a position and found no match leaves: NULL.
const std::vector<long> cleared(2 * ZK_NSUBEXP, -1);

// The reference's answer in the library's terms. A failed match leaves the
// fields cleared when any position was tried (the thread lists, run from
// the first position, always try one), else as they were.
Outcome expected(const ReferenceResult &want, bool tried) {
  if (want.outcome != ReferenceResult::match) return {0, tried ? cleared : untouched, ""};
  Outcome o{1, {}, ""};
  for (int i = 0; i < ZK_NSUBEXP; ++i) {
    o.fields.push_back(want.start[i]);
    o.fields.push_back(want.end[i]);
  }
  return o;
}

// Whether a pattern that does not compile is a failure of the test (the
// fixed cases) or a case with nothing to compare (fuzzed and random ones).
enum class Pattern { fixed, may_not_compile };

// Holds the library to the reference on pattern and subject: the same
// compile error or none, then the same result and bounds. A 0 that comes
// with the depth bound's report is the library saying it did not decide,
// which the comparison leaves open.
void expect_same(const std::string &pattern, const std::string &subject, Pattern kind = Pattern::fixed) {
  SCOPED_TRACE("pattern \"" + pattern + "\" subject \"" + subject + '"');
  const ReferenceResult want = regex_test::reference_match(pattern, subject.c_str());
  g_messages.clear();
  zk_regexp *r = zk_regcomp(pattern.c_str());
  if (want.outcome == ReferenceResult::bad_pattern) {
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(g_messages, fatal(want.error));
    EXPECT_EQ(kind, Pattern::may_not_compile) << want.error;
    std::free(r);
    return;
  }
  if (!r) {
    ADD_FAILURE() << "does not compile: " << g_messages;
    return;
  }
  if (want.outcome == ReferenceResult::undecided) {
    EXPECT_EQ(kind, Pattern::may_not_compile) << "too costly for the reference";
  } else {
    const Outcome library = run_library(r, subject.c_str());
    if (library.matched != 0 || library.reports != fatal("recursion too deep")) {
      EXPECT_EQ(library, expected(want, regex_test::reference_tries_a_position(pattern, subject.c_str())));
    }
    // The thread lists, which decide where the backtracking search gives
    // up, on every case: the same answer from the first position on.
    const Outcome threads = run_thread_lists(r, subject.c_str());
    EXPECT_EQ(threads, expected(want, true)) << "by thread lists";
    // The automaton says "no match" exactly where there is none.
    EXPECT_EQ(hestrel::text::regexp::has_no_match(r, subject.c_str()), want.outcome != ReferenceResult::match);
  }
  std::free(r);
}

std::vector<std::string> corpus(const std::string &target) {
  std::vector<std::string> inputs;
  std::filesystem::path dir = std::filesystem::path(HESTREL_TEST_SOURCE_DIR) / ".." / "fuzz" / "corpora" / target;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_FALSE(inputs.empty()) << dir;
  return inputs;
}

// The regex fuzzer's reading of an input: pattern, NUL, subject.
TEST_F(RegexDifferential, AgreesOnTheRegexCorpus) {
  for (const std::string &input : corpus("regex_fuzzer")) {
    std::size_t split = input.find('\0');
    std::string subject = split == std::string::npos ? std::string() : input.substr(split + 1);
    expect_same(input.substr(0, split), subject.c_str(), Pattern::may_not_compile);
  }
}

// Random patterns over a small alphabet with every operator, against short
// subjects over the same letters.
TEST_F(RegexDifferential, AgreesOnGeneratedPatterns) {
  std::mt19937 rng(11);
  // Sets of 8 and 16 members are searched a word at a time, 17 byte by byte.
  const std::string pieces[] = {"a", "b", "ab", ".",   "[ab]",  "[^a]",   "(",     ")",      "|",     "*",    "+",
                                "?", "^", "$",  "\\a", "[a-h]", "[^b-i]", "[c-r]", "[^a-p]", "[b-r]", "[]-b]"};
  int compiled = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string pattern;
    for (int k = static_cast<int>(rng() % 9); k >= 0; --k) pattern += pieces[rng() % std::size(pieces)];
    for (int s = 0; s < 4; ++s) {
      std::string subject;
      for (int k = static_cast<int>(rng() % 11); k > 0; --k) subject += "abc"[rng() % 3];
      expect_same(pattern, subject, Pattern::may_not_compile);
    }
    g_messages.clear();
    zk_regexp *r = zk_regcomp(pattern.c_str());
    compiled += r != nullptr;
    std::free(r);
  }
  EXPECT_GT(compiled, 1000);
}

// Several repetitions over longer subjects, where the memory of failures
// is in use: still polynomial for the plain walk.
TEST_F(RegexDifferential, AgreesWhereFailuresAreRemembered) {
  std::mt19937 rng(3);
  const std::string pieces[] = {"a*", "b*", "(a|b)", "a", "b", ".*", "[ab]*", "(ab)*", "(a)+", "b?", "(a*b)*"};
  for (int i = 0; i < 1500; ++i) {
    std::string pattern = rng() % 2 ? "^" : "";
    for (int k = static_cast<int>(rng() % 5); k >= 0; --k) pattern += pieces[rng() % std::size(pieces)];
    pattern += rng() % 2 ? "c" : "c$";
    std::string subject;
    for (int k = 30 + static_cast<int>(rng() % 20); k > 0; --k) subject += rng() % 4 ? 'a' : 'b';
    expect_same(pattern, subject + "c");
    expect_same(pattern, subject + "xc");
    expect_same(pattern, subject + "cb");
  }
}

// The shapes of file filters, which the matcher answers on its quickest
// paths, against generated file names.
TEST_F(RegexDifferential, AgreesOnFileFilters) {
  // clang-format off
  const char *const filters[] = {
      "(backup|tmp|old)",         "^([a-z]+/)*[a-z]+_[0-9]+\\.txt$", "^[A-Za-z]+_[0-9][0-9][0-9][0-9]\\.fits$",
      "\\.(txt|csv|dat)$",        "^.*\\.dat$",                      "^run_[0-9]+\\.log$",
      "IMG_[0-9]+\\.(jpg|png)",    "(run|IMG)_?[0-9]*",               "^[^/]*$",
      "^([^/]*/)*[^/]*\\.dat$",    "backup(_[0-9]+)?\\.tar",          "\\.txt$|\\.csv$",
      "^(data|run)/",             "_([0-9])([0-9])",                 "[0-9]+\\.",
      "(/|^)old/",                "^[a-z]*(_[0-9]+)*\\.[a-z]+$",     "a[a-z/]*a[a-z/]*a[a-z/]*x",
      ".*_.*_.*",                 "(t|tm|tmp)+[^a-z]",               "^(.*/)?([^/]*)$",
      // A repetition giving back counts before what its characters cannot begin.
      "^[A-Za-z]+[-_]?[0-9]+",    "[a-z]+[0-9]*_",                   "^[a-z]+(_|-|/)[0-9a]",
      "[A-Za-z]+[0-9]+$",         "[a-z_]+[0-9]?[.]",                "/[a-z]+[_-][0-9][0-9]*[^/]*$",
      "[a-z]*([0-9]|_a)",         "^[^_]+(_[a-z]+)+",
  };
  // clang-format on
  const char *const folders[] = {"", "data/", "run/", "a/b/", "backup/old/", "tmp/x_1/"};
  const char *const stems[] = {"run", "IMG", "backup", "tmp", "old", "readme", "Data"};
  const char *const joins[] = {"", "_", "-", "_a_"};
  const char *const numbers[] = {"", "1", "0042", "12345"};
  const char *const extensions[] = {".txt", ".csv", ".dat", ".fits", ".log", ".jpg", ".tar.gz", "", ".dat.bak"};
  std::mt19937 rng(5);
  auto pick = [&rng](const auto &options) { return std::string(options[rng() % std::size(options)]); };
  for (int i = 0; i < 400; ++i) {
    const std::string name = pick(folders) + pick(stems) + pick(joins) + pick(numbers) + pick(extensions);
    for (const char *filter : filters) expect_same(filter, name);
  }
}

// Patterns that make a walk without memory exponential, on texts short
// enough for that walk to finish.
const char *const blow_ups[] = {"(a+)+$",  "(a|aa)*c",   "(x+x+)+y",   "(aa?)*b", "(a|a)*b",
                                "^(a+)+$", "(a+)+b|a*c", "((a|b)+)+c", "(.*a)*b"};

TEST_F(RegexDifferential, AgreesOnBlowUpsWhereTheOldWalkFinishes) {
  for (const char *p : blow_ups)
    for (int n : {1, 5, 12}) {
      for (const char *tail : {"", "b", "c", "y", "!"}) {
        expect_same(p, std::string(static_cast<std::size_t>(n), 'a') + tail);
        expect_same(p, std::string(static_cast<std::size_t>(n), 'x') + tail);
      }
    }
}

// A match the backtracking search gives up on a little later than a match
// it finds: subjects of lengths around the one where the choice points of
// one search fill the memory the automaton leaves it. Each pattern nests
// `levels` choice points deep for each character of its subject, so that
// length is the bound in choice points over `levels` (give or take two; the
// test checks that its lengths lie on both sides). Below it the search
// decides alone, above it the thread lists take over, and both give the
// same bounds; subjects without a match are told by the automaton, which
// clears the fields all the same.
struct NearTheBound {
  const char *pattern;
  unsigned levels;
  bool alternating;  // a subject of "abab..." instead of "aaaa..."
  const char *tail;
  Outcome (*want)(long n);  // for a subject of n characters before the tail
};

// A match from the start to end, with these group bounds, the rest NULL.
Outcome match_to(long end, std::vector<std::pair<long, long>> groups) {
  Outcome o{1, {0, end}, ""};
  groups.resize(ZK_NSUBEXP - 1, {-1, -1});
  for (const auto &g : groups) {
    o.fields.push_back(g.first);
    o.fields.push_back(g.second);
  }
  return o;
}

// A failed attempt met again one iteration deeper than it was first tried
// must still give the true answer, hundreds of iterations in, and so must
// the search that reaches its bound and hands over to the thread lists.
TEST_F(RegexDifferential, AgreesAroundTheDepthBound) {
  for (const char *p : {"^(aa|a)(a|b)*c", "^(aa|a)(aa|a)(a|b)*c", "^a?(a|b)*c", "^(a|b)?(a|b)*c", "^((a)|b)*$",
                        "^a(a)+c", "^a*(a|b)*c", "^(aa|a)a*(a|b)*c", "^a+(a)+c"})
    for (std::size_t n = 490; n < 515; ++n) expect_same(p, std::string(n, 'a') + "x");
  std::string ab;
  for (std::size_t n = 0; n < 515; ++n) {
    ab += "ab"[n % 2];
    if (n >= 490) expect_same("^(ab|a)?(b|a)*c", ab + "x");
  }
  // Around the bound itself, from both sides: the shapes above that the
  // backtracking search takes that far (the others are decided without
  // it), on subjects they match, where the automaton leaves the search to
  // it, and on the same subjects without their match.
  using hestrel::text::regexp::Backtracker;
  constexpr std::size_t choice_points =
      hestrel::text::regexp::max_backtracking_memory / hestrel::text::regexp::choice_point_size;
  // clang-format off
  const NearTheBound rows[] = {
      {"^(aa|a)(a|b)*c", 4, false, "c", [](long n) { return match_to(n + 1, {{0, 2}, {n - 1, n}}); }},
      {"^(aa|a)(aa|a)(a|b)*c", 4, false, "c",
       [](long n) { return match_to(n + 1, {{0, 2}, {2, 4}, {n - 1, n}}); }},
      {"^a?(a|b)*c", 4, false, "c", [](long n) { return match_to(n + 1, {{n - 1, n}}); }},
      {"^(a|b)?(a|b)*c", 4, false, "c", [](long n) { return match_to(n + 1, {{0, 1}, {n - 1, n}}); }},
      {"^(ab|a)?(b|a)*c", 4, true, "c", [](long n) { return match_to(n + 1, {{0, 2}, {n - 1, n}}); }},
      {"^a(a)+c", 3, false, "c", [](long n) { return match_to(n + 1, {{n - 1, n}}); }},
      {"^((a)|b)*$", 6, false, "", [](long n) { return match_to(n, {{n - 1, n}, {n - 1, n}}); }},
  };
  // clang-format on
  for (const NearTheBound &row : rows) {
    zk_regexp *r = zk_regcomp(row.pattern);
    ASSERT_NE(r, nullptr) << row.pattern;
    const long bound = static_cast<long>(choice_points / row.levels);
    for (long n : {bound - 3, bound - 1, bound + 1, bound + 3}) {
      SCOPED_TRACE(std::string(row.pattern) + " on " + std::to_string(n) + " characters");
      std::string subject;
      for (long i = 0; i < n; ++i) subject += row.alternating && i % 2 ? 'b' : 'a';
      const std::string matching = subject + row.tail, failing = subject + "x";
      // The lengths reach the bound from below and pass it.
      if (n == bound - 3 || n == bound + 3) {
        Backtracker alone(r, matching.c_str(), hestrel::text::regexp::max_backtracking_memory);
        EXPECT_EQ(alone.attempt(matching.c_str()), n < bound ? 1 : 0);
        EXPECT_EQ(alone.abandoned(), n > bound);
      }
      EXPECT_EQ(run_library(r, matching.c_str()), row.want(n));
      EXPECT_EQ(run_thread_lists(r, matching.c_str()), row.want(n)) << "by thread lists";
      EXPECT_EQ(run_library(r, failing.c_str()), (Outcome{0, cleared, ""}));
    }
    std::free(r);
  }
}

struct LongText {
  const char *pattern;
  std::string subject;
  int matched;
  long start, end;              // entry 0
  long group_start, group_end;  // group 1, -1 for NULL
  bool too_deep;                // the depth bound's report, and no match
};

// What a walk without memory would give after its exponential time: texts of
// 30 and of 5000 characters stay inside the search's bound, so the
// many-iteration alternatives are decided too.
TEST_F(RegexDifferential, BlowUpsOnLongTextsGiveTheRightAnswer) {
  auto a = [](std::size_t n, const char *tail) { return std::string(n, 'a') + tail; };
  auto x = [](std::size_t n, const char *tail) { return std::string(n, 'x') + tail; };
  const LongText rows[] = {
      {"(a+)+$", a(30, "b"), 0, 0, 0, -1, -1, false},
      {"^(a+)+$", a(30, "b"), 0, 0, 0, -1, -1, false},
      {"^(a|aa)*c", a(30, "b"), 0, 0, 0, -1, -1, false},
      {"(x+x+)+y", x(30, ""), 0, 0, 0, -1, -1, false},
      {"(aa?)*b", a(30, ""), 0, 0, 0, -1, -1, false},
      {"^(a|a)*b", a(30, "c"), 0, 0, 0, -1, -1, false},
      // Only a later branch matches, after the first is rejected.
      {"(a+)+b|a*c", a(30, "c"), 1, 0, 31, -1, -1, false},
      {"(x+x+)+y|x+z", x(30, "z"), 1, 0, 31, -1, -1, false},
      {"^((a|aa)+b|a(a)*c)", a(30, "c"), 1, 0, 31, 0, 31, false},
      {"(a|aa)*c", a(30, "c"), 1, 0, 31, 29, 30, false},
      {"(a+)+$", a(5000, "b"), 0, 0, 0, -1, -1, false},
      {"^(a+)+$", a(5000, "b"), 0, 0, 0, -1, -1, false},
      {"^(a|aa)*c", a(5000, "b"), 0, 0, 0, -1, -1, false},
      {"(x+x+)+y", x(5000, ""), 0, 0, 0, -1, -1, false},
      {"(a+)+b|a*c", a(5000, "c"), 1, 0, 5001, -1, -1, false},
      {"^(aa|a)*c", a(700, "b"), 0, 0, 0, -1, -1, false},
      // Past what the choice points may take: decided by the thread lists.
      {"(a|aa)*c", a(400000, "c"), 1, 0, 400001, 399999, 400000, false},
  };
  for (const LongText &row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " on " + std::to_string(row.subject.size()) + " characters");
    zk_regexp *r = zk_regcomp(row.pattern);
    ASSERT_NE(r, nullptr);
    g_messages.clear();
    const char *s = row.subject.c_str();
    ASSERT_EQ(zk_regexec(r, s), row.matched);
    EXPECT_EQ(g_messages, row.too_deep ? fatal("recursion too deep") : "");
    if (row.matched) {
      EXPECT_EQ(r->match_start[0] - s, row.start);
      EXPECT_EQ(r->match_end[0] - s, row.end);
      EXPECT_EQ(r->match_start[1] ? r->match_start[1] - s : -1, row.group_start);
      EXPECT_EQ(r->match_end[1] ? r->match_end[1] - s : -1, row.group_end);
    }
    std::free(r);
  }
}

}  // namespace
