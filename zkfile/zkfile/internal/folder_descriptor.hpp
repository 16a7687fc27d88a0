// A descriptor of a folder for the *at calls of the services that walk a
// path another user may change (folder creation, tree removal).
#ifndef HESTREL_ZKFILE_INTERNAL_FOLDER_DESCRIPTOR_HPP
#define HESTREL_ZKFILE_INTERNAL_FOLDER_DESCRIPTOR_HPP

#include <fcntl.h>

#include <string>

namespace hestrel::zkfile {

// The folder named by path, opened for the *at calls only: it needs no right
// to read the folder. -1 with errno as open gives it.
inline int open_folder(const std::string &path) {
#ifdef O_PATH
  return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

}  // namespace hestrel::zkfile

#endif
