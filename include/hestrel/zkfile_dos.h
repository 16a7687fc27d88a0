/* DOS text conversion (CR LF line ends to LF, in place) and removal of a
 * file or a whole directory tree. Messages go to the default handle -1. */
#ifndef HESTREL_ZKFILE_DOS_H
#define HESTREL_ZKFILE_DOS_H

#include "hestrel_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the file's first line (at most PATH_MAX - 1 bytes of it) holds a
 * carriage return; -1 otherwise, also for an empty or unopenable file. The
 * path is opened as given; the search path is not used. */
HESTREL_API int zkfile_is_dosfile(const char *path);

/* Converts a DOS file in place: every CR before an LF is dropped and a CR
 * that ends the file becomes an LF; every other byte stays. 0 when converted
 * or when there was nothing to do (not found along the search path, not
 * openable, not a DOS file). The converted copy "<path>.tmp", carrying the
 * file's owner, group, permission bits, access list and every other
 * extended attribute, replaces the file in one rename, so the original
 * stays intact until then. -1 after a FATAL report when that fails, when the
 * caller may not give the copy the file's owner or group, and when the file
 * system cannot take the access list or an attribute (the file then stays
 * as it was). */
HESTREL_API int zkfile_dos_to_unix(const char *path);

/* Registration keeps nothing: 0, and the conversion has nothing to do: 0. */
HESTREL_API int zkfile_dos_to_unix_register(const char *path);
HESTREL_API int zkfile_dos_to_unix_convert(void);

/* Removes a regular file or a directory with everything below it; a
 * relative path is taken from the working directory, '\\' counts as '/';
 * a path beginning with a letter and a colon ("c:notes") counts as absolute
 * and names that entry of the working directory.
 * A link is removed itself, its target kept, however the path is spelled
 * ("link", "link/", "link/."). The tree is walked through descriptors and
 * never follows a link, also one swapped in for a subfolder during the
 * walk. 0 on success. -1 with a FATAL report for NULL or a failed tree
 * removal (what went before the failure stays removed; errno from the
 * failing call), with a WARNING for the empty path, for ".", "./" or any
 * other spelling ending in "." that names the working directory, for a path
 * ending in ".." or naming the root however spelled ("/.", "\\.", "/./"),
 * judged on the path's parts once made absolute (nothing is removed), for a
 * path of PATH_MAX characters or more once made absolute, or for a failed
 * unlink (errno as unlink left it); -1 silently for a path naming nothing or
 * neither a regular file nor a directory. */
HESTREL_API int zkfile_rm_recursive(const char *path);

#ifdef __cplusplus
}
#endif

#endif
