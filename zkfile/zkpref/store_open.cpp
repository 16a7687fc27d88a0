// Opening and closing a store: the shared layers, the count of open stores,
// carry-over from earlier releases; the user's file itself is handled by
// UserFile (internal/user_file.hpp).
#include <sys/stat.h>

#include <cerrno>

#include <memory>
#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSettings>
#include <QtCore/QString>

#include "zkerr.h"
#include "zkfile_release.hpp"
#include "zkpref.hpp"
#include "zkpref/internal/earlier_release_folder.hpp"
#include "zkpref/internal/file_bytes.hpp"
#include "zkpref/internal/file_lock.hpp"
#include "zkpref/internal/release_files.hpp"
#include "zkpref/internal/store_state.hpp"
#include "zkpref/internal/user_file.hpp"
#include "zkpref/internal/variant_flags.hpp"

namespace {

using hestrel::zkpref::format_error;
using hestrel::zkpref::shared_layers;
using hestrel::zkpref::xml_format;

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

// Silences the default handle while earlier releases are searched, and
// gives back printing only when it printed before, also on an exception.
class QuietDefaultHandle {
 public:
  QuietDefaultHandle() {
    zkerr_print_state(-1, &was_printing_);
    zkerr_suppress_print(-1);
  }
  QuietDefaultHandle(const QuietDefaultHandle &) = delete;
  QuietDefaultHandle &operator=(const QuietDefaultHandle &) = delete;
  ~QuietDefaultHandle() {
    if (was_printing_) zkerr_restore_print(-1);
  }

 private:
  int was_printing_ = 0;
};

// What one earlier release's file gave the carry-over.
enum class Carried { nothing, keys, unreadable };

// Copies every key record of an earlier release's file unchanged into the
// user store. A file that is missing, empty, no regular file or does not
// parse gives nothing, and the search goes on to older releases; one that
// exists but cannot be read stops it: taking an older release instead would
// be for good, as the first sync writes the current release's file. A
// folder that cannot hold the user's file holds nothing to carry.
Carried carry_over(const QString &path, QSettings &settings, hestrel::zkpref::UserFile *user_file) {
  namespace z = hestrel::zkpref;
  const QByteArray name = QFile::encodeName(path);
  struct stat status {};
  if (::stat(name.constData(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Carried::nothing;
    // A folder the user cannot search, that cannot hold the user's file.
    if (errno == EACCES && !z::folder_may_hold_users_file(path)) return Carried::nothing;
    return Carried::unreadable;
  }
  if (!S_ISREG(status.st_mode)) return Carried::nothing;
  z::FileContent earlier;
  const z::ReadResult read = z::read_file_whole(path, earlier);
  if (read == z::ReadResult::missing) return Carried::nothing;
  if (read == z::ReadResult::failed) return Carried::unreadable;
  if (!earlier.regular || z::is_damaged(earlier, false) || earlier.map.isEmpty()) return Carried::nothing;
  for (auto entry = earlier.map.cbegin(); entry != earlier.map.cend(); ++entry) {
    settings.setValue(entry.key(), entry.value());
    z::key_written(settings, entry.key());
  }
  if (user_file) user_file->carried_over(settings, earlier.map.keys());
  return Carried::keys;
}

// Carries the newest earlier release's file that holds keys over into
// settings: 0, or 6 (with the warning naming it) when the search met a file
// that cannot be read. Nothing is carried and nothing written then, so the
// next opening that can read the file carries it over.
ZKpref_Err carry_over_newest(hestrel::zkpref::ReleaseFiles &files, QSettings &settings,
                             hestrel::zkpref::UserFile &user_file) {
  // Another store of the file in this process carried over already: its
  // changes, pending in the map every store of the file shares, stay.
  if (!settings.allKeys().isEmpty()) return ZKPREF_SUCCESS;
  QuietDefaultHandle quiet;
  for (const std::string &release : zkfile_get_past_release_names()) {
    if (!files.may_exist(release)) continue;
    const QString earlier = files.file(release);
    const Carried got = carry_over(earlier, settings, &user_file);
    if (got == Carried::keys) break;
    if (got == Carried::unreadable) {
      hestrel::zkpref::warn_user_file_failed(earlier, ZKPREF_ACCESS_ERROR);
      return ZKPREF_ACCESS_ERROR;
    }
  }
  return ZKPREF_SUCCESS;
}

// A closing whose sync failed writes nothing (UserFile::close), and the
// caller has no other way to learn that its settings were not saved, nor
// what became of them.
void report_unsaved_at_close(ZKpref_Err synced, const QSettings *settings, const hestrel::zkpref::UserFile *user_file) {
  if (synced == ZKPREF_SUCCESS || !settings || !user_file || !user_file->has_unwritten_changes()) return;
  const char *what_became = user_file->shares_changes()
                                ? "the changes stay pending for the other stores of the file in this process."
                                : "the changes are given up.";
  zkerr_throw(-1, ZKERR_WARNING,
              "%s: Changes to preference file('%s') could not be saved. %s Closing wrote nothing; %s\n", "~ZKPREF",
              settings->fileName().toUtf8().constData(), format_error(synced).toUtf8().constData(), what_became);
}

}  // namespace

ZKPREF::ZKPREF(ZKPREF_PRODUCTS product, bool migrate) : product(product) {
  ZKpref_Err result = initialize_handle(migrate);
  if (result != ZKPREF_SUCCESS) {
    // A failed opening writes nothing, not even what it carried over.
    if (user_file) user_file->close(settings);
    settings.reset();
    throw std::runtime_error(format_error(result).toStdString());
  }
}

ZKPREF::~ZKPREF() {
  // A destructor cannot report: a synchronisation that runs out of memory
  // leaves the pending changes unwritten, as any sync that fails.
  try {
    report_unsaved_at_close(syncSettings(), settings.get(), user_file.get());
  } catch (...) {
  }
  if (user_file) user_file->close(settings);
  settings.reset();
  auto &layers = shared_layers();
  layers.nactivehandles.fetch_sub(1);
  QWriteLocker locker(&hestrel::zkpref::zkpref_mutex());
  if (layers.nactivehandles.load() == 0) drop_shared_layers();
}

ZKpref_Err ZKPREF::initialize_handle(bool migrate) {
  const auto &table = hestrel::zkpref::products();
  if (static_cast<int>(product) < 0 || static_cast<std::size_t>(product) >= table.size()) return ZKPREF_PRODUCT_UNKNOWN;

  QWriteLocker locker(&hestrel::zkpref::zkpref_mutex());
  osAttribute = ZKPREF_PLATFORM_NONE;

  auto &layers = shared_layers();
  if (!layers.zkpref_initialized || qEnvironmentVariableIsSet("PELMORAVINE_ZKPREF_TEST")) {
    namespace where = pelmoravine::preferences::internal;
    load_layer(where::get_machine_preferences_path(), layers.first_level_settings, ": Loading first level fallback ");
    load_layer(where::get_suite_preferences_path(), layers.second_level_settings, ": Loading second level fallback ");
    layers.zkpref_initialized = true;
  }

  // The carry-over below asks for the earlier releases' files through the
  // same lookup, so the application-data directory is asked for once.
  hestrel::zkpref::ReleaseFiles files(product);
  const QString path = files.file(pelmoravine::release_name());
  // Opening and synchronisation lock one form of the path, so a reader and a
  // writer in two processes exclude each other whatever form it was built in.
  user_file = std::make_unique<hestrel::zkpref::UserFile>(path);
  ZKprefProtection shared_lock(user_file->locked_path(), 0);
  if (int rc = shared_lock.lock(); rc != 0) return static_cast<ZKpref_Err>(rc);

  if (ZKpref_Err rc = user_file->open(settings); rc != ZKPREF_SUCCESS) return rc;
  QFile file(path);
  if (!file.exists()) {
    if (migrate) {
      if (ZKpref_Err rc = carry_over_newest(files, *settings, *user_file); rc != ZKPREF_SUCCESS) return rc;
    } else if (createEmptyPreferenceFile(file) == 1) {
      return ZKPREF_FAILURE;
    }
  }

  layers.nactivehandles.fetch_add(1);
  // No store comes out of a failed opening, so it must not hold the shared
  // layers alive for the rest of the process.
  auto give_back_count = [&layers] {
    if (layers.nactivehandles.fetch_sub(1) == 1) drop_shared_layers();
  };
  ZKpref_Err result = ZKPREF_FAILURE;
  try {
    result = user_file->finish_opening(settings);
  } catch (...) {
    give_back_count();
    throw;
  }
  if (result != ZKPREF_SUCCESS) give_back_count();
  if (settings) hestrel::zkpref::watch_variants(*settings);
  return result;
}

void ZKPREF::loadFromRelease(const std::string &release) {
  carry_over(pelmoravine::preferences::internal::get_zkpref_file(product, QString::fromStdString(release)), *settings,
             user_file.get());
}

int ZKPREF::createEmptyPreferenceFile(QFile &file) {
  const boost::filesystem::path directory(
      pelmoravine::preferences::internal::get_zkpref_directory(pelmoravine::release_name()));
  if (!boost::filesystem::exists(directory)) boost::filesystem::create_directories(directory);
  if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) file.close();
  return file.exists() ? 0 : 1;
}

ZKpref_Err ZKPREF::syncSettings() {
  if (!settings || !user_file) return ZKPREF_FAILURE;
  return user_file->sync(*settings);
}
