// New bytes put in place of a preference file, or a new file made, whole:
// a copy written, flushed and renamed, so the file is always old or new.
#ifndef HESTREL_ZKPREF_INTERNAL_FILE_WRITES_HPP
#define HESTREL_ZKPREF_INTERNAL_FILE_WRITES_HPP

#include <sys/types.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace hestrel::zkpref {

class CopyRecord;

// Puts bytes in place of target's file atomically: a new file beside it
// with permission bits mode, recorded in copies before its first byte,
// synchronised, renamed over target, and the folder synchronised. False,
// with target as it was, when any step fails.
bool replace_file_whole(const QString &target, const QByteArray &bytes, mode_t mode, CopyRecord &copies);

// The same for a target that must not exist yet: false, with errno EEXIST,
// when something is at its name, which is then left as it was.
bool create_file_whole(const QString &target, const QByteArray &bytes, mode_t mode, CopyRecord &copies);

}  // namespace hestrel::zkpref

#endif
