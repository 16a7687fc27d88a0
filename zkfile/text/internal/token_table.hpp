// The process-wide table of token lists: the list record and the lookups
// shared by the list operations, the tokenizer and the glob patterns.
#ifndef HESTREL_TEXT_INTERNAL_TOKEN_TABLE_HPP
#define HESTREL_TEXT_INTERNAL_TOKEN_TABLE_HPP

#include <cstddef>
#include <vector>

#include "zk_regexp.h"

namespace hestrel::text::tokens {

// One list. Every char pointer is a malloc'd, NUL-ended string owned here;
// regex entries are malloc'd compiled patterns (NULL allowed), freed with free.
struct token_tag {
  int capacity = 0;              // slots allocated in tokens
  char **tokens = nullptr;       // the tokens in order
  int count = 0;                 // tokens held
  int in_use = 0;                // 1 while the handle names a live list
  int n_regex = 0;               // compiled patterns held in regex
  zk_regexp **regex = nullptr;   // one per token when compiled
  char *quoted_chars = nullptr;  // characters that make joining quote a token
  // Counts the lists the record has held: a new list in a freed record
  // gets the next number, so a list looked up again after a raise is known
  // from another one a callback made in its place. Handles stay the
  // record's index; only the library's own work holds a list's number.
  unsigned generation = 0;
};

// One list as the library's work holds it across a raise: its handle and
// the generation of the record when the work began.
struct list_ref {
  int handle = -1;
  unsigned generation = 0;
};

// The table, built on first use; it never shrinks.
std::vector<token_tag> &toks();
// The number of records in the table; it grows only when one is appended.
int num_toks();

// The live list a handle names, or nullptr (no report).
token_tag *lookup(int handle);
// The list a handle names now, to be looked up again after a raise; a
// handle that names none gives a reference that never finds a list.
list_ref reference(int handle);
// The very list the reference was taken of, or nullptr when a callback
// deleted it meanwhile (also when another list now stands in its record).
token_tag *lookup(const list_ref &list);
// Frees what a list holds and marks its record free, keeping the count of
// lists the record has held.
void release(token_tag &t);

// Takes the free record with the highest index, or appends one, and makes
// it a new empty list. Returns its handle, or -1 when no memory could be had
// (reported at FATAL).
int new_list();

// Appends a token (a malloc'd string) that the list then owns. When the
// token is NULL or the array cannot grow: FATAL "zktoken_add(): can't
// expand list", the token is freed and -1.
int append_owned(token_tag &t, char *token);

// Every allocation of the token code goes through these (the C library's
// allocator; the allocation-failure tests replace that for their program).
void *allocate(std::size_t size);
void *allocate_zeroed(std::size_t size);
void *reallocate(void *block, std::size_t size);
char *duplicate(const char *text);

}  // namespace hestrel::text::tokens

#endif
