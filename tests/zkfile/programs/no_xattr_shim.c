/* Preloaded into a child to emulate a file system that stores no extended
 * attributes, access lists among them: every call that sets one fails with
 * EOPNOTSUPP. Reading and listing them is left alone. */
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <sys/types.h>
#include <sys/xattr.h>

static int refused(void) {
  errno = EOPNOTSUPP;
  return -1;
}

int setxattr(const char *path, const char *name, const void *value, size_t size, int flags) {
  (void)path, (void)name, (void)value, (void)size, (void)flags;
  return refused();
}

int lsetxattr(const char *path, const char *name, const void *value, size_t size, int flags) {
  (void)path, (void)name, (void)value, (void)size, (void)flags;
  return refused();
}

int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags) {
  (void)fd, (void)name, (void)value, (void)size, (void)flags;
  return refused();
}
