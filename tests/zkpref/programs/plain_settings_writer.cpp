// A plain settings writer of another program: opens a preference file with
// the store's registered format and Qt's own settings object, sets one
// integer key record and synchronises. Exit status 0 when the sync reported
// no error. Arguments: file, key, value.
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
// rewrite shows.
void wait_for_settled_time(const char *file) {
  for (int i = 0; i < 100; ++i) {
    struct stat st {};
    struct timespec now {};
    if (stat(file, &st) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0) return;
    const long long age_ns = (now.tv_sec - st.st_mtim.tv_sec) * 1000000000LL + (now.tv_nsec - st.st_mtim.tv_nsec);
    if (age_ns > 30000000LL) return;
    usleep(5000);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  wait_for_settled_time(argv[1]);
  QSettings settings(QString::fromLocal8Bit(argv[1]), getQSettingsFormat());
  QVariantMap record;
  record.insert(QStringLiteral("dt"), QStringLiteral("int"));
  record.insert(QStringLiteral("value"), QString::fromLocal8Bit(argv[3]).toInt());
  settings.setValue(QString::fromLocal8Bit(argv[2]), record);
  settings.sync();
  return settings.status() == QSettings::NoError ? 0 : 1;
}
