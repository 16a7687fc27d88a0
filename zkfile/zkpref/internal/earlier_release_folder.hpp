// What an earlier release's folder that the user cannot search may hold, for
// the carry-over: a folder that cannot hold the user's file is passed by as
// the absence it is; one that may hold it stops the carry-over.
#ifndef HESTREL_ZKPREF_INTERNAL_EARLIER_RELEASE_FOLDER_HPP
#define HESTREL_ZKPREF_INTERNAL_EARLIER_RELEASE_FOLDER_HPP

#include <QtCore/QString>

namespace hestrel::zkpref {

// For a file whose status the user was refused (EACCES): false only when no
// file of the user's can lie at path, because its folder, reached but not
// searchable, either lists no entry of that name, or cannot be listed either
// and belongs to another user (as a folder left by a program run with sudo:
// nothing in it was ever the user's to read). True whenever that cannot be
// told, so a file of the user's is never passed over for an older one.
bool folder_may_hold_users_file(const QString &path);

}  // namespace hestrel::zkpref

#endif
