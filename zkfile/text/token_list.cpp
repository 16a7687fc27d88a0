// Token lists: the process-wide table of lists and every operation on a
// list once it exists (reading, editing, copying, searching, joining).
#include "zktoken.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "errors/internal/boundary.hpp"
#include "text/internal/number_text.hpp"
#include "text/internal/token_table.hpp"
#include "zk_number.h"
#include "zkerr.h"

namespace hestrel::text::tokens {

namespace {

// Token arrays grow twenty slots at a time: a list of 20 tokens moves to 40 slots on its 21st
// token.
constexpr int growth = 20;

// The continuation line of a bad-index report, indented under the message.
void report_bad_index(const char *message, const char *indent, int index, int count) {
  // Gives two WARNINGs: the first carries the index through message's %d, the second the count, so
  // the reader sees that valid indices run from 0 to count - 1.
  zkerr_throw(-1, ZKERR_WARNING, message, index);
  zkerr_throw(-1, ZKERR_WARNING, "%s:  only %d tokens in list\n", indent, count);
}

const char *const indent17 = "                 ";
const char *const indent21 = "                     ";
const char *const indent22 = "                      ";

// An empty list rejects every index.
bool index_ok(const token_tag &t, int index) { return index >= 0 && index < t.count; }

// The live list a handle names, or nullptr after the WARNING message,
// whose %d takes the handle.
token_tag *named_list(int handle, const char *message) {
  // Only records with in_use 1 count, so a deleted list's handle is reported here until new_list
  // reuses its record.
  token_tag *t = lookup(handle);
  if (!t) zkerr_throw(-1, ZKERR_WARNING, message, handle);
  return t;
}

// Appends a token the list then owns; on failure the token is freed and the
// list is as it was.
int append_to(token_tag &t, char *token) {
  // duplicate and padded give NULL when out of memory, and that case lands here as the same FATAL
  // report as an array that cannot grow.
  if (!token) {
    zkerr_throw(-1, ZKERR_FATAL, "zktoken_add(): can't expand list \n");
    return -1;
  }
  if (t.count >= t.capacity) {
    // The guard keeps capacity + growth from overflowing int. A failed realloc leaves tokens and
    // its block untouched.
    void *grown = t.capacity <= INT_MAX - growth
                      ? reallocate(t.tokens, sizeof(char *) * static_cast<std::size_t>(t.capacity + growth))
                      : nullptr;
    if (!grown) {
      // The token is freed before the report, which may raise, so nothing leaks and the list stays
      // as it was.
      std::free(token);
      zkerr_throw(-1, ZKERR_FATAL, "zktoken_add(): can't expand list \n");
      return -1;
    }
    t.tokens = static_cast<char **>(grown);
    t.capacity += growth;
  }
  t.tokens[t.count++] = token;
  return 0;
}

// A blank-filled token of max(length, width) characters holding string.
// A string that would not lie inside the token at its offset is placed
// right-aligned, so nothing is ever written outside the token.
char *padded(const char *string, int width, int left_justify, int offset) {
  std::size_t length = std::strlen(string);
  // size is max(length, width). A width that is zero, negative or under the length gives the
  // string alone.
  std::size_t size = width > 0 && static_cast<std::size_t>(width) > length ? static_cast<std::size_t>(width) : length;
  char *token = static_cast<char *>(allocate(size + 1));
  if (!token) return nullptr;
  std::memset(token, ' ', size);
  token[size] = '\0';
  // Right-aligned by default. Example: "ab" at width 6 starts at 4. With offset 3 it starts at 3,
  // giving three blanks, "ab" and one blank. Offset 5 exceeds 4 and falls back to right alignment.
  std::size_t at = size - length;
  if (left_justify) {
    at = 0;
  } else if (offset > 0 && static_cast<std::size_t>(offset) <= size - length) {
    at = static_cast<std::size_t>(offset);
  }
  std::memcpy(token + at, string, length);
  return token;
}

void free_tokens(token_tag &t) {
  // The strings are freed, but the array and its capacity stay, ready for new tokens.
  for (int i = 0; i < t.count; ++i) std::free(t.tokens[i]);
  t.count = 0;
}

// With on false the tokens are plain copies; otherwise padded takes width, left_justify and
// offset.
struct Width {
  bool on;
  int width, left_justify, offset;
};

// Appends copies of source's tokens to dest. The number to copy is fixed
// when the copy starts, so a list merged into itself doubles instead of
// growing without end; a token that fails to be added is skipped. A failed
// append raises, and a callback may then make or delete lists and so move
// the table's records: both lists are looked up again after every failed
// append, and the copy stops when a callback deleted either, also when it
// made another list in its record.
void append_all(const list_ref &dest, const list_ref &source, const Width &w) {
  const token_tag *s = lookup(source);
  token_tag *d = lookup(dest);
  const int n = s ? s->count : 0;
  for (int i = 0; i < n; ++i) {
    // A callback may also have shortened the source, so each index is checked against the count as
    // it is now.
    if (!s || !d || i >= s->count) return;
    // s->tokens is read anew on each pass, since appending to the same list may realloc that very
    // array.
    const char *text = s->tokens[i];
    char *copy = w.on ? padded(text, w.width, w.left_justify, w.offset) : duplicate(text);
    // A successful append raises nothing, so the lookups are renewed only after a failure.
    if (append_to(*d, copy) != 0) {
      s = lookup(source);
      d = lookup(dest);
    }
  }
}

int copy_or_merge(int dest, int source, bool clear_first, const Width &w, const char *dest_message,
                  const char *source_message) {
  // The destination is checked first, so when both handles are bad only its warning is given.
  token_tag *d = lookup(dest);
  if (!d) {
    zkerr_throw(-1, ZKERR_WARNING, dest_message, dest);
    return -1;
  }
  if (!lookup(source)) {
    zkerr_throw(-1, ZKERR_WARNING, source_message, source);
    return -1;
  }
  // Copying clears dest first; merging keeps its tokens and appends after them. Either way the
  // result is 0, even when some tokens failed to be added.
  if (clear_first) free_tokens(*d);
  // References rather than pointers are passed, since a failed append lets callbacks move or
  // replace records.
  append_all(reference(dest), reference(source), w);
  return 0;
}

}  // namespace

int append_owned(token_tag &t, char *token) { return append_to(t, token); }

// Plain C library calls; every block they give is released with free.
void *allocate(std::size_t size) { return std::malloc(size); }
void *allocate_zeroed(std::size_t size) { return std::calloc(size, 1); }
void *reallocate(void *block, std::size_t size) { return std::realloc(block, size); }
char *duplicate(const char *text) { return strdup(text); }

std::vector<token_tag> &toks() {
  // Never destroyed: lists may still be used by other objects' destructors
  // at exit, and lists a program leaves open stay reachable, not leaked.
  // Made in static storage, as an empty table allocates nothing: the first
  // use cannot fail.
  alignas(std::vector<token_tag>) static unsigned char storage[sizeof(std::vector<token_tag>)];
  static std::vector<token_tag> *table = new (storage) std::vector<token_tag>;
  return *table;
}

// new_list keeps the table at no more than INT_MAX records, so the count fits an int.
int num_toks() { return static_cast<int>(toks().size()); }

token_tag *lookup(int handle) {
  // A negative or too large handle, or a freed record, gives nullptr.
  if (handle < 0 || handle >= num_toks()) return nullptr;
  token_tag &t = toks()[static_cast<std::size_t>(handle)];
  return t.in_use == 1 ? &t : nullptr;
}

list_ref reference(int handle) {
  const token_tag *t = lookup(handle);
  // A bad handle gives handle -1, which lookup always rejects.
  return t ? list_ref{handle, t->generation} : list_ref{};
}

token_tag *lookup(const list_ref &list) {
  token_tag *t = lookup(list.handle);
  // Example: a reference taken at generation 3 stops matching once the list is deleted and remade
  // in its record at generation 4.
  return t && t->generation == list.generation ? t : nullptr;
}

void release(token_tag &t) {
  free_tokens(t);
  // tokens, regex and quoted_chars are all malloc'd, and free accepts them when null.
  std::free(t.tokens);
  for (int i = 0; i < t.n_regex; ++i) std::free(t.regex[i]);
  std::free(t.regex);
  std::free(t.quoted_chars);
  const unsigned generation = t.generation;
  // The reset clears in_use, so lookups refuse the handle. The generation survives for new_list to
  // raise.
  t = token_tag();
  t.generation = generation;
}

int new_list() {
  std::vector<token_tag> &table = toks();
  int handle = -1;
  // The search runs down from the end, so the free record with the highest index is reused first.
  for (std::size_t i = table.size(); i-- > 0;) {
    if (table[i].in_use == 0) {
      handle = static_cast<int>(i);
      break;
    }
  }
  if (handle < 0) {
    if (table.size() >= static_cast<std::size_t>(INT_MAX)) {
      zkerr_throw(-1, ZKERR_FATAL, "zktoken_new(): can't expand the table of lists \n");
      return -1;
    }
    try {
      // Growing the vector may move every record, so a token_tag pointer held across new_list can
      // go stale. Work that may make lists therefore holds handles or a list_ref instead.
      table.emplace_back();
    } catch (const std::bad_alloc &) {
      zkerr_throw(-1, ZKERR_FATAL, "zktoken_new(): can't expand the table of lists \n");
      return -1;
    }
    handle = static_cast<int>(table.size() - 1);
  }
  token_tag &t = table[static_cast<std::size_t>(handle)];
  // The count goes up even when a record is reused, so references to its earlier list stop
  // matching.
  const unsigned generation = t.generation + 1;
  t = token_tag();
  t.generation = generation;
  t.in_use = 1;
  // Without memory for the default set the list quotes only empty tokens.
  t.quoted_chars = duplicate(" ");
  return handle;
}

}  // namespace hestrel::text::tokens

using hestrel::text::tokens::lookup;
using hestrel::text::tokens::token_tag;
namespace tk = hestrel::text::tokens;

extern "C" {

// The table is built on first use, so there is nothing to set up or tear down.
int zktoken_initialize(void) { return 0; }

void zktoken_terminate(void) {}

int zktoken_add(int handle, const char *string) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    // A NULL string adds nothing and succeeds, before the handle is even checked.
    if (!string) return 0;
    token_tag *t = tk::named_list(handle, "zktoken_add(): bad tok index = %d \n");
    if (!t) return -1;
    // The list keeps a copy, and a failed duplicate reaches append_to's FATAL report.
    return tk::append_to(*t, tk::duplicate(string));
  });
}

int zktoken_addn(int handle, const char *string, int width, int left_justify, int offset) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    if (!string) return 0;
    token_tag *t = tk::named_list(handle, "zktoken_add(): bad tok index = %d \n");
    if (!t) return -1;
    // padded builds the blank-filled copy, as described at its definition.
    return tk::append_to(*t, tk::padded(string, width, left_justify, offset));
  });
}

int zktoken_delete(int handle) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    token_tag *t = tk::named_list(handle, "zktoken_delete(): bad tok index = %d \n");
    if (!t) return -1;
    // The handle may come back from the next new_list, at a higher generation.
    tk::release(*t);
    return 0;
  });
}

int zktoken_delete_token(int handle, int index) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    token_tag *t = tk::named_list(handle, "zktoken_delete_token(): bad tok index = %d \n");
    if (!t) return -1;
    if (!tk::index_ok(*t, index)) {
      tk::report_bad_index("zktoken_delete_token(): bad index = %d \n", tk::indent22, index, t->count);
      return -1;
    }
    std::free(t->tokens[index]);
    // Later tokens shift down one place. Example: deleting index 0 of three moves two pointers,
    // and the old index 1 becomes 0.
    std::memmove(t->tokens + index, t->tokens + index + 1,
                 sizeof(char *) * static_cast<std::size_t>(t->count - index - 1));
    --t->count;
    return 0;
  });
}

int zktoken_clear(int handle) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    token_tag *t = tk::named_list(handle, "zktoken_clear(): bad tok index = %d \n");
    if (!t) return -1;
    // Only the tokens go; the quoted characters and the compiled patterns stay.
    tk::free_tokens(*t);
    return 0;
  });
}

int zktoken_copy(int dest, int source) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    return tk::copy_or_merge(dest, source, true, {false, 0, 0, 0}, "zktoken_copy(): bad dest index = %d \n",
                             "zktoken_copy(): bad source index = %d \n");
  });
}

int zktoken_copyn(int dest, int source, int width, int left_justify, int offset) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    return tk::copy_or_merge(dest, source, true, {true, width, left_justify, offset},
                             "zktoken_copy(): bad dest index = %d \n", "zktoken_copy(): bad source index = %d \n");
  });
}

int zktoken_merge(int dest, int source) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    return tk::copy_or_merge(dest, source, false, {false, 0, 0, 0}, "zktoken_merge(): bad dest index = %d \n",
                             "zktoken_merge(): bad source index = %d \n");
  });
}

int zktoken_mergen(int dest, int source, int width, int left_justify, int offset) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    return tk::copy_or_merge(dest, source, false, {true, width, left_justify, offset},
                             "zktoken_mergen(): bad dest index = %d \n", "zktoken_mergen(): bad source index = %d \n");
  });
}

int zktoken_replace(int handle, int index, const char *string) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    token_tag *t = tk::named_list(handle, "zktoken_replace(): bad tok index = %d \n");
    if (!t) return -1;
    if (!tk::index_ok(*t, index)) {
      tk::report_bad_index("zktoken_replace(): bad index = %d \n", tk::indent17, index, t->count);
      return -1;
    }
    // A NULL string fails with no report, after the index checks.
    if (!string) return -1;
    // The copy is made before the old token is freed, so a failure leaves the old token in place.
    char *copy = tk::duplicate(string);
    if (!copy) {
      zkerr_throw(-1, ZKERR_FATAL, "zktoken_replace(): can't allocate token \n");
      return -1;
    }
    std::free(t->tokens[index]);
    t->tokens[index] = copy;
    return 0;
  });
}

char *zktoken_get_token(int handle, int index) {
  return hestrel::call_c(__func__, static_cast<char *>(nullptr), [&]() -> char * {
    token_tag *t = tk::named_list(handle, "zktoken_get_token(): bad tok index = %d \n");
    if (!t) return nullptr;
    if (!tk::index_ok(*t, index)) {
      tk::report_bad_index("zktoken_get_token(): bad index = %d \n", tk::indent17, index, t->count);
      return nullptr;
    }
    // The string still belongs to the list. It is freed by replace, delete_token, clear or delete,
    // and the case functions change it in place.
    return t->tokens[index];
  });
}

char *zktoken_get_string(int handle) {
  return hestrel::call_c(__func__, static_cast<char *>(nullptr), [&]() -> char * {
    token_tag *t = tk::named_list(handle, "zktoken_get_string(): bad tok index = %d \n");
    if (!t) return nullptr;
    // An empty list gives a zero-filled one-byte string, which the caller still frees.
    if (t->count == 0) {
      char *empty = static_cast<char *>(tk::allocate_zeroed(1));
      if (!empty) zkerr_throw(-1, ZKERR_FATAL, "zktoken_get_string(): can't allocate string\n");
      return empty;
    }
    int *need_quotes = static_cast<int *>(tk::allocate(sizeof(int) * static_cast<std::size_t>(t->count)));
    if (!need_quotes) {
      zkerr_throw(-1, ZKERR_FATAL, "zktoken_get_string(): can't allocate need_quotes array\n");
      return nullptr;
    }
    const char *quoted = t->quoted_chars ? t->quoted_chars : "";
    std::size_t size = 0;
    for (int i = 0; i < t->count; ++i) {
      const char *token = t->tokens[i];
      // A token is quoted when it is empty or holds any character of the quoted set.
      need_quotes[i] = token[0] == '\0' || std::strpbrk(token, quoted) != nullptr;
      // The +1 per token pays for the blank before the next token or, for the last, the NUL.
      // Example: tokens a and b c with the default set " " take 2 + 6 = 8 bytes: seven characters
      // and the NUL.
      size += std::strlen(token) + 1 + (need_quotes[i] ? 2 : 0);
    }
    // The block is zero-filled, so no NUL has to be written at the end.
    char *result = static_cast<char *>(tk::allocate_zeroed(size));
    if (!result) {
      std::free(need_quotes);
      zkerr_throw(-1, ZKERR_FATAL, "zktoken_get_string(): can't allocate string\n");
      return nullptr;
    }
    char *at = result;
    for (int i = 0; i < t->count; ++i) {
      if (i > 0) *at++ = ' ';
      if (need_quotes[i]) *at++ = '"';
      std::size_t length = std::strlen(t->tokens[i]);
      std::memcpy(at, t->tokens[i], length);
      at += length;
      if (need_quotes[i]) *at++ = '"';
    }
    std::free(need_quotes);
    // The caller owns the joined string and frees it with free.
    return result;
  });
}

int zktoken_num(int handle) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    token_tag *t = tk::named_list(handle, "zktoken_num(): bad tok index = %d \n");
    if (!t) return -1;
    // -1 marks a bad handle, as no list holds a negative count.
    return t->count;
  });
}

int zktoken_find_type(int handle, int index) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    token_tag *t = tk::named_list(handle, "zktoken_find_type(): bad tok index = %d \n");
    if (!t) return -1;
    if (!tk::index_ok(*t, index)) {
      tk::report_bad_index("zktoken_find_type(): bad index = %d \n", tk::indent21, index, t->count);
      return -1;
    }
    // The class code from zk_number_type is passed back unchanged.
    return zk_number_type(t->tokens[index]);
  });
}

// The typed reads convert with the very parsers that classified the token:
// the C library's atoi and atof follow the locale's decimal point and read
// "+-5" (an integer by its class) as 0.
int zktoken_get_int(int handle, int index, int *value) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    // value is zeroed first, so every failure that can reach it leaves 0.
    if (value) *value = 0;
    token_tag *t = tk::named_list(handle, "zktoken_get_int(): bad tok index = %d \n");
    if (!t) return -1;
    if (!tk::index_ok(*t, index)) {
      tk::report_bad_index("zktoken_get_int(): bad index = %d \n", tk::indent17, index, t->count);
      return -1;
    }
    int parsed = 0;
    // A NULL value, or a token that does not parse as an int, fails with no report.
    if (!value || !hestrel::text::parse_int(t->tokens[index], parsed)) return -1;
    *value = parsed;
    return 0;
  });
}

int zktoken_get_double(int handle, int index, double *value) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    if (value) *value = 0;
    token_tag *t = tk::named_list(handle, "zktoken_get_double(): bad tok index = %d \n");
    if (!t) return -1;
    if (!tk::index_ok(*t, index)) {
      tk::report_bad_index("zktoken_get_double(): bad index = %d \n", tk::indent17, index, t->count);
      return -1;
    }
    if (!value) return -1;
    // An integer token reads as a double with the same value.
    double parsed = 0;
    // A token that does not parse fails with no report and leaves value at 0.
    if (!hestrel::text::parse_double(t->tokens[index], parsed)) return -1;
    *value = parsed;
    return 0;
  });
}

int zktoken_index(int handle, const char *string) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    token_tag *t = tk::named_list(handle, "zktoken_index(): bad tok index = %d \n");
    if (!t) return -1;
    if (!string) return -1;
    // The first exact match wins. -1 means either no match or a bad argument.
    for (int i = 0; i < t->count; ++i)
      if (std::strcmp(t->tokens[i], string) == 0) return i;
    return -1;
  });
}

int zktoken_indexn(int handle, const char *string, int n) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    token_tag *t = tk::named_list(handle, "zktoken_indexn(): bad tok index = %d \n");
    if (!t) return -1;
    if (!string) return -1;
    // n is cast to size_t, so a negative n becomes huge and whole strings are compared. An n of 0
    // matches the first token of any non-empty list.
    for (int i = 0; i < t->count; ++i)
      if (std::strncmp(t->tokens[i], string, static_cast<std::size_t>(n)) == 0) return i;
    return -1;
  });
}

void zktoken_toupper(int handle) {
  hestrel::call_c(__func__, [&] {
    token_tag *t = tk::named_list(handle, "zktoken_toupper(): bad tok index = %d \n");
    if (!t) return;
    // Each byte goes through toupper as an unsigned char, so the current C locale decides which
    // bytes change. The change is made in place.
    for (int i = 0; i < t->count; ++i)
      for (char *c = t->tokens[i]; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  });
}

void zktoken_tolower_token(int handle, int index) {
  hestrel::call_c(__func__, [&] {
    token_tag *t = tk::named_list(handle, "zktoken_tolower_token(): bad tok index = %d \n");
    if (!t) return;
    if (!tk::index_ok(*t, index)) {
      tk::report_bad_index("zktoken_tolower_token(): bad index = %d \n", tk::indent17, index, t->count);
      return;
    }
    // Only the one token changes, in place, byte by byte under the current C locale.
    for (char *c = t->tokens[index]; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  });
}

void zktoken_set_quoted_characters(int handle, const char *characters) {
  hestrel::call_c(__func__, [&] {
    token_tag *t = tk::named_list(handle, "zktoken_set_quoted_characters(): bad tok index = %d \n");
    if (!t) return;
    if (!characters) return;
    // The new set is copied before the old one is freed, so a failure keeps the old set. An empty
    // set quotes only empty tokens.
    char *copy = tk::duplicate(characters);
    if (!copy) {
      zkerr_throw(-1, ZKERR_FATAL, "zktoken_set_quoted_characters(): can't allocate the set \n");
      return;
    }
    std::free(t->quoted_chars);
    t->quoted_chars = copy;
  });
}

// A plain check with no report and no error boundary: 1 for a live list, else 0.
int zktoken_in_use(int handle) { return lookup(handle) ? 1 : 0; }

}  // extern "C"
