// The carry-over of settings from the newest earlier release whose file
// holds them, into a store whose current release has no file yet.
#ifndef HESTREL_ZKPREF_INTERNAL_CARRY_OVER_HPP
#define HESTREL_ZKPREF_INTERNAL_CARRY_OVER_HPP

#include <QtCore/QSettings>

#include "zkpref.h"
#include "zkpref/internal/release_files.hpp"
#include "zkpref/internal/user_file.hpp"

namespace hestrel::zkpref {

// Carries the newest earlier release's file that holds keys over into
// settings: 0, or 6 (with the warning naming it) when the search met a file
// that cannot be read. Nothing is carried and nothing written then, so the
// next opening that can read the file carries it over.
ZKpref_Err carry_over_newest(ReleaseFiles &files, QSettings &settings, UserFile &user_file);

}  // namespace hestrel::zkpref

#endif
