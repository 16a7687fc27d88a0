/* The library's small backtracking regular-expression engine: a pattern is
 * compiled into one heap block (zk_regcomp) and run against subjects (zk_regexec).
 * Threads: compile and match from one thread at a time, as zkerr.h says for
 * the whole library, since both report on handle -1. */
#ifndef HESTREL_ZK_REGEXP_H
#define HESTREL_ZK_REGEXP_H

#include "hestrel_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entry 0 of the match arrays is the whole match, 1 to 9 the groups. */
#define ZK_NSUBEXP 10

/* First program byte of every compiled expression. */
#define RX_MAGIC 0x9C

/* Node opcodes. Every node is the opcode byte, a big-endian 16-bit offset to
 * its successor (backward for RX_LOOP, 0 for none), then its operand. */
#define RX_END 0        /* end of the program: the match succeeds */
#define RX_LINE_START 1 /* empty, only at the start of the subject */
#define RX_LINE_END 2   /* empty, only at the end of the subject */
#define RX_ANY 3        /* any one character */
#define RX_ANY_OF 4     /* one character of the NUL-ended set that follows */
#define RX_ANY_BUT 5    /* one character not in the NUL-ended set */
#define RX_ALT 6        /* one alternative; its chain follows the node */
#define RX_LOOP 7       /* empty; its successor lies before it */
#define RX_LITERAL 8    /* the NUL-ended string that follows */
#define RX_EMPTY 9      /* empty */
#define RX_STAR 10      /* zero or more of the simple node that follows */
#define RX_PLUS 11      /* one or more of the simple node that follows */
#define RX_OPEN 20      /* RX_OPEN + n (n 1 to 9): start of group n */
#define RX_CLOSE 30     /* RX_CLOSE + n: end of group n */

/* A compiled expression: one malloc block, released by its holder with free. */
typedef struct zk_regexp {
  /* After a successful zk_regexec: where the match (entry 0) and groups 1 to
   * 9 start and end in that call's subject; NULL for a group not taken. */
  char *match_start[ZK_NSUBEXP];
  char *match_end[ZK_NSUBEXP];
  /* clang-format off */
  char first_char;         /* when not NUL, every match begins with it */
  char anchored;           /* 1 when every match begins at the start of the subject */
  char *required;          /* NULL, or a literal every match contains (in program) */
  int required_len;        /* length of required, 0 when there is none */
  /* A flexible array member is C99, and an extension in C++ that GCC and
   * Clang accept: marked as one there, so that -Wpedantic stays quiet, with
   * the same layout and bytes. */
#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wc99-extensions"
#endif
#if defined(__cplusplus) && defined(__GNUC__)
  __extension__
#endif
  unsigned char program[]; /* RX_MAGIC, then the nodes */
#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic pop
#endif
  /* clang-format on */
} zk_regexp;

/* Compiles a NUL-ended pattern. Returns a new block the caller frees with
 * free, or NULL after a FATAL report on handle -1. */
HESTREL_API zk_regexp *zk_regcomp(const char *pattern);

/* Returns 1 when the expression matches somewhere in the NUL-ended subject
 * (filling the match fields), 0 when not or when the arguments are unusable
 * (NULL, corrupt program: reported at FATAL on handle -1). Everything the
 * search holds is on the heap, never deep on the caller's stack, within one
 * budget of 32 MiB: the backtracking search's choice points and its memory of
 * failed attempts together, and the states of the automaton that tells a
 * subject without a match (at most 2 MiB, kept for the expression last
 * matched on the calling thread until that thread ends). Past it, the same
 * attempts are decided by thread lists whose memory follows the program alone
 * (at most a few MiB), so lines of many megabytes made of repeated groups are
 * decided, in time in proportion to program and subject. The hand-over comes
 * where the backtracking search would hold some 280 000 choice points (one
 * for each group, choice and repetition it stands in at once), fewer as its
 * memory of failed attempts grows: for a repeated group, a few tens of
 * thousands of iterations, which a subject of a few hundred kilobytes
 * reaches. The thread lists then take, for each character of the subject, up
 * to one step for every instruction of the program (about one for each
 * character, set, "|" and repetition of the pattern), a few nanoseconds each,
 * with a copy of the group bounds for each way still open: for a repeated
 * choice of 2 177 words (a 14 000-character pattern), about 30 microseconds a
 * character, 12 s for a subject of 400 KB where 300 KB took the backtracking
 * search 0.25 s. Only a search that cannot stay within the budget even so (no
 * compiled program) reports "recursion too deep" at FATAL on handle -1 and
 * returns 0, which means "not decided", not "no match". One call at a time
 * per expression. */
HESTREL_API int zk_regexec(zk_regexp *expression, const char *subject);

#ifdef __cplusplus
}
#endif

#endif
