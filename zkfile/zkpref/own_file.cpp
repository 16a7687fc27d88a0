// The judgement of a file the store finds in a folder others may write to.
#include "zkpref/internal/own_file.hpp"

#include <unistd.h>

namespace hestrel::zkpref {

bool same_inode(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

const char *not_own_file(const struct stat &st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid()) return "owned by another user";
  if (st.st_nlink != 1) return "has more than one link";
  return nullptr;
}

}  // namespace hestrel::zkpref
