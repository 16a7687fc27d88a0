// Whether a subject holds a match at all, told by an automaton built from
// the program while subjects are read: a state for each set of ways
// through the program that a prefix of a subject leaves, and its step on
// each byte made the first time a subject takes it. States are kept from
// one call to the next for the expression last matched on the thread, so a
// filter run over many names builds them once.
#ifndef HESTREL_TEXT_MATCH_DFA_HPP
#define HESTREL_TEXT_MATCH_DFA_HPP

#include <cstddef>

#include "regexp_engine.hpp"
#include "zk_regexp.h"

namespace hestrel::text::regexp {

// What the states may take of the heap at most, inside the search's one
// budget; past it they are all dropped and built again.
constexpr std::size_t max_dfa_memory = std::size_t{2} << 20;
// What the budget leaves the backtracking search and, past it, the thread
// lists: its choice points reach their bound at this many bytes.
constexpr std::size_t max_backtracking_memory = max_search_memory - max_dfa_memory;

enum class MatchVerdict : unsigned char {
  no_match,  // no attempt anywhere in the subject can match
  match,     // an attempt somewhere matches
  unknown    // the automaton cannot tell (a program the compiler does not
             // make, states that outgrow their memory, a heap without room
             // for them): the search decides
};

__attribute__((visibility("hidden"))) MatchVerdict match_verdict(const zk_regexp *expression, const char *subject);

// True only when the automaton tells that the subject holds no match.
inline bool has_no_match(const zk_regexp *expression, const char *subject) {
  return match_verdict(expression, subject) == MatchVerdict::no_match;
}

}  // namespace hestrel::text::regexp

#endif
