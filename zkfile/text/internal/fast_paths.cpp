// The matcher's walk-free paths: simple chains with a few repetitions, each
// counted in a loop, and programs of fixed width that end at the NUL tried
// once.
#include "text/internal/fast_paths.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "text/internal/backtracking.hpp"
#include "text/internal/choice_path.hpp"
#include "text/internal/first_chars.hpp"
#include "text/internal/match_dfa.hpp"
#include "text/internal/node_walk.hpp"
#include "text/internal/regexp_engine.hpp"
#include "zk_regexp.h"

// The walk's node dispatch as compares, not a table: the programs of
// file-name patterns are a few nodes long, and one indirect jump per node
// mispredicts more than their well-predicted compares (GCC; clang decides
// by itself).
#if defined(__GNUC__) && !defined(__clang__)
#define HESTREL_COMPARE_DISPATCH __attribute__((optimize("no-jump-tables")))
#else
#define HESTREL_COMPARE_DISPATCH
#endif

namespace hestrel::text::regexp {
namespace {

// A repetition of a simple chain that failed from its start to the end of
// its run: entered again inside that run by a later attempt, it only has
// fewer of the same positions to try.
struct FailedRun {
  const unsigned char *node = nullptr;
  const char *from = nullptr;
  const char *to = nullptr;
};

// Repetitions a chain may hold and still be answered here: each later one
// is tried inside the rest after the one before it (ns a path name with one
// repetition answered here, and three, two runs each: ^[^/]+/[^/]+/ 131
// and 120, 78 and 83; /[a-z]+[_-][0-9][0-9]*[^/]*$ 185 and 177, 112 and
// 115).
constexpr int chain_repetitions = 3;
// Runs counted and rests tried for a repetition that stands inside the
// rest after another, for one whole search: past them the search takes
// over, so a chain of repetitions costs time in proportion to the subject
// however they nest, and little more than a file name needs (^.*[a-z]*x$
// on 1880 characters: 1.15 ms with runs not counted, 31 us with 256 a
// search, 4 us with 32; the C library 6 us).
constexpr unsigned inner_tries = 32;

// A repetition followed by a literal: the successor is tried only where the
// literal's first character stands, from the longest repetition down; "."
// runs to the NUL, so the last such character is the first candidate.
template <typename Tail>
inline __attribute__((always_inline)) int repetition_before_literal(const unsigned char *node, const char *at,
                                                                    const char **run_to, Tail tail) {
  const unsigned char *operand = node_operand(node);
  const unsigned char *next = node_next(node);
  const char c = *node_text(next);
  const char *low = at + (node_op(node) == RX_PLUS ? 1 : 0);
  const char *cursor;
  if (node_op(operand) == RX_ANY) {
    if (*at == '\0' && low != at) return 0;
    cursor = std::strrchr(at, c);
  } else {
    *run_to = run_end(node, at);
    if (*run_to < low) return 0;
    cursor = static_cast<const char *>(memrchr(low, c, static_cast<std::size_t>(*run_to - low) + 1));
  }
  for (; cursor && cursor >= low;
       cursor = static_cast<const char *>(memrchr(low, c, static_cast<std::size_t>(cursor - low)))) {
    const int found = tail(cursor);
    if (found != 0) return found;
  }
  return 0;
}

// Any other repetition: counted once, then given back one at a time.
template <typename Tail>
inline __attribute__((always_inline)) int repetition_counted(const unsigned char *node, const char *at,
                                                             const char **run_to, Tail tail) {
  const unsigned char *next = node_next(node);
  const std::size_t least = node_op(node) == RX_PLUS ? 1 : 0;
  *run_to = run_end(node, at);
  std::size_t count = static_cast<std::size_t>(*run_to - at);
  if (count < least) return 0;
  // The characters the successor may begin with, made once a count is
  // given back: a count that leaves another under the cursor needs no try
  // (^[A-Za-z]+[-_]?[0-9]+ on path names, ns a name with only a following
  // literal's character tested, and with the table, two runs each: 96 and
  // 97, 74 and 74; 1039 and 871 million instructions for the benchmark's
  // run; on shapes whose repetitions give back little, the same
  // instructions within 0.2 %).
  ByteTable follow{{0, 0, 0, 0}};
  int known = -1;  // -1 not made yet, 0 not known, 1 made
  for (;; --count) {
    bool worth = may_follow(next, at + count);
    if (worth && known == 1) worth = follow.has(static_cast<unsigned char>(at[count]));
    if (worth) {
      const int found = tail(at + count);
      if (found != 0) return found;
    }
    if (count == least) return 0;
    if (known < 0) known = next && add_first_chars(next, follow) ? 1 : 0;
  }
}

template <int levels>
int simple_chain(const char *regbol, const unsigned char *node, const char *at, const char **end, FailedRun *failed,
                 unsigned *tries);

// The repetition at node with a simple operand, and a rest of simple nodes
// with fewer than levels repetitions, matched from at; with failed, a
// failure is kept there for later attempts.
template <int levels>
inline __attribute__((always_inline)) int simple_repetition(const char *regbol, const unsigned char *node,
                                                            const char *at, const char **end, FailedRun *failed,
                                                            unsigned *tries) {
  if (node_offset(node) == 0 || !is_simple(node_op(node_operand(node)))) return -1;
  if (failed && failed->node == node && failed->from < at && at <= failed->to) return 0;
  if constexpr (levels < chain_repetitions) {
    // Counting the run is a try too: it may find no count worth a rest.
    if (*tries == 0) return -1;
    --*tries;
  }
  const unsigned char *next = node_next(node);
  auto tail = [&](const char *from) -> int {
    if constexpr (levels < chain_repetitions) {
      if (*tries == 0) return -1;
      --*tries;
    }
    return simple_chain<levels - 1>(regbol, next, from, end, nullptr, tries);
  };
  const char *run_to = nullptr;  // known once counted
  const int found = node_op(next) == RX_LITERAL ? repetition_before_literal(node, at, &run_to, tail)
                                                : repetition_counted(node, at, &run_to, tail);
  if (found == 0 && failed) {
    failed->node = node;
    failed->from = at;
    failed->to = run_to ? run_to : at + std::strlen(at);
  }
  return found;
}

// An optional simple node, x?, as the compiler lays it: a choice of x,
// which leads to an empty node, and of that empty node itself, after which
// the rest goes on. Gives x and the rest.
inline bool optional_simple(const unsigned char *choice, const unsigned char **operand, const unsigned char **rest) {
  const unsigned char *x = node_operand(choice);
  const unsigned char op = node_op(x);
  if (!is_simple(op) || (op == RX_LITERAL && node_text(x)[1] != '\0')) return false;
  const unsigned char *empty = node_next(x);
  const unsigned char *second = node_next(choice);
  if (!empty || node_op(empty) != RX_EMPTY || node_next(second) != empty || node_operand(second) != empty) return false;
  *operand = x;
  *rest = node_next(empty);
  return *rest != nullptr;
}

// Whether the simple node x matches the character at at.
inline bool matches_simple(const unsigned char *x, const char *at) {
  switch (node_op(x)) {
    case RX_ANY:
      return *at != '\0';
    case RX_LITERAL:
      return *at == *node_text(x);
    case RX_ANY_OF:
      return in_set_node(x, *at);
    default:
      return *at != '\0' && !in_set_node(x, *at);
  }
}

// An optional simple node at at: with it, then without, each followed by
// the rest, as the search tries its two alternatives (ns a path name with
// the search for it, and so, two runs each: ^[A-Za-z]+[-_]?[0-9]+ 151 and
// 154, 106 and 100).
template <int levels>
inline __attribute__((always_inline)) int simple_optional(const char *regbol, const unsigned char *x,
                                                          const unsigned char *rest, const char *at, const char **end,
                                                          unsigned *tries) {
  auto tail = [&](const char *from) -> int {
    if constexpr (levels < chain_repetitions) {
      if (*tries == 0) return -1;
      --*tries;
    }
    return simple_chain<levels - 1>(regbol, rest, from, end, nullptr, tries);
  };
  if (matches_simple(x, at)) {
    const int found = tail(at + 1);
    if (found != 0) return found;
  }
  return tail(at);
}

// simple_tail, and with levels above 0 also up to that many repetitions or
// optional simple nodes, each with the rest after it tried as the search
// would.
template <int levels>
inline __attribute__((always_inline)) int simple_chain(const char *regbol, const unsigned char *node, const char *at,
                                                       const char **end, FailedRun *failed, unsigned *tries) {
  SubjectCursor cursor{regbol, at};
  const Stopped stopped = walk_chain(node, cursor);
  switch (stopped.why) {
    case Stop::matched:
      *end = cursor.at;
      return 1;
    case Stop::mismatch:
      return 0;
    case Stop::repetition:
      if constexpr (levels > 0) return simple_repetition<levels>(regbol, stopped.node, cursor.at, end, failed, tries);
      return -1;
    case Stop::choice:
      if constexpr (levels > 0) {
        const unsigned char *x, *rest;
        if (optional_simple(stopped.node, &x, &rest))
          return simple_optional<levels>(regbol, x, rest, cursor.at, end, tries);
      }
      return -1;
    default:
      return -1;
  }
}

// The width of a chain as the walk measures it: what each node would
// consume, up to the first test of the end of the subject.
struct WidthCursor {
  std::size_t width = 0;
  bool at_end = false;

  bool line_start() { return true; }
  // The walk stops here: what follows must be the end of the program.
  bool line_end() {
    at_end = true;
    return false;
  }
  bool any() { return add(1); }
  bool any_of(const unsigned char *) { return add(1); }
  bool any_but(const unsigned char *) { return add(1); }
  bool literal(const char *text) { return add(std::strlen(text)); }
  bool add(std::size_t n) {
    width += n;
    return true;
  }
};

constexpr std::size_t no_fixed_width = static_cast<std::size_t>(-1);

// The starts of a search that needs no set of first characters.
constexpr FirstChars every_position{{1}, false, true, false};

// The width of a program that is one chain of simple nodes of fixed width
// ending with RX_LINE_END before RX_END, or no_fixed_width.
std::size_t fixed_width_to_end(const unsigned char *program) {
  WidthCursor cursor;
  const Stopped stopped = walk_chain(program, cursor);
  if (stopped.why != Stop::mismatch || !cursor.at_end) return no_fixed_width;
  const unsigned char *next = node_next(stopped.node);
  return next && node_op(next) == RX_END ? cursor.width : no_fixed_width;
}

// Twenty pointers in wide stores: a string instruction, which a plain loop
// compiles to, costs more to start than all the stores together.
void clear_match(zk_regexp *expression) {
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < ZK_NSUBEXP; i += 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(expression->match_start + i), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(expression->match_end + i), zero);
  }
#else
  for (int i = 0; i < ZK_NSUBEXP; ++i) {
    expression->match_start[i] = nullptr;
    expression->match_end[i] = nullptr;
  }
#endif
}

bool match_cleared(const zk_regexp *expression) {
  std::uintptr_t any = 0;
  for (int i = 0; i < ZK_NSUBEXP; ++i)
    any |= reinterpret_cast<std::uintptr_t>(expression->match_start[i]) |
           reinterpret_cast<std::uintptr_t>(expression->match_end[i]);
  return any == 0;
}

// A successful attempt that needed no walk: the match, and no group.
int simple_match(zk_regexp *expression, const char *start, const char *end) {
  expression->match_start[0] = const_cast<char *>(start);
  expression->match_end[0] = const_cast<char *>(end);
  return 1;
}

// An unanchored search for a program of fixed width that ends at the NUL:
// a match can only start that width before the NUL, and every other
// attempt fails without a word, so only that one is made. The match fields
// are cleared when the full search would have made any attempt.
int search_fixed_width(zk_regexp *expression, const char *subject, std::size_t width) {
  const unsigned char *program = expression->program + 1;
  std::size_t length = std::strlen(subject);
  const char *start = length >= width ? subject + (length - width) : nullptr;
  const char first = expression->first_char;
  if (first != '\0' && (!start || *start != first)) {
    if (!match_cleared(expression) && std::strchr(subject, first)) clear_match(expression);
    return 0;
  }
  clear_match(expression);
  const char *end = nullptr;
  unsigned tries = inner_tries;
  if (start && simple_chain<chain_repetitions>(subject, program, start, &end, nullptr, &tries) == 1)
    return simple_match(expression, start, end);
  return 0;
}

// Whether the subject holds the literal every match contains (true when
// the expression has none).
bool has_required(const zk_regexp *expression, const char *subject) {
  if (!expression->required) return true;
  const std::size_t length = static_cast<std::size_t>(expression->required_len);
  for (const char *scan = subject; (scan = std::strchr(scan, expression->required[0])) != nullptr; ++scan)
    if (std::strncmp(scan, expression->required, length) == 0) return true;
  return false;
}

// Whether the subject holds the literal every match of the program holds
// (true when there is none). Asked where the search would otherwise try
// many positions or walk with choices: file-name filters mostly meet names
// that lack their extension (instructions a file name without the check,
// and with it: (^|/)tmp/ 1345 and 486, [0-9][0-9][0-9][0-9]\.fits 1625 and
// 673, ^([a-z]+/)*[a-z]+_[0-9]+\.txt$ 3959 and 774; in time 161 ns and
// 41 ns, 126 ns and 65 ns, 265 ns and 59 ns).
bool has_mandatory(const unsigned char *program, const char *subject) {
  const char *literal = mandatory_literal(program);
  return !literal || std::strstr(subject, literal) != nullptr;
}

// The attempts of an unanchored search from the first position on: only
// those that hold first when it is not the NUL, else those starts leaves.
// Without first, every position would be tried, so the match fields are
// cleared even when starts leaves none.
int search_positions(zk_regexp *expression, const char *subject, const FirstChars &starts, const char **resume) {
  const unsigned char *program = expression->program + 1;
  const char first = expression->first_char;
  const char *scan = first != '\0' ? std::strchr(subject, first) : starts.next(subject, subject);
  if (!scan && first != '\0') return 0;
  clear_match(expression);
  if (!scan) return 0;
  FailedRun failed;
  unsigned tries = inner_tries;
  const char *end = nullptr;
  for (;;) {
    int found = simple_chain<chain_repetitions>(subject, program, scan, &end, &failed, &tries);
    if (found == 1) return simple_match(expression, scan, end);
    if (found < 0) found = choice_attempt(expression, subject, scan);
    if (found == 1) return 1;
    if (found < 0) {
      *resume = scan;
      return -1;
    }
    if (first != '\0') {
      scan = std::strchr(scan + 1, first);
    } else {
      if (*scan == '\0') return 0;
      scan = starts.next(subject, scan + 1);
    }
    if (!scan) return 0;
  }
}

// The attempts from start on that the walk-free paths left, the
// automaton asked first whether the subject holds a match at all: most
// names a filter meets do not, and it tells so without a search (ns a path
// name without it, and with it: ^[A-Za-z]+[-_]?[0-9]+ 243 and 134,
// ^([a-z]+/)?([a-z0-9]+/)?[A-Za-z]+(_[0-9]+)?(_[a-z0-9]+)?\.[a-z]+$ 2173
// and 218, (data|raw|obs)/.*[0-9][0-9][0-9] 189 and 152; where half the
// names match, ^[^/]+/[^/]+/ 155 and 164). The literal every match holds
// is looked for before: where a filter names one, a scan for it turns most
// names away sooner than the automaton's walk (ns a path name with the
// automaton first, and the literal: ^([a-z]+/)*[a-z]+_[0-9]+\.txt$ 101 and
// 60, ^([a-z0-9]+/)*IMG_[0-9]+(_[a-z0-9]+)?\.jpg$ 121 and 52).
int decided_search(zk_regexp *expression, const char *subject, const char *start, const FirstChars &starts,
                   bool mandatory_checked) {
  if (!mandatory_checked && !has_mandatory(expression->program + 1, subject)) return 0;
  if (match_verdict(expression, subject) == MatchVerdict::no_match) return 0;
  return backtracking_search(expression, subject, start, starts, max_backtracking_memory);
}

}  // namespace

HESTREL_COMPARE_DISPATCH int simple_tail(const char *regbol, const unsigned char *node, const char *at,
                                         const char **end) {
  return simple_chain<0>(regbol, node, at, end, nullptr, nullptr);
}

HESTREL_COMPARE_DISPATCH int search(zk_regexp *expression, const char *subject) {
  if (!has_required(expression, subject)) return 0;
  const unsigned char *program = expression->program + 1;
  if (expression->anchored) {
    clear_match(expression);
    const char *end = nullptr;
    unsigned tries = inner_tries;
    int found = simple_chain<chain_repetitions>(subject, program, subject, &end, nullptr, &tries);
    if (found == 1) return simple_match(expression, subject, end);
    if (found < 0) found = choice_attempt(expression, subject, subject);
    if (found >= 0) return found;
    return decided_search(expression, subject, subject, every_position, false);
  }
  const std::size_t width = fixed_width_to_end(program);
  if (width != no_fixed_width) return search_fixed_width(expression, subject, width);
  if (expression->first_char == '\0') {
    // Every position would be tried: the fields are cleared all the same.
    clear_match(expression);
    if (!has_mandatory(program, subject)) return 0;
  }
  // Made only where it is used: a copy costs more than a short name's search.
  FirstChars computed;
  const FirstChars *starts = &every_position;
  if (expression->first_char == '\0') {
    first_chars(program, computed);
    starts = &computed;
  }
  const char *resume = nullptr;
  const int found = search_positions(expression, subject, *starts, &resume);
  if (found >= 0) return found;
  return decided_search(expression, subject, resume, *starts, expression->first_char == '\0');
}

}  // namespace hestrel::text::regexp
