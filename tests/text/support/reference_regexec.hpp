// The reference matcher of the differential tests and of the regex fuzzer: the
// expression dialect read from the pattern text itself and matched by a plain
// recursive backtracker, so that it shares no code with the library's engine.
#ifndef HESTREL_TESTS_TEXT_REFERENCE_REGEXEC_HPP
#define HESTREL_TESTS_TEXT_REFERENCE_REGEXEC_HPP

#include <string>

namespace regex_test {

// Entry 0 is the whole match, entries 1 to 9 the groups.
constexpr int reference_entries = 10;

struct ReferenceResult {
  enum Outcome { no_match, match, bad_pattern, undecided };
  Outcome outcome = no_match;
  std::string error;                   // bad_pattern: the compiler's message for it
  long start[reference_entries] = {};  // match: offsets into the subject, -1 for
  long end[reference_entries] = {};    // a group that took no part
};

// Whether and where pattern matches subject: the leftmost position that
// matches, and there the first alternative and the longest repetition that
// lead to a whole match; a group keeps the bounds of its last pass. Gives up
// with undecided after `budget` steps, or when the search runs deeper than a
// small stack allows.
ReferenceResult reference_match(const std::string &pattern, const char *subject, long budget = 20'000'000);

// Whether a search of subject tries any position at all, as the compiler's
// hints decide it for a pattern that compiles: with a literal every match
// holds (when the pattern is one branch that begins with a piece under "*"
// or "?": the longest run of plain characters on it, the later of two of
// one length), a subject without it is turned away; an anchored pattern is
// tried at the start; one that begins with a plain character only where
// the subject holds it; any other at every position. A search that tries
// none leaves the match fields as they were; one that tries any and finds
// no match leaves them all NULL.
bool reference_tries_a_position(const std::string &pattern, const char *subject);

}  // namespace regex_test

#endif
