// The search by thread lists: at each position, the threads in the order
// the backtracking search would try them; a thread that reaches an
// instruction an earlier one reached at the same position is dropped, for
// from there it can only do what the earlier one does, and the earlier one
// is tried first.
#include "text/internal/thread_list.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "text/internal/regexp_engine.hpp"
#include "text/internal/thread_program.hpp"

namespace hestrel::text::regexp {
namespace {

// The threads at one position: the instructions reached, in order, each
// once (a sparse set), and the slots of each.
class ThreadSet {
 public:
  void allocate(std::size_t instructions, std::size_t slots) {
    dense_.resize(instructions);
    sparse_.resize(instructions);
    slots_.resize(instructions * slots);
    slot_count_ = slots;
  }
  void clear() { count_ = 0; }
  std::size_t size() const { return count_; }
  std::uint32_t at(std::size_t i) const { return dense_[i]; }
  const char **slots(std::size_t i) { return slots_.data() + i * slot_count_; }
  // Adds pc unless it is there: its index, or -1 when it was.
  long insert(std::uint32_t pc) {
    const std::uint32_t i = sparse_[pc];
    if (i < count_ && dense_[i] == pc) return -1;
    sparse_[pc] = static_cast<std::uint32_t>(count_);
    dense_[count_] = pc;
    return static_cast<long>(count_++);
  }

 private:
  std::vector<std::uint32_t> dense_;
  std::vector<std::uint32_t> sparse_;
  std::vector<const char *> slots_;
  std::size_t slot_count_ = 0;
  std::size_t count_ = 0;
};

// Work left while following a thread through the empty instructions: a
// lower-priority way still to follow, or a slot to put back.
struct Pending {
  std::uint32_t pc;  // the way's instruction, or the slot
  bool restore;
  const char *value;
};

class ThreadSearch {
 public:
  ThreadSearch(const ThreadProgram &program, const char *bol) : program_(program), bol_(bol) {}

  void allocate() {
    const std::size_t n = program_.code.size();
    now_.allocate(n, program_.slot_count);
    next_.allocate(n, program_.slot_count);
    // Each instruction is followed once an add, and each save put back once.
    pending_.resize(n + max_thread_slots + 1);
  }
  bool run(const char *start, bool anchored);
  const char *const *found() const { return found_; }

 private:
  void add(ThreadSet &set, std::uint32_t pc, const char *at, const char **slots);
  bool step(const char *at);

  const ThreadProgram &program_;
  const char *bol_;
  ThreadSet now_, next_;
  std::vector<Pending> pending_;
  const char *found_[max_thread_slots] = {};
  bool matched_ = false;
};

// Follows a thread from pc through every empty instruction, ways of higher
// priority first, and adds the threads that wait for a character or have
// reached the end, with their slots. slots is changed on the way and put
// back as it was. The work left is kept on a stack in place, never grown
// ([ab]? a hundred times then c[^ab], on 400 KB: 1753 ms with a vector
// grown as needed, 1498 ms so).
void ThreadSearch::add(ThreadSet &set, std::uint32_t pc, const char *at, const char **slots) {
  Pending *const bottom = pending_.data();
  Pending *top = bottom;
  *top++ = {pc, false, nullptr};
  while (top != bottom) {
    const Pending work = *--top;
    if (work.restore) {
      slots[work.pc] = work.value;
      continue;
    }
    for (pc = work.pc;;) {
      const long index = set.insert(pc);
      if (index < 0) break;
      const ThreadInstruction &in = program_.code[pc];
      if (in.op == ThreadOp::jump) {
        pc = in.next;
      } else if (in.op == ThreadOp::split) {
        *top++ = {in.other, false, nullptr};
        pc = in.next;
      } else if (in.op == ThreadOp::save) {
        *top++ = {in.value, true, slots[in.value]};
        slots[in.value] = at;
        pc = in.next;
      } else if (in.op == ThreadOp::line_start) {
        if (at != bol_) break;
        pc = in.next;
      } else if (in.op == ThreadOp::line_end) {
        if (*at != '\0') break;
        pc = in.next;
      } else {
        std::memcpy(set.slots(static_cast<std::size_t>(index)), slots, program_.slot_count * sizeof *slots);
        break;
      }
    }
  }
}

// Moves the threads at at one character on; a thread that reached the end
// is the match of highest priority so far, and every thread after it is
// dropped.
bool ThreadSearch::step(const char *at) {
  const auto c = static_cast<unsigned char>(*at);
  next_.clear();
  for (std::size_t i = 0; i < now_.size(); ++i) {
    const ThreadInstruction &in = program_.code[now_.at(i)];
    bool moves;
    switch (in.op) {
      case ThreadOp::byte:
        moves = c == in.value && c != 0;
        break;
      case ThreadOp::any:
        moves = c != 0;
        break;
      case ThreadOp::set:
        moves = program_.sets[in.other].has(c);
        break;
      case ThreadOp::match:
        std::memcpy(found_, now_.slots(i), program_.slot_count * sizeof found_[0]);
        found_[1] = at;
        matched_ = true;
        return true;
      default:
        moves = false;  // an empty instruction passed on the way
        break;
    }
    if (moves) add(next_, in.next, at + 1, now_.slots(i));
  }
  return false;
}

bool ThreadSearch::run(const char *start, bool anchored) {
  const char *seed[max_thread_slots] = {};
  now_.clear();
  for (const char *at = start;; ++at) {
    if (!matched_ && (!anchored || at == start)) {
      seed[0] = at;
      add(now_, program_.start, at, seed);
    }
    step(at);
    if (*at == '\0') break;
    std::swap(now_, next_);
    if (now_.size() == 0 && (matched_ || anchored)) break;
  }
  return matched_;
}

// The lists, the program and the table of node places its reading took,
// in bytes, each block with what the heap adds to it.
std::size_t memory_of(const ThreadProgram &program) {
  const std::size_t n = program.code.size();
  const std::size_t per_list =
      n * (2 * sizeof(std::uint32_t) + program.slot_count * sizeof(const char *)) + 3 * heap_block_overhead;
  const std::size_t reading = max_program_size * sizeof(std::uint32_t) + heap_block_overhead;
  return 2 * per_list + reading + (n + max_thread_slots) * sizeof(Pending) +
         program.code.capacity() * sizeof(ThreadInstruction) + program.sets.capacity() * sizeof(ByteTable) +
         3 * heap_block_overhead;
}

void clear_fields(zk_regexp *expression) {
  for (int i = 0; i < ZK_NSUBEXP; ++i) expression->match_start[i] = expression->match_end[i] = nullptr;
}

}  // namespace

ThreadAnswer thread_list_search(zk_regexp *expression, const char *subject, const char *start, std::size_t memory) {
  ThreadProgram program;
  if (!read_thread_program(expression->program + 1, program) || memory_of(program) > memory)
    return ThreadAnswer::not_run;
  ThreadSearch search(program, subject);
  search.allocate();
  clear_fields(expression);
  if (!search.run(start, expression->anchored != 0)) return ThreadAnswer::no_match;
  const char *const *found = search.found();
  for (std::size_t n = 0; 2 * n < program.slot_count; ++n) {
    expression->match_start[n] = const_cast<char *>(found[2 * n]);
    expression->match_end[n] = const_cast<char *>(found[2 * n + 1]);
  }
  return ThreadAnswer::matched;
}

}  // namespace hestrel::text::regexp
