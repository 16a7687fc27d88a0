// The matcher's search without a choice stack: every way through the
// program advanced together over the subject, one list of threads a
// position, so memory follows the program, never the subject.
#ifndef HESTREL_TEXT_THREAD_LIST_HPP
#define HESTREL_TEXT_THREAD_LIST_HPP

#include <cstddef>

#include "zk_regexp.h"

namespace hestrel::text::regexp {

// What a search by thread lists gave.
enum class ThreadAnswer : unsigned char {
  matched,   // the match fields hold the match
  no_match,  // no attempt from start on matches
  not_run,   // the program is not one the compiler makes, or its lists
             // would take more than the memory given
};

// The search from start on (start alone when the expression is anchored):
// threads in the order the backtracking search tries their ways, a later
// start after every earlier one, so the first thread to reach the end holds
// the match and the group bounds that search would find (the last
// iteration's bounds, a group not taken NULL). Takes time in proportion to
// the program times the subject, and at most memory bytes of the heap;
// clears the match fields when it runs. Throws std::bad_alloc when the heap
// has no room for the lists.
__attribute__((visibility("hidden"))) ThreadAnswer thread_list_search(zk_regexp *expression, const char *subject,
                                                                      const char *start, std::size_t memory);

}  // namespace hestrel::text::regexp

#endif
