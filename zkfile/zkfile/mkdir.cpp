// Directory creation with missing parents: the leaf gets the caller's mode,
// parents the default mode less the process's file-creation mask.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "errors/internal/boundary.hpp"
#include "zkfile/internal/folder_descriptor.hpp"
#include "zkfile/internal/report.hpp"
#include "zkfile_dirs.h"

namespace {

using hestrel::zkfile::fits_path_limit;
using hestrel::zkfile::path_limit;

bool is_absolute(const char *path) {
  return path[0] == '/' || path[0] == '\\' || (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':');
}

// mkdir with 0777 lets the system apply the file-creation mask itself, so
// the mask is never changed, not even for a moment.
constexpr mode_t creation_mode = 0777;

int fail_creation(const std::string &full, int error) {
  failure("zkfile_mkdir: zkfile_mkdir_recursive failed: %s : %s\n", full.c_str(), std::strerror(error));
  errno = error;
  return -1;
}

bool is_directory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the last folder of path (no trailing '/') and gives it mode. The
// creation and the change go through one descriptor of its parent, and the
// change through the new folder's own descriptor, opened without following
// a link: whoever may write in the parent can swap the new folder for a
// link to anything, and the mode must never reach what that link names.
// 0, or the error of the creation as mkdir would give it.
int create_leaf(const std::string &path, mode_t mode) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos || cut + 1 == path.size()) return mkdir(path.c_str(), creation_mode) == 0 ? 0 : errno;
  const std::string name = path.substr(cut + 1);
  const int parent = hestrel::zkfile::open_folder(cut == 0 ? std::string("/") : path.substr(0, cut));
  if (parent < 0) return errno;
  if (mkdirat(parent, name.c_str(), creation_mode) != 0) {
    const int error = errno;
    close(parent);
    return error;
  }
  const int made = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (made >= 0) {
    fchmod(made, mode);
    close(made);
  } else if (errno == EACCES) {
    // The mask left the folder unreadable to its owner: change it by name,
    // still never through a link.
    fchmodat(parent, name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
  }
  // Anything else there now is no longer the folder made here: it keeps
  // its mode, and the creation itself succeeded.
  close(parent);
  return 0;
}

}  // namespace

extern "C" int zkfile_mkdir(const char *path, mode_t mode) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    if (!path) {
      failure("zkfile_mkdir: Null path\n");
      return -1;
    }
    std::string full;
    if (is_absolute(path)) {
      full = path;
    } else {
      char cwd[path_limit];
      if (!getcwd(cwd, sizeof cwd)) {
        failure("zkfile_mkdir: getcwd failed: %s: %s\n", path, std::strerror(errno));
        return -1;
      }
      full = std::string(cwd) + '/' + path;
    }
    if (!fits_path_limit(full.size())) {
      // Refused whole: a path cut to the limit would name another directory.
      failure("zkfile_mkdir: path does not fit in %zu bytes: %s\n", path_limit, full.c_str());
      errno = ENAMETOOLONG;
      return -1;
    }
    for (char &c : full)
      if (c == '\\') c = '/';
    // The folders are made from the path without its trailing '/': the last
    // name is the leaf, made and changed relative to its parent.
    std::string target = full;
    while (target.size() > 1 && target.back() == '/') target.pop_back();

    errno = 0;
    int error = create_leaf(target, mode);
    if (error == 0) return 0;

    // Climb towards the root until a directory can be made. A directory that
    // turns out to exist already on the way (made by someone else meanwhile)
    // is a starting point as good as one made here; anything else that exists
    // there (a dangling link) leaves the original ENOENT standing, instead of
    // a success for a directory that was never made.
    std::string tried = target;
    while (error == ENOENT) {
      const std::size_t cut = tried.rfind('/');
      if (cut == std::string::npos) return fail_creation(full, ENOENT);
      tried.resize(cut);
      if (mkdir(tried.c_str(), creation_mode) == 0) {
        error = 0;
        break;
      }
      error = errno;
      if (error == EEXIST) {
        if (!is_directory(tried)) return fail_creation(full, ENOENT);
        error = 0;
        break;
      }
    }
    if (error == EEXIST) return 0;
    if (error != 0) return fail_creation(full, error);

    // Put the removed components back one at a time; empty ones (a doubled or
    // trailing '/') need no directory of their own. One that appeared
    // meanwhile is used as it is; the leaf then keeps its own mode.
    std::size_t done = tried.size();
    while (done < target.size()) {
      std::size_t next = target.find('/', done + 1);
      if (next == std::string::npos) next = target.size();
      if (next > done + 1) {
        const std::string component = target.substr(0, next);
        const bool leaf = next == target.size();
        error = leaf ? create_leaf(component, mode) : (mkdir(component.c_str(), creation_mode) == 0 ? 0 : errno);
        if (error != 0 && error != EEXIST) return fail_creation(full, error);
        if (leaf) return 0;
      }
      done = next;
    }
    return 0;
  });
}
