// What one load or sync of a user file came to, as a code and a warning.
#include "zkpref/internal/load_outcome.hpp"

#include <QtCore/QDebug>

#include "zkpref/internal/store_state.hpp"

namespace hestrel::zkpref {

void warn_user_file_failed(const QString &path, ZKpref_Err code) {
  qWarning() << "initialize_handle"
             << ": Loading setting(" << path << ") failed. " << format_error(code);
}

ZKpref_Err status_code(QSettings::Status status) {
  switch (status) {
    case QSettings::FormatError:
      return ZKPREF_FORMAT_ERROR;
    case QSettings::AccessError:
      return ZKPREF_ACCESS_ERROR;
    default:
      return ZKPREF_SUCCESS;
  }
}

ZKpref_Err outcome_code(const UserFileCall &call, QSettings::Status status) {
  if (call.read == UserFileCall::Read::unreadable) return ZKPREF_ACCESS_ERROR;
  if (call.read == UserFileCall::Read::damaged) return ZKPREF_FORMAT_ERROR;
  return status_code(status);
}

}  // namespace hestrel::zkpref
