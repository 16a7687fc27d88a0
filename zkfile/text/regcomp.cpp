// Expression compiler: parses a pattern twice, first to count the program's
// bytes, then to write the nodes into one exactly sized block.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "errors/internal/boundary.hpp"
#include "text/internal/regexp_engine.hpp"
#include "zk_regexp.h"
#include "zkerr.h"

namespace hestrel::text::regexp {

// Every compile error goes through this one FATAL report. Callers still return null after it,
// because the report may return to them, and an error callback may instead turn it into a throw.
void zk_regerror(const char *message) { zkerr_throw(-1, ZKERR_FATAL, "Error in regular expression: %s \n", message); }

namespace {

// Group 0 is the whole match and regnpar starts at 1, so a pattern may open at most ZK_NSUBEXP - 1
// parenthesised groups.
constexpr int max_groups = ZK_NSUBEXP;

// Characters that end a run of ordinary characters.
constexpr const char *special_characters = "^$.[()|?+*\\";

bool is_repeat(char c) { return c == '*' || c == '+' || c == '?'; }

// One pass over the pattern. While sizing, the emission position stays on a
// one-byte sink and only the count grows; nothing is linked.
class Compiler {
 public:
  // A null code makes the sizing pass. Every node and byte of that pass lands on regdummy, so all
  // its node pointers are the same sink, and tail, operand_tail and next do nothing with it.
  Compiler(const char *pattern, unsigned char *code)
      : regparse(pattern), regcode(code ? code : &regdummy), sizing_(code == nullptr) {}

  unsigned char *reg(bool parenthesised, int *flags);
  std::size_t size() const { return regsize; }
  unsigned char *position() const { return regcode; }

 private:
  unsigned char *branch(int *flags);
  unsigned char *regpiece(int *flags);
  unsigned char *atom(int *flags);
  unsigned char *set(int *flags);

  unsigned char *node(int op);
  void byte(int value);
  void insert(int op, unsigned char *operand);
  void tail(unsigned char *chain, unsigned char *target);
  void operand_tail(unsigned char *node, unsigned char *target);
  unsigned char *next(unsigned char *node) { return node == &regdummy ? nullptr : node_next(node); }

  unsigned char *fail(const char *message) {
    zk_regerror(message);
    return nullptr;
  }

  // Working state, fresh for each pass: parse position, next group number,
  // byte count, emission position and the sink it points at while sizing.
  const char *regparse;
  int regnpar = 1;
  std::size_t regsize = 1;  // the magic byte
  unsigned char regdummy = 0;
  unsigned char *regcode;
  bool sizing_;
};

// Writes the opcode and two zero offset bytes, so the node stays unlinked until tail writes its
// offset. The sizing pass only adds node_header_size to the count.
unsigned char *Compiler::node(int op) {
  unsigned char *at = regcode;
  if (sizing_) {
    regsize += node_header_size;
    return at;
  }
  *regcode++ = static_cast<unsigned char>(op);
  *regcode++ = 0;
  *regcode++ = 0;
  return at;
}

void Compiler::byte(int value) {
  if (sizing_) {
    ++regsize;
    return;
  }
  *regcode++ = static_cast<unsigned char>(value);
}

// Moves everything from operand on one node header up and puts a node there.
void Compiler::insert(int op, unsigned char *operand) {
  if (sizing_) {
    regsize += node_header_size;
    return;
  }
  // The operand's address now holds the new node, so callers go on using the pointer they passed.
  // The old operand starts one header later, just behind the repetition or choice node. Example:
  // for "a*" the literal node at first becomes RX_STAR, with the literal right after it.
  std::memmove(operand + node_header_size, operand, static_cast<std::size_t>(regcode - operand));
  regcode += node_header_size;
  operand[0] = static_cast<unsigned char>(op);
  operand[node_offset_high] = 0;
  operand[node_offset_low] = 0;
}

// Links the last node of the chain that starts at chain to target.
void Compiler::tail(unsigned char *chain, unsigned char *target) {
  // In the sizing pass nothing is linked, so the walk is skipped.
  if (chain == &regdummy) return;
  unsigned char *scan = chain;
  for (unsigned char *n = next(scan); n; n = next(scan)) scan = n;
  // An RX_LOOP points back to an earlier node and so stores the backward distance; every other
  // node stores the forward one, split over the high and low offset bytes.
  std::ptrdiff_t offset = node_op(scan) == RX_LOOP ? scan - target : target - scan;
  scan[node_offset_high] = static_cast<unsigned char>((offset >> 8) & 0xff);
  scan[node_offset_low] = static_cast<unsigned char>(offset & 0xff);
}

// Links the end of an alternative's own chain; other nodes have none.
void Compiler::operand_tail(unsigned char *alternative, unsigned char *target) {
  // Only an RX_ALT carries a chain of its own, its operand right after the header, so for any
  // other node this does nothing.
  if (alternative == &regdummy || node_op(alternative) != RX_ALT) return;
  tail(node_operand(alternative), target);
}

// Lays out an optional open node, then one RX_ALT per branch chained by their successors, then a
// close or end node. Both the branch chain and every branch's own pieces end at that closing node.
// The result has width only when every branch has width, and it starts with a repetition when any
// branch does.
unsigned char *Compiler::reg(bool parenthesised, int *flags) {
  *flags = RX_HAS_WIDTH;
  unsigned char *first = nullptr;
  int group = 0;
  if (parenthesised) {
    if (regnpar >= max_groups) return fail("too many ()");
    // Numbers follow the order of opening parentheses: in "(a(b))" the outer group is 1 and the
    // inner 2.
    group = regnpar++;
    first = node(RX_OPEN + group);
  }

  int branch_flags = 0;
  unsigned char *alternative = branch(&branch_flags);
  if (!alternative) return nullptr;
  if (first)
    tail(first, alternative);
  else
    first = alternative;
  if (!(branch_flags & RX_HAS_WIDTH)) *flags &= ~RX_HAS_WIDTH;
  *flags |= branch_flags & RX_STARTS_REPEAT;
  while (*regparse == '|') {
    ++regparse;
    alternative = branch(&branch_flags);
    if (!alternative) return nullptr;
    // tail walks from first past every earlier branch, so each new branch is linked after the last
    // one.
    tail(first, alternative);
    if (!(branch_flags & RX_HAS_WIDTH)) *flags &= ~RX_HAS_WIDTH;
    *flags |= branch_flags & RX_STARTS_REPEAT;
  }

  unsigned char *closing = node(parenthesised ? RX_CLOSE + group : RX_END);
  tail(first, closing);
  // Runs along the top-level chain (the open node, the branches, then the closing node, not yet
  // linked) and ties each branch's pieces to the closing node.
  for (unsigned char *scan = first; scan; scan = next(scan)) operand_tail(scan, closing);

  if (parenthesised) {
    // A branch stops only at NUL, "|" or ")", and "|" is consumed above, so at the top a ")" here
    // is one without a partner.
    if (*regparse != ')') return fail("unmatched ()");
    ++regparse;
  } else if (*regparse != '\0') {
    return fail(*regparse == ')' ? "unmatched ()" : "junk on end");
  }
  return first;
}

// A branch is an RX_ALT whose operand is its pieces laid out right after it, each linked to the
// next. Any piece with width gives the branch width, and only the first piece passes on a starting
// repetition.
unsigned char *Compiler::branch(int *flags) {
  *flags = 0;
  unsigned char *first = node(RX_ALT);
  unsigned char *chain = nullptr;
  while (*regparse != '\0' && *regparse != '|' && *regparse != ')') {
    int piece_flags = 0;
    unsigned char *latest = regpiece(&piece_flags);
    if (!latest) return nullptr;
    *flags |= piece_flags & RX_HAS_WIDTH;
    if (!chain)
      *flags |= piece_flags & RX_STARTS_REPEAT;
    else
      tail(chain, latest);
    chain = latest;
  }
  // An empty branch, as in "a|" or "()", still needs an operand, so it gets an RX_EMPTY node and
  // no width.
  if (!chain) node(RX_EMPTY);
  return first;
}

unsigned char *Compiler::regpiece(int *flags) {
  int atom_flags = 0;
  unsigned char *first = atom(&atom_flags);
  if (!first) return nullptr;
  char op = *regparse;
  if (!is_repeat(op)) {
    *flags = atom_flags;
    return first;
  }
  // A "*" or "+" over an operand that can match empty, such as "(a*)*" or "^*", is refused. "?" is
  // let through. No repeated piece stays simple.
  if (!(atom_flags & RX_HAS_WIDTH) && op != '?') return fail("*+ operand could be empty");
  *flags = op == '+' ? RX_HAS_WIDTH : RX_STARTS_REPEAT;

  // A simple operand (one character, "." or a set) gets a single repetition node in front. Any
  // other operand is built from choices, loops and empty nodes.
  if (op == '*' && (atom_flags & RX_SIMPLE)) {
    insert(RX_STAR, first);
  } else if (op == '*') {
    // Built "*": the operand becomes the first alternative of a choice and returns to that choice
    // through an RX_LOOP. The second alternative is empty, and the piece goes on at the trailing
    // RX_EMPTY.
    insert(RX_ALT, first);
    operand_tail(first, node(RX_LOOP));
    operand_tail(first, first);
    tail(first, node(RX_ALT));
    tail(first, node(RX_EMPTY));
  } else if (op == '+' && (atom_flags & RX_SIMPLE)) {
    insert(RX_PLUS, first);
  } else if (op == '+') {
    // Built "+": the operand comes first, then a choice. The choice's first alternative loops back
    // to the operand; its second goes on to the trailing RX_EMPTY.
    unsigned char *again = node(RX_ALT);
    tail(first, again);
    tail(node(RX_LOOP), first);
    tail(again, node(RX_ALT));
    tail(first, node(RX_EMPTY));
  } else {
    // Any "?": a choice between the operand and an empty alternative, both ending at the trailing
    // RX_EMPTY.
    insert(RX_ALT, first);
    tail(first, node(RX_ALT));
    unsigned char *empty = node(RX_EMPTY);
    tail(first, empty);
    operand_tail(first, empty);
  }
  ++regparse;
  if (is_repeat(*regparse)) return fail("nested *?+");
  return first;
}

unsigned char *Compiler::atom(int *flags) {
  *flags = 0;
  unsigned char *first = nullptr;
  char c = *regparse;
  switch (c) {
    // Anchors take no width and are not simple, so "^*" fails as an empty operand while "^?" is
    // accepted.
    case '^':
      ++regparse;
      return node(RX_LINE_START);
    case '$':
      ++regparse;
      return node(RX_LINE_END);
    case '.':
      ++regparse;
      *flags = RX_HAS_WIDTH | RX_SIMPLE;
      return node(RX_ANY);
    case '[':
      ++regparse;
      return set(flags);
    case '(': {
      ++regparse;
      int group_flags = 0;
      // A group is never simple, so "(a)*" takes the built form of the repetition.
      first = reg(true, &group_flags);
      if (!first) return nullptr;
      *flags = group_flags & (RX_HAS_WIDTH | RX_STARTS_REPEAT);
      return first;
    }
    case '\0':
    case '|':
    case ')':
      // The branch parser stops before these.
      return fail("internal urp");
    case '?':
    case '+':
    case '*':
      return fail("?+* follows nothing");
    case '\\':
      if (regparse[1] == '\0') return fail("trailing \\");
      // An escape makes a one-character literal of the next byte, whatever it is, so "\." matches
      // a dot.
      first = node(RX_LITERAL);
      byte(static_cast<unsigned char>(regparse[1]));
      byte('\0');
      regparse += 2;
      *flags = RX_HAS_WIDTH | RX_SIMPLE;
      return first;
    default: {
      std::size_t length = std::strcspn(regparse, special_characters);
      if (length == 0) return fail("internal disaster");
      // An operator after a run applies to its last character alone.
      if (length > 1 && is_repeat(regparse[length])) --length;
      *flags = RX_HAS_WIDTH | (length == 1 ? RX_SIMPLE : 0);
      // Example: "abc*" gives the literal "ab" here and leaves "c" for the next atom, which the
      // star then repeats. Only a one-character run is simple.
      first = node(RX_LITERAL);
      for (; length > 0; --length) byte(static_cast<unsigned char>(*regparse++));
      byte('\0');
      return first;
    }
  }
}

// The set after "[" up to and including its "]".
unsigned char *Compiler::set(int *flags) {
  unsigned char *first;
  if (*regparse == '^') {
    first = node(RX_ANY_BUT);
    ++regparse;
  } else {
    first = node(RX_ANY_OF);
  }
  // A leading "]" or "-" is a member, not the end or a range: "[]a]" holds "]" and "a".
  if (*regparse == ']' || *regparse == '-') byte(static_cast<unsigned char>(*regparse++));
  while (*regparse != '\0' && *regparse != ']') {
    if (*regparse != '-') {
      byte(static_cast<unsigned char>(*regparse++));
      continue;
    }
    ++regparse;
    if (*regparse == ']' || *regparse == '\0') {
      byte('-');
      continue;
    }
    // The range starts from the character before the "-", which the
    // first-member rule guarantees lies inside the set.
    int low = static_cast<unsigned char>(regparse[-2]) + 1;
    // The low end is already written as a member, so the loop adds the rest: "a-d" writes "a",
    // then "b" to "d". "[a-a]" adds nothing more, and a reversed range such as "[c-a]" gives low
    // 100 against high 97 and is refused.
    int high = static_cast<unsigned char>(regparse[0]);
    if (low > high + 1) return fail("invalid [] range");
    for (; low <= high; ++low) byte(low);
    ++regparse;
  }
  // The members are kept as a NUL-ended string after the node header.
  byte('\0');
  if (*regparse != ']') return fail("unmatched []");
  ++regparse;
  *flags = RX_HAS_WIDTH | RX_SIMPLE;
  return first;
}

// Fills first_char, anchored and required from the finished program.
void set_hints(zk_regexp *expression, int flags) {
  expression->first_char = '\0';
  expression->anchored = 0;
  expression->required = nullptr;
  expression->required_len = 0;

  unsigned char *scan = expression->program + 1;
  unsigned char *after = node_next(scan);
  if (!after || node_op(after) != RX_END) return;  // more than one branch
  scan = node_operand(scan);
  if (node_op(scan) == RX_LITERAL)
    expression->first_char = *node_text(scan);
  else if (node_op(scan) == RX_LINE_START)
    expression->anchored = 1;

  // A required literal is sought only when the branch starts with a repetition, so its first node
  // is no literal. The longest literal on the top-level chain wins, and a later one wins a tie.
  // Example: "x*abc" gives required "abc", length 3.
  if (!(flags & RX_STARTS_REPEAT)) return;
  const char *longest = nullptr;
  std::size_t longest_length = 0;
  for (; scan; scan = node_next(scan)) {
    if (node_op(scan) != RX_LITERAL) continue;
    std::size_t length = std::strlen(node_text(scan));
    if (length >= longest_length) {
      longest = node_text(scan);
      longest_length = length;
    }
  }
  // required points into the program's own literal text, so it lasts as long as the expression.
  expression->required = const_cast<char *>(longest);
  expression->required_len = static_cast<int>(longest_length);
}

}  // namespace
}  // namespace hestrel::text::regexp

extern "C" zk_regexp *zk_regcomp(const char *pattern) {
  return hestrel::call_c(__func__, static_cast<zk_regexp *>(nullptr), [&]() -> zk_regexp * {
    using namespace hestrel::text::regexp;
    if (!pattern) {
      zk_regerror("NULL argument");
      return nullptr;
    }

    int flags = 0;
    // The sizing pass reports any syntax error, so the writing pass only runs over a pattern that
    // parsed.
    Compiler sizing(pattern, nullptr);
    if (!sizing.reg(false, &flags)) return nullptr;
    std::size_t size = sizing.size();
    // A program of max_program_size bytes or more is refused before any memory is taken.
    if (size >= max_program_size) {
      zk_regerror("regexp too big");
      return nullptr;
    }

    // Freed unless whole, also when an error callback throws meanwhile.
    std::unique_ptr<zk_regexp, void (*)(void *)> block(
        static_cast<zk_regexp *>(std::malloc(offsetof(zk_regexp, program) + size)), std::free);
    zk_regexp *expression = block.get();
    if (!expression) {
      zk_regerror("out of space");
      return nullptr;
    }
    // Only the header before program is zeroed. The writing pass fills every program byte after
    // the magic one.
    std::memset(expression, 0, offsetof(zk_regexp, program));
    expression->program[0] = RX_MAGIC;
    Compiler writing(pattern, expression->program + 1);
    // Both passes must emit the same nodes and bytes. A writing pass that ends anywhere but the
    // counted size returns null with no report, and block frees the memory.
    if (!writing.reg(false, &flags) || static_cast<std::size_t>(writing.position() - expression->program) != size)
      return nullptr;
    set_hints(expression, flags);
    // The caller owns one malloc'd block, header and program together, to be freed with free.
    return block.release();
  });
}
