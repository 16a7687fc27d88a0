// The automaton that tells whether a subject holds a match: a state is the
// sorted set of instructions that wait for a character (or for the end of
// the subject, or that end the program) after a prefix, with every start
// position's ways in it; its step on a byte is made once and kept.
#include "text/internal/match_dfa.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/internal/thread_program.hpp"

namespace hestrel::text::regexp {
namespace {

constexpr std::size_t byte_values = 256;
constexpr std::uintptr_t matching_bit = 1;  // steps are aligned: the low bit is free
constexpr std::int32_t no_step = -1;        // a step not made yet
constexpr std::int32_t full = -2;           // the states outgrew their memory
// Nodes followed along the chain from the first before a program is
// compared a byte at a time: the alternatives of the whole expression.
constexpr unsigned max_chain_nodes = 16;

struct DfaState {
  std::vector<std::uint32_t> waiting;  // sorted instructions
  // Per byte, the step to the next state: its steps' address, with
  // matching_bit when it holds the end of the program; 0 before it is made.
  // After them, the state's own number.
  std::unique_ptr<std::uintptr_t[]> steps;
  bool matches;             // an instruction that ends the program
  std::int8_t end_accepts;  // at the NUL after the first position: -1 not known yet
};

class MatchDfa {
 public:
  // Whether the states are those of expression's program as it is now: a
  // block freed and made again at the same place holds another program,
  // which may be shorter, so no byte is read that the program's own walk
  // would not show to be inside it. The headers of the chain from the
  // first node are compared one at a time, each naming where the next node
  // lies; once that chain meets the end node that closes the copy, the
  // block holds as many bytes as the copy, which are then compared at once
  // (ns a path name with every byte compared one at a time, and so, median
  // of three runs each:
  // ^([a-z]+/)?([a-z0-9]+/)?[A-Za-z]+(_[0-9]+)?(_[a-z0-9]+)?\.[a-z]+$ 311
  // and 215, (_final|_raw|_v[0-9])\.(fits|dat|txt)$ 144 and 125; 1752 and
  // 1244, 1020 and 959 million instructions for the benchmark's run).
  // Anything else is compared a byte at a time up to the first that
  // differs.
  bool holds(const zk_regexp *expression) const {
    if (expression_ != expression) return false;
    const unsigned char *copy = program_copy_.data();
    const unsigned char *program = expression->program;
    const std::size_t size = program_copy_.size();
    std::size_t at = 1;  // after the magic byte
    for (unsigned nodes = 0; nodes < max_chain_nodes && at + node_header_size <= size; ++nodes) {
      for (std::size_t i = at; i < at + node_header_size; ++i)
        if (copy[i] != program[i]) return false;
      if (copy[at] == RX_END) {
        if (at + node_header_size == size) return std::memcmp(copy, program, size) == 0;
        break;
      }
      const unsigned offset = node_offset(copy + at);
      if (offset == 0 || copy[at] == RX_LOOP) break;
      at += offset;
    }
    for (std::size_t i = 0; i < size; ++i)
      if (copy[i] != program[i]) return false;
    return true;
  }
  void load(const zk_regexp *expression);
  MatchVerdict decide(const char *subject);
  // Drops everything known: the next call loads again.
  void forget() {
    expression_ = nullptr;
    program_copy_.clear();
    clear_states();
  }

 private:
  void clear_states();
  void close(bool at_start);
  bool end_accepts(const std::vector<std::uint32_t> &waiting, bool at_start);
  std::int32_t state_for();
  // The step from from on c, made and kept; 0 when the states outgrew
  // their memory, which drops them all.
  std::uintptr_t step(std::int32_t from, unsigned char c);
  bool moves(const ThreadInstruction &in, unsigned char c) const {
    switch (in.op) {
      case ThreadOp::byte:
        return c == in.value;
      case ThreadOp::any:
        return true;
      case ThreadOp::set:
        return program_.sets[in.other].has(c);
      default:
        return false;
    }
  }
  // A new round of follow and close: nothing queued before it is run in
  // it, whichever program queued it (a round may end early, at the first
  // way that reaches the end of the program).
  void start_round() {
    stack_.clear();
    ++generation_;
  }
  void follow(std::uint32_t pc) {
    if (mark_[pc] == generation_) return;
    mark_[pc] = generation_;
    stack_.push_back(pc);
  }

  const zk_regexp *expression_ = nullptr;
  std::vector<unsigned char> program_copy_;
  ThreadProgram program_;
  std::size_t program_bytes_ = 0;
  std::vector<DfaState> states_;
  std::unordered_map<std::string, std::int32_t> index_;
  std::size_t bytes_ = 0;
  std::int32_t initial_ = no_step;
  // 64 bits, so the round count never wraps: a 32-bit one came back to a
  // mark left rounds ago after 2^32 rounds on one expression (a subject of
  // some gigabytes that keeps outgrowing the states' memory), and the round
  // took instructions it had not reached for done.
  std::vector<std::uint64_t> mark_;
  std::uint64_t generation_ = 0;
  std::vector<std::uint32_t> stack_;
  std::vector<std::uint32_t> found_;
};

void MatchDfa::load(const zk_regexp *expression) {
  expression_ = nullptr;
  clear_states();
  if (!read_thread_program(expression->program + 1, program_)) return;
  program_bytes_ =
      program_.code.size() * (sizeof(ThreadInstruction) + 2 * sizeof(std::uint32_t) + sizeof(std::uint64_t)) +
      program_.sets.size() * sizeof(ByteTable) + program_.extent;
  if (program_bytes_ * 2 > max_dfa_memory) return;
  program_copy_.assign(expression->program, expression->program + 1 + program_.extent);
  mark_.assign(program_.code.size(), 0);
  generation_ = 0;
  expression_ = expression;
}

void MatchDfa::clear_states() {
  states_.clear();
  index_.clear();
  bytes_ = program_bytes_;
  initial_ = no_step;
}

// The instructions reached from those on the stack through empty ones,
// into found_, sorted: those that wait for a character, for the end of the
// subject, or end the program.
void MatchDfa::close(bool at_start) {
  found_.clear();
  while (!stack_.empty()) {
    const std::uint32_t pc = stack_.back();
    stack_.pop_back();
    const ThreadInstruction &in = program_.code[pc];
    switch (in.op) {
      case ThreadOp::jump:
      case ThreadOp::save:
        follow(in.next);
        break;
      case ThreadOp::split:
        follow(in.other);
        follow(in.next);
        break;
      case ThreadOp::line_start:
        if (at_start) follow(in.next);
        break;
      default:
        found_.push_back(pc);
        break;
    }
  }
  std::sort(found_.begin(), found_.end());
}

// Whether the waiting instructions reach the end of the program at the NUL.
bool MatchDfa::end_accepts(const std::vector<std::uint32_t> &waiting, bool at_start) {
  start_round();
  for (std::uint32_t pc : waiting)
    if (program_.code[pc].op == ThreadOp::line_end) follow(program_.code[pc].next);
  for (;;) {
    close(at_start);
    bool more = false;
    for (std::uint32_t pc : found_) {
      const ThreadInstruction &in = program_.code[pc];
      if (in.op == ThreadOp::match) return true;
      if (in.op == ThreadOp::line_end && mark_[in.next] != generation_) {
        follow(in.next);
        more = true;
      }
    }
    if (!more) return false;
  }
}

// The state of the instructions in found_, made when new; full when the
// states would pass their memory, which then drops them all.
std::int32_t MatchDfa::state_for() {
  std::string key(reinterpret_cast<const char *>(found_.data()), found_.size() * sizeof(std::uint32_t));
  const auto known = index_.find(key);
  if (known != index_.end()) return known->second;
  // The steps, the instructions twice (in the state and as its key), the
  // state in a vector that may double, the key's place in the index.
  const std::size_t bytes =
      (byte_values + 1) * sizeof(std::uintptr_t) + 2 * key.size() + 2 * sizeof(DfaState) + 4 * heap_block_overhead + 64;
  if (bytes_ + bytes > max_dfa_memory) {
    clear_states();
    return full;
  }
  bytes_ += bytes;
  bool matches = false;
  for (std::uint32_t pc : found_) matches = matches || program_.code[pc].op == ThreadOp::match;
  const auto id = static_cast<std::int32_t>(states_.size());
  std::unique_ptr<std::uintptr_t[]> steps(new std::uintptr_t[byte_values + 1]);
  std::fill(steps.get(), steps.get() + byte_values, std::uintptr_t{0});
  steps[byte_values] = static_cast<std::uintptr_t>(states_.size());
  states_.push_back({found_, std::move(steps), matches, -1});
  index_.emplace(std::move(key), id);
  return id;
}

// The state after from on c: the ways of from that take c, and a new start.
std::uintptr_t MatchDfa::step(std::int32_t from, unsigned char c) {
  start_round();
  for (std::uint32_t pc : states_[static_cast<std::size_t>(from)].waiting) {
    const ThreadInstruction &in = program_.code[pc];
    if (moves(in, c)) follow(in.next);
  }
  follow(program_.start);
  close(false);
  const std::int32_t to = state_for();
  if (to == full) return 0;
  const DfaState &next = states_[static_cast<std::size_t>(to)];
  const std::uintptr_t entry = reinterpret_cast<std::uintptr_t>(next.steps.get()) | (next.matches ? matching_bit : 0);
  states_[static_cast<std::size_t>(from)].steps[c] = entry;
  return entry;
}

MatchVerdict MatchDfa::decide(const char *subject) {
  if (initial_ == no_step) {
    start_round();
    follow(program_.start);
    close(true);
    initial_ = state_for();
    if (initial_ == full) return MatchVerdict::unknown;
  }
  if (states_[static_cast<std::size_t>(initial_)].matches) return MatchVerdict::match;
  // One load a byte: the step names the next state's steps and whether it
  // matches (ns a path name with the state looked up at each byte, and so,
  // two runs each on a busy machine: ^[A-Za-z]+[-_]?[0-9]+ 177 and 181, 139
  // and 146; /[a-z]+[_-][0-9][0-9]*[^/]*$ 262 and 224, 216 and 193).
  const std::uintptr_t *steps = states_[static_cast<std::size_t>(initial_)].steps.get();
  const auto *at = reinterpret_cast<const unsigned char *>(subject);
  for (; *at != 0; ++at) {
    std::uintptr_t next = steps[*at];
    if (next == 0 && (next = step(static_cast<std::int32_t>(steps[byte_values]), *at)) == 0)
      return MatchVerdict::unknown;
    if (next & matching_bit) return MatchVerdict::match;
    steps = reinterpret_cast<const std::uintptr_t *>(next);
  }
  DfaState &last = states_[static_cast<std::size_t>(steps[byte_values])];
  if (last.matches) return MatchVerdict::match;
  if (at == reinterpret_cast<const unsigned char *>(subject))
    return end_accepts(last.waiting, true) ? MatchVerdict::match : MatchVerdict::no_match;
  if (last.end_accepts < 0) last.end_accepts = end_accepts(last.waiting, false) ? 1 : 0;
  return last.end_accepts ? MatchVerdict::match : MatchVerdict::no_match;
}

// One automaton a thread, for the expression it matched last, made on the
// thread's first use and released when the thread ends. A key, not a
// thread_local object: registering such an object's destructor aborts the
// process when the heap is full. The key and its destructor live as long as
// the process: the library is linked to stay loaded once loaded (-z
// nodelete), so a thread that ends after the host's dlclose still finds the
// destructor, and loading again makes no second key.
struct DfaKey {
  pthread_key_t key;
  bool made;
};

MatchDfa *thread_dfa() {
  static const DfaKey dfa_key = [] {
    DfaKey k{};
    k.made = pthread_key_create(&k.key, [](void *dfa) { delete static_cast<MatchDfa *>(dfa); }) == 0;
    return k;
  }();
  if (!dfa_key.made) return nullptr;
  auto *dfa = static_cast<MatchDfa *>(pthread_getspecific(dfa_key.key));
  if (dfa) return dfa;
  dfa = new (std::nothrow) MatchDfa;
  if (dfa && pthread_setspecific(dfa_key.key, dfa) != 0) {
    delete dfa;
    dfa = nullptr;
  }
  return dfa;
}

}  // namespace

MatchVerdict match_verdict(const zk_regexp *expression, const char *subject) {
  MatchDfa *dfa = thread_dfa();
  if (!dfa) return MatchVerdict::unknown;
  try {
    if (!dfa->holds(expression)) {
      dfa->load(expression);
      if (!dfa->holds(expression)) return MatchVerdict::unknown;
    }
    return dfa->decide(subject);
  } catch (const std::bad_alloc &) {
    // States half made are dropped; the search decides.
    dfa->forget();
    return MatchVerdict::unknown;
  }
}

}  // namespace hestrel::text::regexp
