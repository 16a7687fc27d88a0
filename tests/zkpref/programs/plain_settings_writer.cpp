// A plain settings writer of another program: opens a preference file with
// the store's registered format and Qt's own settings object, sets one
// integer key record and synchronises. Exit status 0 when the sync reported
// no error, 3 when the run gave up before writing anything (see below).
// Arguments: file, key, value.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include "zkpref.hpp"

namespace {

// Qt's settings object tells another writer's change from the file it read
// only by the file's size and modification time, which the file system
// stamps from its coarse clock: a rewrite of the same size within one tick
// looks unchanged to it, and its sync would write back what it read. So it
// reads a file only once its time lies some ticks behind, and every later
// rewrite shows; a file that never settles is not written at all.
bool wait_for_settled_time(const char *file) {
  for (int i = 0; i < 100; ++i) {
    struct stat st {};
    struct timespec now {};
    if (stat(file, &st) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
    const long long age_ns = (now.tv_sec - st.st_mtim.tv_sec) * 1000000000LL + (now.tv_nsec - st.st_mtim.tv_nsec);
    if (age_ns > 30000000LL) return true;
    usleep(5000);
  }
  return false;
}

// The file at the name, as far as telling one save from another goes.
struct Seen {
  bool exists = false;
  struct stat st {};
  bool operator==(const Seen &o) const {
    return exists == o.exists &&
           (!exists || (st.st_dev == o.st.st_dev && st.st_ino == o.st.st_ino && st.st_size == o.st.st_size &&
                        st.st_mtim.tv_sec == o.st.st_mtim.tv_sec && st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec &&
                        st.st_ctim.tv_sec == o.st.st_ctim.tv_sec && st.st_ctim.tv_nsec == o.st.st_ctim.tv_nsec));
  }
};

Seen look(const char *file) {
  Seen seen;
  seen.exists = stat(file, &seen.st) == 0;
  return seen;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  if (!wait_for_settled_time(argv[1])) return 3;
  // The object reads the file without Qt's lock and takes its size and time
  // only afterwards (pinned in settings_machinery_test.cpp): a save that
  // landed meanwhile would pass for the file read, and be written over with
  // it. Such a run gives up before it has anything to write.
  const Seen before = look(argv[1]);
  QSettings settings(QString::fromLocal8Bit(argv[1]), getQSettingsFormat());
  if (!(look(argv[1]) == before)) return 3;
  QVariantMap record;
  record.insert(QStringLiteral("dt"), QStringLiteral("int"));
  record.insert(QStringLiteral("value"), QString::fromLocal8Bit(argv[3]).toInt());
  settings.setValue(QString::fromLocal8Bit(argv[2]), record);
  settings.sync();
  return settings.status() == QSettings::NoError ? 0 : 1;
}
