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

// True only when no attempt anywhere in the subject can match (the search
// then answers 0 without one); false when a match exists, or when the
// automaton cannot tell (a program the compiler does not make, states that
// outgrow their memory, a heap without room for them), so the search
// decides.
__attribute__((visibility("hidden"))) bool has_no_match(const zk_regexp *expression, const char *subject);

}  // namespace hestrel::text::regexp

#endif
