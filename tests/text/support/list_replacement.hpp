// What a callback may do to the list the library is working on while it
// raises: delete it and make one of its own in the same record.
#ifndef HESTREL_TESTS_TEXT_LIST_REPLACEMENT_HPP
#define HESTREL_TESTS_TEXT_LIST_REPLACEMENT_HPP

#include <string>
#include <vector>

#include "zktoken.h"

namespace token_test {

// Deletes the list and makes one holding these tokens in the same record:
// lists are made until one lands there, and the others go again.
inline void replace_list(int handle, const std::vector<std::string> &tokens) {
  zktoken_delete(handle);
  std::vector<int> others;
  for (;;) {
    int made = -1;
    if (zktoken_new(&made, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) break;
    if (made == handle) {
      for (const std::string &t : tokens) zktoken_add(made, t.c_str());
      break;
    }
    others.push_back(made);
  }
  for (int other : others) zktoken_delete(other);
}

}  // namespace token_test

#endif
