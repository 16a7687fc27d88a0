// The node program as instructions for the thread lists: each node reached
// from the start read once, in a loop over the nodes still to read, its
// successors named by their place in the program until every node has its
// first instruction.
#include "text/internal/thread_program.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/internal/node_walk.hpp"
#include "text/internal/regexp_engine.hpp"

namespace hestrel::text::regexp {
namespace {

// A reference to a node not yet read: its place in the program, marked.
constexpr std::uint32_t node_reference = std::uint32_t{1} << 31;
constexpr std::uint32_t not_seen = ~std::uint32_t{0};
constexpr std::uint32_t waiting = not_seen - 1;

class ProgramReader {
 public:
  ProgramReader(const unsigned char *program, ThreadProgram &out)
      : program_(program), out_(out), first_(max_program_size, not_seen) {}

  bool run() {
    std::uint32_t start = 0;
    if (!refer(program_, start)) return false;
    while (!pending_.empty()) {
      const unsigned char *node = pending_.back();
      pending_.pop_back();
      first_[static_cast<std::size_t>(node - program_)] = static_cast<std::uint32_t>(out_.code.size());
      if (!read(node)) return false;
    }
    for (ThreadInstruction &in : out_.code) {
      resolve(in.next);
      if (in.op == ThreadOp::split) resolve(in.other);
    }
    resolve(start);
    out_.start = start;
    return true;
  }

 private:
  // The reference to node in to, the node queued for reading when new;
  // false for a missing node or one beyond the largest program.
  bool refer(const unsigned char *node, std::uint32_t &to) {
    if (!node || node < program_ || static_cast<std::size_t>(node - program_) >= max_program_size) return false;
    const auto place = static_cast<std::uint32_t>(node - program_);
    if (first_[place] == not_seen) {
      first_[place] = waiting;
      pending_.push_back(node);
    }
    to = place | node_reference;
    return true;
  }
  void resolve(std::uint32_t &to) const {
    if (to & node_reference) to = first_[to & ~node_reference];
  }

  std::uint32_t emit(ThreadOp op, std::uint8_t value = 0, std::uint32_t other = 0) {
    out_.code.push_back({op, value, static_cast<std::uint32_t>(out_.code.size() + 1), other});
    return static_cast<std::uint32_t>(out_.code.size() - 1);
  }
  // One instruction that goes on to the node's successor.
  bool emit_to_next(const unsigned char *node, ThreadOp op, std::uint8_t value = 0, std::uint32_t other = 0) {
    return refer(node_next(node), out_.code[emit(op, value, other)].next);
  }
  std::uint32_t add_set(const unsigned char *node, std::size_t span) {
    out_.sets.push_back(set_table(node, span));
    return static_cast<std::uint32_t>(out_.sets.size() - 1);
  }

  // The node's bytes, its operand's text and NUL included, are read.
  void note_extent(const unsigned char *node) {
    std::size_t end = static_cast<std::size_t>(node - program_) + node_header_size;
    const unsigned char op = node_op(node);
    if (op == RX_LITERAL || op == RX_ANY_OF || op == RX_ANY_BUT) end += std::strlen(node_text(node)) + 1;
    if (end > out_.extent) out_.extent = end;
  }

  bool read(const unsigned char *node);
  bool read_literal(const unsigned char *node);
  bool read_repetition(const unsigned char *node);
  bool emit_step(const unsigned char *repetition, std::uint32_t next);
  bool read_group(const unsigned char *node, unsigned char op);

  const unsigned char *program_;
  ThreadProgram &out_;
  std::vector<std::uint32_t> first_;  // per program byte: its node's first instruction
  std::vector<const unsigned char *> pending_;
};

bool ProgramReader::read(const unsigned char *node) {
  const unsigned char op = node_op(node);
  note_extent(node);
  if (is_repetition(op)) note_extent(node_operand(node));
  switch (op) {
    case RX_END:
      emit(ThreadOp::match);
      return true;
    case RX_LINE_START:
      return emit_to_next(node, ThreadOp::line_start);
    case RX_LINE_END:
      return emit_to_next(node, ThreadOp::line_end);
    case RX_ANY:
      return emit_to_next(node, ThreadOp::any);
    case RX_ANY_OF:
    case RX_ANY_BUT:
      return emit_to_next(node, ThreadOp::set, 0, add_set(node, node_offset(node)));
    case RX_LITERAL:
      return read_literal(node);
    case RX_EMPTY:
    case RX_LOOP:
      return emit_to_next(node, ThreadOp::jump);
    case RX_ALT: {
      // The last alternative of a choice, and a choice of one, lead only
      // into their own chain.
      if (!is_true_choice(node)) return refer(node_operand(node), out_.code[emit(ThreadOp::jump)].next);
      ThreadInstruction &split = out_.code[emit(ThreadOp::split)];
      return refer(node_operand(node), out_.code.back().next) && refer(node_next(node), split.other);
    }
    case RX_STAR:
    case RX_PLUS:
      return read_repetition(node);
    default:
      return read_group(node, op);
  }
}

bool ProgramReader::read_literal(const unsigned char *node) {
  const char *text = node_text(node);
  if (*text == '\0') return false;
  for (; text[1] != '\0'; ++text) emit(ThreadOp::byte, static_cast<std::uint8_t>(*text));
  return emit_to_next(node, ThreadOp::byte, static_cast<std::uint8_t>(*text));
}

// Greedy, as the search counts: one more step is tried before the rest.
// "*" is a choice, then the step back to it; "+" the step, then the choice.
bool ProgramReader::read_repetition(const unsigned char *node) {
  const auto first = static_cast<std::uint32_t>(out_.code.size());
  if (node_op(node) == RX_STAR) {
    const std::uint32_t split = emit(ThreadOp::split);
    return emit_step(node, split) && refer(node_next(node), out_.code[split].other);
  }
  if (!emit_step(node, first + 1)) return false;
  const std::uint32_t split = emit(ThreadOp::split);
  out_.code[split].next = first;
  return refer(node_next(node), out_.code[split].other);
}

// One step of a repetition's simple operand, going on at next.
bool ProgramReader::emit_step(const unsigned char *repetition, std::uint32_t next) {
  const unsigned char *operand = node_operand(repetition);
  std::uint32_t at;
  switch (node_op(operand)) {
    case RX_ANY:
      at = emit(ThreadOp::any);
      break;
    case RX_ANY_OF:
    case RX_ANY_BUT:
      at = emit(ThreadOp::set, 0, add_set(operand, operand_span(repetition)));
      break;
    case RX_LITERAL:
      // The search repeats a literal operand's first character.
      if (*node_text(operand) == '\0') return false;
      at = emit(ThreadOp::byte, static_cast<std::uint8_t>(*node_text(operand)));
      break;
    default:
      return false;
  }
  out_.code[at].next = next;
  return true;
}

bool ProgramReader::read_group(const unsigned char *node, unsigned char op) {
  unsigned slot;
  if (is_group_open(op)) {
    slot = 2 * static_cast<unsigned>(op - RX_OPEN);
  } else if (is_group_close(op)) {
    slot = 2 * static_cast<unsigned>(op - RX_CLOSE) + 1;
  } else {
    return false;
  }
  if (slot + 1 > out_.slot_count) out_.slot_count = (slot | 1) + 1;
  return emit_to_next(node, ThreadOp::save, static_cast<std::uint8_t>(slot));
}

}  // namespace

bool read_thread_program(const unsigned char *program, ThreadProgram &out) {
  out = ThreadProgram{};
  return ProgramReader(program, out).run();
}

}  // namespace hestrel::text::regexp
