// What one load or sync of a user file came to: its code, and the Qt warning
// of a file that failed to load.
#ifndef HESTREL_ZKPREF_INTERNAL_LOAD_OUTCOME_HPP
#define HESTREL_ZKPREF_INTERNAL_LOAD_OUTCOME_HPP

#include <QtCore/QSettings>
#include <QtCore/QString>

#include "zkpref.h"
#include "zkpref/internal/user_file_call.hpp"

namespace hestrel::zkpref {

// The Qt warning of a user file that failed to load: "initialize_handle",
// ": Loading setting(", the path as built, ") failed. ", the explanation of
// code (empty for codes without one).
void warn_user_file_failed(const QString &path, ZKpref_Err code);

// The code of a settings object's status: 7, 6 or 0.
ZKpref_Err status_code(QSettings::Status status);

// The code of one call of the settings machinery on a user file: what the
// format's reader met decides (6 for a read that failed, 7 for bytes that
// do not parse), else the settings object's status.
ZKpref_Err outcome_code(const UserFileCall &call, QSettings::Status status);

}  // namespace hestrel::zkpref

#endif
