// Reading and dropping the machine-wide and installation-wide layers.
#include "zkpref/internal/shared_layers.hpp"

#include <sys/stat.h>

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include "zkpref/internal/store_state.hpp"
#include "zkpref/internal/variant_flags.hpp"

namespace hestrel::zkpref {

namespace {

// The explanation that goes with a settings object's status.
QString status_explanation(QSettings::Status status) {
  if (status == QSettings::FormatError) return format_error(ZKPREF_FORMAT_ERROR);
  if (status == QSettings::AccessError) return format_error(ZKPREF_ACCESS_ERROR);
  return QString();
}

// Only regular files are read: opening a FIFO for reading waits for a
// writer that may never come, holding every lock of the opening.
bool is_other_than_regular(const QString &path) {
  struct stat status {};
  return ::stat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISREG(status.st_mode);
}

}  // namespace

// Reads one shared layer. A layer whose path is empty or whose file is
// missing keeps what it had; one that fails to load is dropped with a warning.
void load_layer(const QString &path, std::unique_ptr<QSettings> &layer, const char *which) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return;
  const bool readable = !is_other_than_regular(path);
  std::unique_ptr<QSettings> loaded;
  if (readable) loaded = std::make_unique<QSettings>(path, xml_format());
  if (!readable || loaded->status() != QSettings::NoError) {
    qWarning() << "scan_profile" << which << " setting(" << path << ") failed. "
               << status_explanation(readable ? loaded->status() : QSettings::AccessError);
    layer.reset();
    return;
  }
  layer = std::move(loaded);
  hestrel::zkpref::watch_variants(*layer);
}

// Drops both shared layers, so the next opening reads them again. Called
// under the store lock by whoever brought the count of open stores to 0.
void drop_shared_layers() {
  auto &layers = shared_layers();
  layers.first_level_settings.reset();
  layers.second_level_settings.reset();
  layers.zkpref_initialized = false;
}

}  // namespace hestrel::zkpref
