// Compiled by hand as C++20 with hestrel-qt.pc's flags after the standard, as
// a user's makefile does: the package keeps the standard the program chose.
#include <hestrel/pelmoravine_preferences.hpp>

#include <cstdio>

int main() {
  std::printf("%ld\n", static_cast<long>(__cplusplus));
  return zkpref_source_to_string(ZKPREF_SOURCE_USER) == "user" ? 0 : 1;
}
