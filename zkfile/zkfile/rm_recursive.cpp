// Removal of a regular file or a whole directory tree, with relative paths
// taken from the working directory.
//
// The tree is walked through descriptors: each folder is opened relative to
// the one above it without following a link, listed through that
// descriptor, and its entries removed relative to it. Whoever may write in
// the tree can swap a subfolder for a link at any moment; the walk then
// meets the link itself and removes it, never what it names.
#include "zkfile_dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "errors/internal/boundary.hpp"
#include "zkerr.h"
#include "zkfile/internal/folder_descriptor.hpp"
#include "zkfile/internal/report.hpp"
#include "zkfile_dirs.h"
#include "zkfile_search.h"

namespace {

// What stopped a tree removal: the operation, as the filesystem library
// names it in its errors, the path and the error.
struct Stop {
  const char *operation = nullptr;
  std::string path;
  int error = 0;
};

// The folder entry in folder, opened for listing; NULL with errno ELOOP or
// ENOTDIR when entry is no folder (a link to one included).
DIR *open_listing(int folder, const char *entry) {
  const int fd = openat(folder, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR *listing = fdopendir(fd);
  if (listing == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return listing;
}

bool is_no_folder(int error) { return error == ELOOP || error == ENOTDIR; }

// Empties and removes the folder name in parent; top is its path, for
// reports. Depth costs heap, not stack, and no more than one level per
// folder on the way down: its open listing and its name. A path is built
// only for a report.
class TreeRemoval {
 public:
  explicit TreeRemoval(const std::string &top) : top_(top) {}
  ~TreeRemoval() {
    for (Level &level : levels_)
      if (level.listing != nullptr) closedir(level.listing);
  }
  TreeRemoval(const TreeRemoval &) = delete;
  TreeRemoval &operator=(const TreeRemoval &) = delete;

  bool remove(int parent, const std::string &name) {
    if (!enter(parent, name)) return false;
    while (!levels_.empty()) {
      errno = 0;
      const dirent *entry = readdir(levels_.back().listing);
      if (entry == nullptr) {
        if (errno != 0) return stop("boost::filesystem::directory_iterator::operator++", nullptr);
        if (!leave(parent)) return false;
        continue;
      }
      const char *entry_name = entry->d_name;
      if (std::strcmp(entry_name, ".") == 0 || std::strcmp(entry_name, "..") == 0) continue;
      const int folder = dirfd(levels_.back().listing);
      bool is_folder = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(folder, entry_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;
          return stop("boost::filesystem::status", entry_name);
        }
        is_folder = S_ISDIR(st.st_mode);
      }
      if (!is_folder) {
        if (unlinkat(folder, entry_name, 0) == 0 || errno == ENOENT) continue;
        // A folder put in its place since it was listed (EISDIR; EPERM on
        // systems that answer so for a folder): it is walked instead. A
        // file that refuses with EPERM is reported once it proves no folder.
        if (errno != EISDIR && errno != EPERM) return stop("boost::filesystem::remove", entry_name);
      }
      // The name is copied before the walk goes down: the entry lives in
      // the listing's buffer, and the level vector may move.
      if (!enter(folder, std::string(entry_name))) return false;
    }
    return true;
  }

  const Stop &stopped() const { return stop_; }

 private:
  struct Level {
    DIR *listing;      // null once closed
    std::string name;  // in the folder above
  };

  // Goes down into name in folder, or removes it when it is no longer a
  // folder (a link swapped in for it is removed itself).
  bool enter(int folder, const std::string &name) {
    DIR *listing = open_listing(folder, name.c_str());
    if (listing == nullptr) {
      if (errno == ENOENT) return true;
      const char *operation =
          is_no_folder(errno) ? "boost::filesystem::remove" : "boost::filesystem::directory_iterator::construct";
      if (is_no_folder(errno) && (unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT)) return true;
      return stop(operation, levels_.empty() ? nullptr : name.c_str());
    }
    levels_.push_back({listing, name});
    return true;
  }

  // The deepest folder is empty: closes it and removes it from its parent.
  bool leave(int parent) {
    Level &done = levels_.back();
    closedir(done.listing);
    done.listing = nullptr;
    const int above = levels_.size() == 1 ? parent : dirfd(levels_[levels_.size() - 2].listing);
    if (unlinkat(above, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
      return stop("boost::filesystem::remove", nullptr);
    levels_.pop_back();
    return true;
  }

  // Records what stopped the walk: the entry in the deepest folder, or that
  // folder itself when entry is null.
  bool stop(const char *operation, const char *entry) {
    const int error = errno;
    std::string path = top_;
    for (std::size_t level = 1; level < levels_.size(); ++level) path += "/" + levels_[level].name;
    if (entry != nullptr) path += std::string("/") + entry;
    stop_ = {operation, std::move(path), error};
    return false;
  }

  const std::string &top_;
  std::vector<Level> levels_;
  Stop stop_;
};

// The entry a removal path names, read from the path's parts as the system
// reads them: empty parts and trailing "." steps name no entry of their own
// ("dir//" names dir, "link/." names the link), and a path without a folder
// part (a name that begins with a letter and a colon) names an entry of the
// working directory.
struct NamedEntry {
  std::string folder;   // where the entry is: "/", ".", or a path
  std::string name;     // empty when the path names the root
  std::string path;     // the path up to and including name
  bool dotted = false;  // a "." step followed the name
};

NamedEntry named_entry(const std::string &full) {
  NamedEntry named;
  std::size_t end = full.size(), start = 0;
  for (;;) {
    while (end > 0 && full[end - 1] == '/') --end;
    const std::size_t slash = end == 0 ? std::string::npos : full.rfind('/', end - 1);
    start = slash == std::string::npos ? 0 : slash + 1;
    if (end - start != 1 || full[start] != '.') break;
    named.dotted = true;
    end = start;
  }
  named.name = full.substr(start, end - start);
  named.path = full.substr(0, end);
  std::size_t folder_end = start;
  while (folder_end > 0 && full[folder_end - 1] == '/') --folder_end;
  if (folder_end > 0)
    named.folder = full.substr(0, folder_end);
  else
    named.folder = full[0] == '/' ? "/" : ".";
  return named;
}

bool same_entry(int folder, const std::string &name, const char *other) {
  struct stat sa, sb;
  return fstatat(folder, name.c_str(), &sa, 0) == 0 && stat(other, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Removes the entry, given by its full path, whose status (links followed)
// is a regular file or a folder.
int remove_entry(const std::string &full) {
  const NamedEntry entry = named_entry(full);
  // ".." names the folder above a path, and the root has no name in a
  // folder: neither is removed.
  if (entry.name.empty() || entry.name == "..") {
    failure("zkfile_rm_recursive: a path ending in '..' or naming the root is not removed: %s\n", full.c_str());
    return -1;
  }
  const int parent = hestrel::zkfile::open_folder(entry.folder);
  struct stat st;
  if (parent < 0 || fstatat(parent, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone since its status was read.
    if (parent >= 0) close(parent);
    return -1;
  }
  // "." and its spellings name the working directory itself, which would
  // be emptied and then fail to go. None is removed.
  if (entry.dotted && same_entry(parent, entry.name, ".")) {
    close(parent);
    failure("zkfile_rm_recursive: the working directory is not removed: %s\n", full.c_str());
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) {
    // A regular file, or a link (to a file or a folder): removed itself.
    const int result = unlinkat(parent, entry.name.c_str(), 0);
    const int error = errno;
    close(parent);
    if (result == 0) return 0;
    failure("zkfile_rm_recursive: unlink failed: %s", entry.path.c_str());
    errno = error;
    return -1;
  }
  errno = 0;
  TreeRemoval removal(entry.path);
  const bool removed = removal.remove(parent, entry.name);
  close(parent);
  if (removed) return 0;
  const Stop &stop = removal.stopped();
  const boost::filesystem::filesystem_error error(
      stop.operation, boost::filesystem::path(stop.path),
      boost::system::error_code(stop.error, boost::system::system_category()));
  zkerr_throw(errHand_zkfile, ZKERR_FATAL, "%s", error.what());
  errno = stop.error;
  return -1;
}

}  // namespace

extern "C" int zkfile_rm_recursive(const char *path) {
  return hestrel::call_c(__func__, -1, [&]() -> int {
    if (path == nullptr) {
      zkerr_throw(errHand_zkfile, ZKERR_FATAL, "%s", "zkfile_rm_recursive: Null path.\n");
      return -1;
    }
    // Made absolute, the empty path would name the working directory itself.
    if (path[0] == '\0') {
      failure("%s", "zkfile_rm_recursive: Empty path refused.\n");
      return -1;
    }
    std::string full;
    if (zkfile_path_is_absolute(path) != 0) {
      char *cwd = nullptr;
      if (zkfile_dir_current_get(&cwd) != 0) return -1;
      full = std::string(cwd) + "/";
      std::free(cwd);
    }
    full += path;
    if (full.size() > PATH_MAX - 1) {
      failure("zkfile_rm_recursive: path too long: %s\n", full.c_str());
      return -1;
    }
    std::replace(full.begin(), full.end(), '\\', '/');

    errno = 0;
    struct stat st;
    if (stat(full.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) return -1;
    return remove_entry(full);
  });
}
