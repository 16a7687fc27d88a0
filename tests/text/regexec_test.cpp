// Matcher tests: a table of patterns and subjects with match and group
// bounds, every matcher message, and deep nesting on small thread stacks.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "support/reference_regexec.hpp"
#include "support/regex_messages.hpp"
#include "text/internal/backtracking.hpp"
#include "zk_regexp.h"
#include "zkerr.h"

namespace {

using regex_test::fatal;
using regex_test::g_messages;
using RegexecTest = regex_test::RegexTest;

// Offset of p in subject, -1 for NULL.
long at(const char *subject, const char *p) { return p ? static_cast<long>(p - subject) : -1; }

struct Case {
  const char *pattern;
  const char *subject;
  int matched;
  long start, end;              // entry 0
  long group_start, group_end;  // group 1; -1 for NULL
};

// clang-format off
const Case cases[] = {
    {"", "", 1, 0, 0, -1, -1},
    {"", "abc", 1, 0, 0, -1, -1},
    {"a", "", 0, 0, 0, -1, -1},
    {"x?$", "ab", 1, 2, 2, -1, -1},            // empty match at the NUL
    {"^abc", "xabc", 0, 0, 0, -1, -1},         // anchored: one attempt only
    {"^abc", "abcd", 1, 0, 3, -1, -1},
    {"b^", "ab", 0, 0, 0, -1, -1},
    {"a$", "aba", 1, 2, 3, -1, -1},
    {"a$b", "a$b", 0, 0, 0, -1, -1},           // "$" is special everywhere
    {"a*a", "aaaa", 1, 0, 4, -1, -1},          // back-off by one repetition
    {"[a-c]*c", "abcabcx", 1, 0, 6, -1, -1},   // extends to the last "c"
    {"x.*y", "xayby", 1, 0, 5, -1, -1},
    {"a+", "baaa", 1, 1, 4, -1, -1},
    {"ba+c", "bc", 0, 0, 0, -1, -1},
    {"a|ab", "ab", 1, 0, 1, -1, -1},           // first alternative wins
    {"(.)*", "xyz", 1, 0, 3, 2, 3},            // last iteration's bounds
    {"(ab)+c", "ababc", 1, 0, 5, 2, 4},
    {"(a)|b", "b", 1, 0, 1, -1, -1},           // group not taken
    {"x(a)?y", "xy", 1, 0, 2, -1, -1},
    {"x(a)?y", "xay", 1, 0, 3, 1, 2},
    {"(b|c)d", "abdcd", 1, 1, 3, 1, 2},
    {"[]a]", "]", 1, 0, 1, -1, -1},
    {"[^-]", "-", 0, 0, 0, -1, -1},
    {"[^-]", "-a", 1, 1, 2, -1, -1},
    {"[a-]", "-", 1, 0, 1, -1, -1},
    {"[a-cx-z]+", "--by--", 1, 2, 4, -1, -1},
    {"[^a-c]+", "abxyc", 1, 2, 4, -1, -1},
    {"[a-c-e]+", "xdeb-", 1, 1, 4, -1, -1},     // a range may start where one ended
    {"a{2}", "aa{2}", 1, 1, 5, -1, -1},        // braces are ordinary
    {"\\.", "a", 0, 0, 0, -1, -1},
    {"\\.", "a.", 1, 1, 2, -1, -1},
    {"\\n", "n", 1, 0, 1, -1, -1},
    {"x*abc", "xxab", 0, 0, 0, -1, -1},        // required literal missing
    {"x*abc", "ab xabc", 1, 3, 7, -1, -1},
    {"\xe9+", "a\xe9\xe9", 1, 1, 3, -1, -1},   // bytes above 127
    // Starts an unanchored search passes over by their first two bytes.
    {"[Ss]ky|[Dd]ark", "xS", 0, 0, 0, -1, -1},          // a first byte at the last one
    {"[Ss]ky|[Dd]ark", "SaDark", 1, 2, 6, -1, -1},      // a second byte of another alternative
    {"(backup|tmp|old)", "backuq tmp", 1, 7, 10, 7, 10},
    {"(\\.bak|~)$", "a~", 1, 1, 2, 1, 2},               // the NUL right after the first byte
    {"(\\.bak|~)$", "a~b~", 1, 3, 4, 3, 4},
    {"(\\.bak|~)$", "~.ba", 0, 0, 0, -1, -1},
    {"(ab|c)", "xxc", 1, 2, 3, 2, 3},                   // a match of one byte at the last one
    {"[\xe8\xe9]a|zz", "b\xe8" "a", 1, 1, 3, -1, -1},  // sets of bytes above 127
    {"(a[\xe9]|zz)", "aba\xe9", 1, 2, 4, 2, 4},
    {"(ab|)c", "xc", 1, 1, 2, 1, 1},                    // an empty alternative
    {"x|", "ab", 1, 0, 0, -1, -1},
    // A choice tried alternative by alternative, with the rest after its group.
    {"(a|ab)c", "abc", 1, 0, 3, 0, 2},                  // the first alternative fails in the rest
    {"^(raw|calib)/", "calib/x", 1, 0, 6, 0, 5},
    {"^(raw|calib)/", "rawx/", 0, 0, 0, -1, -1},
    {"\\.(txt|csv)$", "a.txt.csv", 1, 5, 9, 6, 9},
    {"x?ab", "xxab", 1, 1, 4, -1, -1},
    {"(ab|a)b*c", "abbc", 1, 0, 4, 0, 2},               // a rest the choice leaves to the search
};
// clang-format on

TEST_F(RegexecTest, MatchesTableOfCases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.subject);
    zk_regexp *r = zk_regcomp(c.pattern);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(zk_regexec(r, c.subject), c.matched);
    if (c.matched) {
      EXPECT_EQ(at(c.subject, r->match_start[0]), c.start);
      EXPECT_EQ(at(c.subject, r->match_end[0]), c.end);
      EXPECT_EQ(at(c.subject, r->match_start[1]), c.group_start);
      EXPECT_EQ(at(c.subject, r->match_end[1]), c.group_end);
      for (int i = 2; i < ZK_NSUBEXP; ++i) EXPECT_EQ(r->match_start[i], nullptr);
    }
    std::free(r);
  }
  EXPECT_EQ(g_messages, "");
}

TEST_F(RegexecTest, MissingRequiredLiteralLeavesMatchFieldsAlone) {
  zk_regexp *r = zk_regcomp("x*abc");
  ASSERT_NE(r, nullptr);
  const char *first = "abc";
  ASSERT_EQ(zk_regexec(r, first), 1);
  EXPECT_EQ(zk_regexec(r, "ab"), 0);
  EXPECT_EQ(r->match_start[0], first);
  EXPECT_EQ(r->match_end[0], first + 3);
  std::free(r);
}

// A block made by hand after the compiled layout: header, then program.
zk_regexp *hand_made(const unsigned char *program, std::size_t size) {
  auto *r = static_cast<zk_regexp *>(std::calloc(1, offsetof(zk_regexp, program) + size));
  std::memcpy(r->program, program, size);
  return r;
}

TEST_F(RegexecTest, ReportsUnusableArgumentsAndCorruptPrograms) {
  const unsigned char bad_magic[] = {0x9D, RX_END, 0, 0};
  const unsigned char bad_opcode[] = {0x9C, 12, 0, 0};
  const unsigned char no_successor[] = {0x9C, RX_ANY, 0, 0};
  const unsigned char repeat_of_group[] = {0x9C, RX_STAR, 0, 6, RX_OPEN + 1, 0, 0, RX_END, 0, 0};
  struct {
    const unsigned char *program;
    std::size_t size;
    const char *subject;
    const char *message;
  } rows[] = {
      {bad_magic, sizeof bad_magic, "a", "corrupted program"},
      {bad_opcode, sizeof bad_opcode, "", "memory corruption"},
      {no_successor, sizeof no_successor, "a", "corrupted pointers"},
      // The count is 0, so the empty match at the start still succeeds.
      {repeat_of_group, sizeof repeat_of_group, "", "internal foulup"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.message);
    g_messages.clear();
    zk_regexp *r = hand_made(row.program, row.size);
    r->anchored = 1;  // one attempt, one message
    zk_regexec(r, row.subject);
    EXPECT_EQ(g_messages, fatal(row.message));
    std::free(r);
  }

  g_messages.clear();
  zk_regexp *r = zk_regcomp("a");
  EXPECT_EQ(zk_regexec(r, nullptr), 0);
  EXPECT_EQ(zk_regexec(nullptr, "a"), 0);
  EXPECT_EQ(g_messages, fatal("NULL parameter") + fatal("NULL parameter"));
  std::free(r);
}

// Each iteration of a repeated group nests the backtracking search one
// level deeper; a million of them are past what its choice points may take,
// and the thread lists decide them, with the last iteration's bounds.
TEST_F(RegexecTest, DeepNestingIsDecided) {
  const std::string subject = std::string(1000000, 'a') + "b";
  const struct {
    const char *pattern;
    long end, group_start, group_end;
  } rows[] = {
      {"(a)*", 1000000, 999999, 1000000},
      {"(a)+b", 1000001, 999999, 1000000},
      {"(a|b)*$", 1000001, 1000000, 1000001},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.pattern);
    g_messages.clear();
    zk_regexp *r = zk_regcomp(row.pattern);
    ASSERT_NE(r, nullptr);
    const char *s = subject.c_str();
    ASSERT_EQ(zk_regexec(r, s), 1);
    EXPECT_EQ(g_messages, "");
    EXPECT_EQ(at(s, r->match_start[0]), 0);
    EXPECT_EQ(at(s, r->match_end[0]), row.end);
    EXPECT_EQ(at(s, r->match_start[1]), row.group_start);
    EXPECT_EQ(at(s, r->match_end[1]), row.group_end);
    // The engine stays usable afterwards.
    EXPECT_EQ(zk_regexec(r, "aab"), 1);
    EXPECT_EQ(g_messages, "");
    std::free(r);
  }
}

// Neither search takes the caller's stack in proportion to the subject,
// also in sanitizer builds, whose frames are larger.
TEST_F(RegexecTest, DeepNestingFitsASmallThreadStack) {
  static std::string subject(1000000, 'a');
  static int result = -1;
  static long group_start = -1;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
  pthread_t thread;
  auto run = [](void *) -> void * {
    zk_regexp *r = zk_regcomp("((a)(a|b))*$");
    result = zk_regexec(r, subject.c_str());
    group_start = at(subject.c_str(), r->match_start[1]);
    std::free(r);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, nullptr), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(group_start, 999998);
  EXPECT_EQ(g_messages, "");
}

// What a match on a thread of its own gave: its result, the bounds of the
// match and of group 1 as offsets (-1 for NULL), and the reports.
struct ThreadMatch {
  const char *pattern;
  const std::string *subject;
  int matched = -1;
  long start = -1, end = -1, group_start = -1, group_end = -1;
};

void *match_on_thread(void *argument) {
  auto *m = static_cast<ThreadMatch *>(argument);
  zk_regexp *r = zk_regcomp(m->pattern);
  if (!r) return nullptr;
  const char *s = m->subject->c_str();
  m->matched = zk_regexec(r, s);
  if (m->matched == 1) {
    m->start = at(s, r->match_start[0]);
    m->end = at(s, r->match_end[0]);
    m->group_start = at(s, r->match_start[1]);
    m->group_end = at(s, r->match_end[1]);
  }
  std::free(r);
  return nullptr;
}

// Runs the match on a new thread with a stack of stack_size bytes.
void run_on_stack(ThreadMatch &m, std::size_t stack_size) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_size), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, match_on_thread, &m), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

std::string repeated(const char *piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Stacks as small as thread pools and some C libraries give new threads:
// the search nests on a stack of its own, so depth costs none of them, and
// past its bound the thread lists decide.
TEST_F(RegexecTest, SmallThreadStacksDecideDeepNesting) {
  const std::string ab_long = repeated("ab", 100000), a_long = "x" + std::string(100000, 'a');
  const std::string ab_short = repeated("ab", 200);
  const std::string ab_x = repeated("ab", 100) + "x", a_b = std::string(5000, 'a') + "b";
  struct Row {
    const char *pattern;
    const std::string *subject;
    int matched;
    long start, end, group_start, group_end;
  } rows[] = {
      // Past what the backtracking search's choice points may take.
      {"(a|b)*$", &ab_long, 1, 0, 200000, 199999, 200000},
      {"((a)|b)+x", &a_long, 0, -1, -1, -1, -1},
      {"(ab)*(ab)*$", &ab_long, 1, 0, 200000, 199998, 200000},
      {"^(a+)+$", &a_b, 0, -1, -1, -1, -1},  // decided: failures are remembered, not nested again
      {"(a|b)*$", &ab_short, 1, 0, 400, 399, 400},
      {"(ab)*(ab)*$", &ab_short, 1, 0, 400, 398, 400},
      {"((a)|b)+x", &ab_x, 1, 0, 201, 199, 200},
      {"(ab|a)*x", &ab_x, 1, 0, 201, 198, 200},
      {"^[ab]*x$", &ab_x, 1, 0, 201, -1, -1},
  };
  for (std::size_t stack_size : {std::size_t{128} * 1024, std::size_t{64} * 1024})
    for (const Row &row : rows) {
      SCOPED_TRACE(std::string(row.pattern) + " on " + std::to_string(row.subject->size()) + " characters, " +
                   std::to_string(stack_size / 1024) + " KiB");
      g_messages.clear();
      ThreadMatch m{row.pattern, row.subject};
      run_on_stack(m, stack_size);
      EXPECT_EQ(m.matched, row.matched);
      EXPECT_EQ(g_messages, "");
      EXPECT_EQ(m.start, row.start);
      EXPECT_EQ(m.end, row.end);
      EXPECT_EQ(m.group_start, row.group_start);
      EXPECT_EQ(m.group_end, row.group_end);
    }
}

// Ordinary subjects that nest the search thousands of levels deep, and
// lines that nest it millions: each is decided, with no report, also on a
// small thread stack. A bound on the depth alone cut the first short, a
// bound reached at the first start gave up the later ones too, and a bound
// on the choice points left the long lines undecided.
TEST_F(RegexecTest, LongOrdinarySubjectsAreDecided) {
  const std::string ab_666 = repeated("ab", 666), a_667(667, 'a'), parts = repeated("p/", 500) + "x.dat";
  const std::string ab_d = repeated("ab", 500) + "d", ab_many = repeated("ab", 20000);
  const std::string path_4k = repeated("d/", 2045) + "x.dat";
  // Lines of fields, words and folders past what the backtracking search's
  // choice points may take: a hundred thousand fields on one megabyte, and
  // a million folders.
  const std::string fields = repeated("abcdefghi,", 99999) + "abcdefghi", words = repeated("words ", 62500) + "end";
  const std::string ab_16k = repeated("ab", 8192), folders = repeated("dir/", 1000000) + "x.dat";
  struct Row {
    const char *pattern;
    const std::string *subject;
    long start, end, group_start, group_end;
  } rows[] = {
      {"(ab)*$", &ab_666, 0, 1332, 1330, 1332},
      {"(a)+$", &a_667, 0, 667, 666, 667},
      {"^([^/]*/)*[^/]*\\.dat$", &parts, 0, 1005, 998, 1000},
      {"(a|b)*c|d", &ab_d, 1000, 1001, -1, -1},
      {"(ab)*$", &ab_many, 0, 40000, 39998, 40000},
      {"^([^/]*/)*[^/]*\\.dat$", &path_4k, 0, 4095, 4088, 4090},
      {"^([^,]*,)*[^,]*$", &fields, 0, 999999, 999980, 999990},
      {"^([^ ]+ )*[^ ]+$", &words, 0, 375003, 374994, 375000},
      {"^(((((((((a|b)))))))))*$", &ab_16k, 0, 16384, 16383, 16384},
      {"^(([a-z]+)/)*[a-z]+\\.dat$", &folders, 0, 4000005, 3999996, 4000000},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " on " + std::to_string(row.subject->size()) + " characters");
    g_messages.clear();
    ThreadMatch m{row.pattern, row.subject};
    run_on_stack(m, std::size_t{64} * 1024);
    EXPECT_EQ(m.matched, 1);
    EXPECT_EQ(g_messages, "");
    EXPECT_EQ(m.start, row.start);
    EXPECT_EQ(m.end, row.end);
    EXPECT_EQ(m.group_start, row.group_start);
    EXPECT_EQ(m.group_end, row.group_end);
  }
}

// The bound of one search, here far below the one zk_regexec gives: past
// it the thread lists decide in the same memory, and only where even they
// would not fit is the search not decided, with one report.
TEST_F(RegexecTest, ASpentBudgetIsReportedAsNotDecided) {
  using hestrel::text::regexp::backtracking_search;
  const hestrel::text::regexp::FirstChars every_position{{1}, false, true, false};
  const std::string subject = repeated("ab", 1000);
  const struct {
    std::size_t memory;
    int matched;
    bool reported;
  } rows[] = {{std::size_t{1} << 20, 1, false}, {std::size_t{1} << 18, 1, false}, {4096, 0, true}};
  zk_regexp *r = zk_regcomp("^(a|b)*$");
  ASSERT_NE(r, nullptr);
  const char *s = subject.c_str();
  for (const auto &row : rows) {
    SCOPED_TRACE(std::to_string(row.memory) + " bytes");
    g_messages.clear();
    EXPECT_EQ(backtracking_search(r, s, s, every_position, row.memory), row.matched);
    EXPECT_EQ(g_messages, row.reported ? fatal("recursion too deep") : "");
    if (row.matched) {
      EXPECT_EQ(at(s, r->match_end[0]), 2000);
      EXPECT_EQ(at(s, r->match_start[1]), 1999);
    }
  }
  std::free(r);
}

// The automaton that tells a subject without a match is kept for the
// expression last matched: another expression made in its place (freed
// and compiled again, as a filter loop does) must not meet its states.
TEST_F(RegexecTest, AnExpressionMadeAgainInThePlaceOfTheLastIsItself) {
  const struct {
    const char *pattern, *subject;
    int matched;
  } rows[] = {{"^(a|b)+c$", "abbac", 1}, {"^(a|b)+d$", "abbac", 0}, {"^(a|b)+c$", "abbad", 0},
              {"^(a|b)+d$", "abbad", 1}, {"(x|y)+c$", "xxc", 1},    {"(x|y)+c$", "xxd", 0}};
  for (int round = 0; round < 2; ++round)
    for (const auto &row : rows) {
      SCOPED_TRACE(std::string(row.pattern) + " / " + row.subject);
      zk_regexp *r = zk_regcomp(row.pattern);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(zk_regexec(r, row.subject), row.matched);
      std::free(r);
    }
  EXPECT_EQ(g_messages, "");
}

// The bytes of a compiled expression: its program runs from the magic byte
// along the chain of alternatives to the end node.
std::size_t expression_bytes(const zk_regexp *r) {
  std::size_t at = 1;
  while (r->program[at] != RX_END) at += (static_cast<std::size_t>(r->program[at + 1]) << 8) | r->program[at + 2];
  return offsetof(zk_regexp, program) + at + 3;
}

// The automaton kept for the last expression is checked against the
// program as it is at each call: a shorter program written over it in its
// block, or one character of it changed, is itself.
TEST_F(RegexecTest, AProgramWrittenOverTheLastInItsBlockIsItself) {
  zk_regexp *r = zk_regcomp("^([a-z]+/)?([a-z0-9]+/)?[a-z]+(_[0-9]+)?\\.txt$");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(zk_regexec(r, "data/run_12.txt"), 1);
  EXPECT_EQ(zk_regexec(r, "data/run_12.cxt"), 0);
  const std::size_t program_bytes = expression_bytes(r) - offsetof(zk_regexp, program);
  unsigned char *literal = std::search(r->program, r->program + program_bytes, "txt", "txt" + 3);
  ASSERT_NE(literal, r->program + program_bytes);
  literal[0] = 'c';  // the program's own ".txt", now ".cxt"
  EXPECT_EQ(zk_regexec(r, "data/run_12.txt"), 0);
  EXPECT_EQ(zk_regexec(r, "data/run_12.cxt"), 1);

  zk_regexp *shorter = zk_regcomp("^([a-z]+/)?x[0-9]");
  ASSERT_NE(shorter, nullptr);
  ASSERT_LT(expression_bytes(shorter), expression_bytes(r));
  std::memcpy(r, shorter, expression_bytes(shorter));
  if (shorter->required)
    r->required =
        reinterpret_cast<char *>(r->program) + (shorter->required - reinterpret_cast<char *>(shorter->program));
  std::free(shorter);
  EXPECT_EQ(zk_regexec(r, "data/x1"), 1);
  EXPECT_EQ(zk_regexec(r, "data/run_12.cxt"), 0);
  EXPECT_EQ(zk_regexec(r, "data/xy"), 0);
  EXPECT_EQ(g_messages, "");
  std::free(r);
}

// A subject that leads the automaton through more states than it may keep
// (an "a" twelve characters before the end: one state for each choice of
// the last twelve characters): it drops them and the search decides.
TEST_F(RegexecTest, AnAutomatonPastItsMemoryLeavesTheAnswerToTheSearch) {
  std::string pattern = "(a|b)*a";
  for (int i = 0; i < 11; ++i) pattern += "[ab]";
  pattern += "c$";
  std::string subject;
  std::uint32_t bits = 12345;
  for (int i = 0; i < 200000; ++i) {
    bits = bits * 1103515245u + 12345u;
    subject += (bits >> 16) & 1 ? 'a' : 'b';
  }
  zk_regexp *r = zk_regcomp(pattern.c_str());
  ASSERT_NE(r, nullptr);
  for (const char last : {'a', 'b'}) {
    SCOPED_TRACE(last);
    std::string s = subject;
    s[s.size() - 12] = last;
    s += 'c';
    EXPECT_EQ(zk_regexec(r, s.c_str()), last == 'a' ? 1 : 0);
  }
  EXPECT_EQ(g_messages, "");
  std::free(r);
}

// The automaton kept on a thread serves one expression after another: the
// work one left queued when its answer came early (an end of the subject
// reached by one way while another way still waited for a character) is
// not run by the next, whose program may be shorter. Each sequence runs on
// a new thread, as a host's worker meets it.
TEST_F(RegexecTest, EachExpressionStartsFromNothingTheLastLeftQueued) {
  const struct {
    const char *pattern, *subject;
    int matched;
  } sequence[] = {{"(a|b)*aaaaaaaa$(|$b)", "aaaaaaaa", 1},
                  {"(x|y)*z", "xz", 1},
                  {"a$(|$b)(|$c)", "a", 1},
                  {"b", "", 0},
                  {"(a|$b)$(|$a)", "", 0},
                  {"a", "ba", 1}};
  std::thread([&] {
    for (const auto &row : sequence) {
      SCOPED_TRACE(std::string(row.pattern) + " / " + row.subject);
      zk_regexp *r = zk_regcomp(row.pattern);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(zk_regexec(r, row.subject), row.matched);
      std::free(r);
    }
  }).join();
  EXPECT_EQ(g_messages, "");
}

// A seeded replay on one thread of expressions long and short, with ends of
// the subject inside alternatives, each answer held to the reference
// matcher. Longer runs: HESTREL_REPLAY_CALLS=2000000 with this filter.
TEST_F(RegexecTest, AMixedSequenceOnOneThreadAgreesWithTheReference) {
  const char *pieces[] = {"a",    "b",  "[ab]",    ".",  "(a|b)*", "$",      "(|$b)",  "(a|$)",
                          "(|$)", "a*", "(ab|b)+", "b?", "(a|b)",  "$(|$a)", "(|a$b)", "x"};
  const char *calls = std::getenv("HESTREL_REPLAY_CALLS");
  const long total = calls ? std::atol(calls) : 4000;
  std::thread([&] {
    std::mt19937 rng(38);
    for (long call = 0; call < total; ++call) {
      std::string pattern = rng() % 8 == 0 ? "^" : "";
      for (unsigned n = 1 + rng() % (rng() % 4 == 0 ? 24 : 6); n > 0; --n)
        pattern += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
      std::string subject;
      for (unsigned n = rng() % 12; n > 0; --n) subject += "abx"[rng() % 3];
      const regex_test::ReferenceResult want = regex_test::reference_match(pattern, subject.c_str());
      if (want.outcome != regex_test::ReferenceResult::match && want.outcome != regex_test::ReferenceResult::no_match)
        continue;
      zk_regexp *r = zk_regcomp(pattern.c_str());
      ASSERT_NE(r, nullptr) << pattern;
      ASSERT_EQ(zk_regexec(r, subject.c_str()), want.outcome == regex_test::ReferenceResult::match)
          << "seed 38, call " << call << ": " << pattern << " / " << subject;
      std::free(r);
    }
  }).join();
  EXPECT_EQ(g_messages, "");
}

}  // namespace
