// The judgement of a file the store keeps or looks at in a folder others
// may write to: the lock files, their records, the settings machinery's lock.
#ifndef HESTREL_ZKPREF_INTERNAL_OWN_FILE_HPP
#define HESTREL_ZKPREF_INTERNAL_OWN_FILE_HPP

#include <sys/stat.h>

namespace hestrel::zkpref {

// Whether two looks at a name found the one file: the same device and inode.
bool same_inode(const struct stat &a, const struct stat &b);

// The one judgement of a file the store keeps or looks at in a folder others
// may write to (the temporary folder, the lock beside a preference file):
// only a regular file of this user with one link is the store's to read,
// empty or remove. A planted file of another user could be held or filled
// by its owner, and a second link would let the store change a file it did
// not make. Null when st is such a file, else why it is not: "not a regular
// file", "owned by another user" or "has more than one link".
const char *not_own_file(const struct stat &st);

}  // namespace hestrel::zkpref

#endif
