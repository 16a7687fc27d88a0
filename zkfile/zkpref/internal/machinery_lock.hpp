// The settings machinery's own lock beside a preference file ("<file>.lock"):
// its name, and every judgement the store makes of what stands there.
#ifndef HESTREL_ZKPREF_INTERNAL_MACHINERY_LOCK_HPP
#define HESTREL_ZKPREF_INTERNAL_MACHINERY_LOCK_HPP

#include <QtCore/QString>

namespace hestrel::zkpref {

// "<path>.lock": where the machinery locks path while it writes it.
QString machinery_lock_name(const QString &path);

// How long a lock may lie empty before it can only be a killed writer's:
// a living writer fills it within microseconds of making it.
constexpr long stale_machinery_lock_ms = 2000;

// Removes the lock when it is abandoned: a regular file of ours, empty,
// older than stale_machinery_lock_ms and not held. A sync killed before it
// wrote its process id there leaves it so, and the machinery would wait
// half a minute before taking it as stale.
// 0, also when the lock is left; 9 (ZKPREF_LOCK_ERROR, with the lock
// failure line on stderr) when anything but a regular file is there, which
// the machinery would wait on forever. Never follows a link, never blocks.
// Only for a caller holding the file's exclusive lock.
int remove_stale_machinery_lock(const QString &path);

// True when something other than a regular file stands at the lock's name:
// the machinery would wait on it forever, so nothing may hand it a write there.
bool machinery_lock_cannot_be_taken(const QString &path);

// Whether a writer of the machinery, in this process or another, may be at
// work on path, asked without taking anything: false only when no lock is
// there, or when it names a process of this host that is gone (a killed
// writer's, as the machinery itself takes it). An abandoned empty lock
// counts as a writer's here: only taking its flock could tell.
bool machinery_may_be_writing(const QString &path);

}  // namespace hestrel::zkpref

#endif
