// Opening a store: the shared layers, the count of open stores, the user's
// file read under the shared lock (carried over from an earlier release
// when it does not exist yet), and the repair of a damaged one.
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <boost/filesystem.hpp>

#include <QtCore/QFile>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSettings>
#include <QtCore/QString>

#include "zkfile_release.hpp"
#include "zkpref.hpp"
#include "zkpref/internal/carry_over.hpp"
#include "zkpref/internal/file_bytes.hpp"
#include "zkpref/internal/file_lock.hpp"
#include "zkpref/internal/leftover_copies.hpp"
#include "zkpref/internal/load_outcome.hpp"
#include "zkpref/internal/machinery_lock.hpp"
#include "zkpref/internal/open_files.hpp"
#include "zkpref/internal/release_files.hpp"
#include "zkpref/internal/shared_layers.hpp"
#include "zkpref/internal/store_state.hpp"
#include "zkpref/internal/user_file.hpp"
#include "zkpref/internal/user_file_call.hpp"
#include "zkpref/internal/variant_flags.hpp"
#include "zkpref/internal/xml_format.hpp"
#include "zkpref/internal/xml_vocabulary.hpp"

namespace {

using hestrel::zkpref::drop_shared_layers;
using hestrel::zkpref::format_error;
using hestrel::zkpref::load_layer;
using hestrel::zkpref::shared_layers;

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

int ZKPREF::createEmptyPreferenceFile(QFile &file) {
  const boost::filesystem::path directory(
      pelmoravine::preferences::internal::get_zkpref_directory(pelmoravine::release_name()));
  if (!boost::filesystem::exists(directory)) boost::filesystem::create_directories(directory);
  if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) file.close();
  return file.exists() ? 0 : 1;
}

namespace hestrel::zkpref {

UserFile::UserFile(const QString &path) : path_(path), locked_path_(lock_path(path)) {}

ZKpref_Err UserFile::open(std::unique_ptr<QSettings> &settings) {
  // Read here, under the shared lock, before the settings machinery sees the
  // file: a read that failed inside it would leave its cache holding an
  // empty map for the file, which a later opening would take as the file.
  const ReadResult got = read_file_whole(locked_path_, opening_content_);
  if (got == ReadResult::failed || !opening_content_.regular) {
    opening_content_ = FileContent{};
    warn_user_file_failed(path_, ZKPREF_ACCESS_ERROR);
    return ZKPREF_ACCESS_ERROR;
  }
  if (damaged_beside_open_stores()) {
    // A new settings object would read the damaged file and empty the map
    // that every store of the file shares: mended first, with what they hold.
    warn_user_file_failed(path_, ZKPREF_FORMAT_ERROR);
    const ZKpref_Err repaired = repair_at_opening(settings);
    if (repaired != ZKPREF_SUCCESS) {
      settings.reset();
      return repaired;
    }
    repaired_at_open_ = true;
  } else {
    if (machinery_holds_changes(locked_path_) && machinery_lock_cannot_be_taken(locked_path_)) {
      // Making the object, the machinery would wait there forever for its
      // lock before its write is refused.
      report_lock_failure(QFile::encodeName(machinery_lock_name(locked_path_)).constData(), "not a regular file");
      return ZKPREF_LOCK_ERROR;
    }
    take_in_beside_open_stores();
    const ZKpref_Err made = make_settings(settings, opening_content_);
    if (made == ZKPREF_ACCESS_ERROR) return made;
    damaged_at_opening_ = made == ZKPREF_FORMAT_ERROR;
    if (damaged_at_opening_) damaged_identity_ = opening_content_.identity;
  }
  // Joined now, before any carry-over makes changes pending: the shared
  // object synchronises as it is made.
  attach();
  // Changes a close gave up are dropped before anything else is asked of
  // the map, a carry-over first of all.
  if (answer_anew_ && changes_given_up(locked_path_)) {
    answer_anew(*open_, *answer_anew_, *settings);
    answer_anew_.reset();
  }
  if (read_other_file_beside_changes_) take_in_file_read_during_opening(*settings);
  return ZKPREF_SUCCESS;
}

bool UserFile::damaged_beside_open_stores() {
  FileContent &content = opening_content_;
  if (content.bytes.isEmpty()) return false;
  others_keys_ = every_key(locked_path_);
  if (!others_keys_) return false;
  // Parsed once: the settings machinery takes this map if it reads the file.
  if (!is_damaged(content, false)) {
    others_keys_.reset();
    return false;
  }
  damaged_identity_ = content.identity;
  return true;
}

ZKpref_Err UserFile::make_settings(std::unique_ptr<QSettings> &settings, FileContent &content) {
  answer_anew_.reset();
  UserFileCall call = call_on(locked_path_, &content, nullptr);
  // Making the object synchronises the machinery's map of the file, which
  // writes the changes pending in it, those of every store of the file in
  // the process (pinned in settings_machinery_test.cpp), under the shared
  // lock only: an opening reads, and that write is refused.
  call.refuse_write = true;
  const bool pending = machinery_holds_changes(locked_path_);
  {
    UserFileCallScope scope(call);
    settings = std::make_unique<QSettings>(path_, xml_format());
  }
  read_other_file_beside_changes_ = pending && call.read == UserFileCall::Read::parsed && call.bytes_hash &&
                                    *call.bytes_hash != bytes_hash(content.bytes);
  // The refusal, or a write the machinery could not even begin (its lock,
  // its look at whether the file is writable), leaves an access error on
  // the object for as long as it lives: no fault of the read.
  write_declined_ = pending && settings->status() == QSettings::AccessError &&
                    (call.read == UserFileCall::Read::not_asked || call.read == UserFileCall::Read::parsed);
  note_machinery_bytes(locked_path_, call, settings->status() == QSettings::NoError);
  last_seen_ = content.identity;
  // The settings machinery answers an unchanged file it holds from its
  // cache without reading (pinned by QtAnswersAnUnchangedFileFromItsProcess-
  // Cache); a file that was not empty then held keys, as far as the store
  // can tell.
  held_keys_ = call.held_keys.value_or(content.identity.exists && content.identity.size > 0);
  const ZKpref_Err made = outcome_code(call, opening_status(*settings));
  if (made != ZKPREF_SUCCESS || !(changes_given_up(locked_path_) || answers_earlier_file(locked_path_, call, content)))
    return made;
  // The machinery answers an earlier file from its cache, or changes a
  // close gave up: the bytes are judged here as its reader would judge
  // them, and sound ones are what the store answers once it is open,
  // nothing written until its next sync.
  if (is_damaged(content, held_keys_)) return ZKPREF_FORMAT_ERROR;
  answer_anew_ = content;
  return ZKPREF_SUCCESS;
}

QSettings::Status UserFile::opening_status(const QSettings &settings) const {
  const QSettings::Status status = settings.status();
  return write_declined_ && status == QSettings::AccessError ? QSettings::NoError : status;
}

ZKpref_Err UserFile::finish_opening(std::unique_ptr<QSettings> &settings) {
  opening_content_ = FileContent{};
  others_keys_.reset();
  ZKpref_Err loaded = ZKPREF_SUCCESS;
  if (!repaired_at_open_) {
    loaded = damaged_at_opening_ ? ZKPREF_FORMAT_ERROR : status_code(opening_status(*settings));
    if (loaded != ZKPREF_SUCCESS) {
      warn_user_file_failed(path_, loaded);
      if (loaded == ZKPREF_FORMAT_ERROR) loaded = repair_at_opening(settings);
    }
  }
  if (loaded == ZKPREF_SUCCESS && answer_anew_ && open_ && open_->view) answer_anew(*open_, *answer_anew_, *settings);
  answer_anew_.reset();
  // A store that fails to open is no store of the file.
  if (loaded != ZKPREF_SUCCESS) detach();
  return loaded;
}

void UserFile::take_in_file_read_during_opening(QSettings &settings) {
  read_other_file_beside_changes_ = false;
  if (!open_ || !open_->view || !open_->pending()) return;
  // Under the shared lock still: no sync of a store of this temporary
  // folder writes meanwhile.
  FileContent now;
  if (read_file_whole(locked_path_, now) == ReadResult::failed || !now.regular || is_damaged(now, held_keys_)) return;
  answer_anew(*open_, now, settings);
}

ZKpref_Err UserFile::repair_at_opening(std::unique_ptr<QSettings> &settings) {
  // The shared lock the opening holds keeps every sync out; this one keeps
  // out other openings that found the file damaged too.
  ZKprefProtection corrupt_lock(words::corrupt_copy_name(locked_path_, 0), 1);
  if (corrupt_lock.lock() != 0) return ZKPREF_FORMAT_ERROR;
  CopyRecord copies(locked_path_);
  copies.remove_leftover();

  // Read again: another opening may have mended the file meanwhile.
  FileContent now;
  if (read_file_whole(locked_path_, now) == ReadResult::failed || !now.regular) return ZKPREF_ACCESS_ERROR;
  const bool damaged = now.identity.exists && (now.identity == damaged_identity_ || is_damaged(now, false));
  // Alone, the store opens empty; beside other open stores of the file it
  // keeps what they hold.
  if (damaged && !mend(now, others_keys_.value_or(QSettings::SettingsMap()), copies)) return ZKPREF_FORMAT_ERROR;
  settings.reset();
  return make_settings(settings, now);
}

}  // namespace hestrel::zkpref
