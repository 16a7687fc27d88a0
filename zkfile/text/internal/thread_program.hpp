// The node program read once more as a list of small instructions for the
// search by thread lists: a literal a byte at a time, a repetition as a
// choice and a step back, a choice of several as a chain of two-way choices.
#ifndef HESTREL_TEXT_THREAD_PROGRAM_HPP
#define HESTREL_TEXT_THREAD_PROGRAM_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "node_walk.hpp"

namespace hestrel::text::regexp {

enum class ThreadOp : std::uint8_t {
  match,       // the program ran to its end
  byte,        // one character equal to value
  set,         // one character in sets[other]
  any,         // any one character
  line_start,  // empty, at the start of the subject
  line_end,    // empty, at the NUL
  split,       // on at next, and at other with lower priority
  jump,        // on at next
  save,        // the position into slot value, then on at next
};

struct ThreadInstruction {
  ThreadOp op;
  std::uint8_t value;
  std::uint32_t next;
  std::uint32_t other;
};

// Slot 0 holds where a thread's match starts; group n has slots 2n and
// 2n + 1 for its start and end, as match_start[n] and match_end[n].
constexpr std::size_t max_thread_slots = 2 * ZK_NSUBEXP;

struct ThreadProgram {
  std::vector<ThreadInstruction> code;
  std::vector<ByteTable> sets;
  std::uint32_t start = 0;     // where the program begins
  std::size_t slot_count = 2;  // slots in use: 2 + 2 for each group up to the highest
  std::size_t extent = 0;      // the program bytes its nodes span, from the first
};

// Reads the node program that begins at program (the node after the magic
// byte) into out: false when a node is not one the compiler makes (an
// unknown opcode, a successor missing where the walk goes on, a repetition
// of a node that is not simple, a node beyond the largest program), in
// which case the program is left to the backtracking search and its
// reports. May throw std::bad_alloc.
__attribute__((visibility("hidden"))) bool read_thread_program(const unsigned char *program, ThreadProgram &out);

}  // namespace hestrel::text::regexp

#endif
