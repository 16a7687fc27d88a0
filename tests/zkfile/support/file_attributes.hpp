// What a file carries besides its bytes, as text to compare: owner, group,
// mode, and every extended attribute with its value, the access list among
// them (also shown in its written form).
#ifndef HESTREL_TESTS_ZKFILE_FILE_ATTRIBUTES_HPP
#define HESTREL_TESTS_ZKFILE_FILE_ATTRIBUTES_HPP

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zkfile_test {

inline std::string file_attributes(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  std::string text = "owner " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " mode " +
                     std::to_string(st.st_mode & 07777) + "\n";
  const ssize_t size = llistxattr(path.c_str(), nullptr, 0);
  std::string names(static_cast<std::size_t>(std::max<ssize_t>(size, 0)), '\0');
  names.resize(static_cast<std::size_t>(std::max<ssize_t>(llistxattr(path.c_str(), names.data(), names.size()), 0)));
  std::vector<std::string> sorted;
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) sorted.emplace_back(names.c_str() + at);
  std::sort(sorted.begin(), sorted.end());
  for (const std::string &name : sorted) {
    std::string value(static_cast<std::size_t>(std::max<ssize_t>(lgetxattr(path.c_str(), name.c_str(), nullptr, 0), 0)),
                      '\0');
    value.resize(static_cast<std::size_t>(
        std::max<ssize_t>(lgetxattr(path.c_str(), name.c_str(), value.data(), value.size()), 0)));
    text += name + "=" + value + "\n";
  }
  if (acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS)) {
    if (char *written = acl_to_any_text(acl, nullptr, ',', 0)) {
      text += std::string("access list ") + written + "\n";
      acl_free(written);
    }
    acl_free(acl);
  }
  return text;
}

// Gives path the access list written as text (as setfacl reads it); false
// when the file system takes none.
inline bool set_access_list(const std::string &path, const char *text) {
  acl_t acl = acl_from_text(text);
  if (acl == nullptr) return false;
  const bool set = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
  acl_free(acl);
  return set;
}

}  // namespace zkfile_test

#endif
