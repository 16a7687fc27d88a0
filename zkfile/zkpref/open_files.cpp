// What the process shares about each user file: the stores open on it, the
// changes they made that no sync has written, what the settings machinery
// last took as its content, and the setting anew of the machinery's map.
#include "zkpref/internal/open_files.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include <QtCore/QStringList>

#include "zkpref/internal/store_state.hpp"
#include "zkpref/internal/user_file.hpp"
#include "zkpref/internal/variant_flags.hpp"

namespace hestrel::zkpref {

namespace {

// Never destroyed: a store whose handle is never deleted keeps its file's
// object to the end of the process, past Qt's own teardown.
std::mutex &views_mutex() {
  static auto *mutex = new std::mutex;
  return *mutex;
}

std::map<QString, OpenFile> &views() {
  static auto *open = new std::map<QString, OpenFile>;
  return *open;
}

// The files whose last store closed while the machinery's map still held
// changes no sync had written: the close gave them up, but the machinery
// keeps them in its process cache (pinned in settings_machinery_test.cpp)
// and would answer them to the next object made on the file, and write
// them. The next opening sets the map anew to the file as it reads it.
std::set<QString> &given_up() {
  static auto *files = new std::set<QString>;
  return *files;
}

// The settings machinery keeps its map of a file for the whole process, also
// once no object is open on it, and answers a new object from it without
// reading while the file keeps the size and modification time it last read
// or wrote (pinned in settings_machinery_test.cpp). A rewrite of the same
// size within one tick of the file system's clock keeps both, and one in
// place keeps even the inode. So what the machinery last took as each
// file's content is kept here by the hash of its bytes: a file whose bytes
// hash otherwise is one it has not read. Hashing bytes already read costs
// little beside the parse of 1000 keys (about 1.3 ms) that judging them
// takes, which is spent only when they differ.
std::mutex &machinery_bytes_mutex() {
  static auto *mutex = new std::mutex;
  return *mutex;
}

std::map<QString, std::size_t> &machinery_bytes() {
  static auto *hashes = new std::map<QString, std::size_t>;
  return *hashes;
}

// The prefixes removed, each once, so that judging every key of a file
// costs one look per level of the key rather than one per removal: a sync
// of 64000 removals over a file another process rewrote took 24.7 s when
// each key was held against each removal.
class Removals {
 public:
  explicit Removals(const std::vector<std::pair<QString, std::uint64_t>> &removed) {
    for (const auto &one : removed) {
      std::uint64_t &order = one.first.isEmpty() ? all_ : prefixes_[one.first];
      order = std::max(order, one.second);
    }
  }
  bool empty() const { return prefixes_.empty() && all_ == 0; }
  // The place of the last removal of key or of a group above it; 0 for none.
  std::uint64_t last_over(const QString &key) const {
    std::uint64_t last = all_;
    if (prefixes_.empty()) return last;
    for (qsizetype slash = key.indexOf(QLatin1Char('/')); slash >= 0; slash = key.indexOf(QLatin1Char('/'), slash + 1))
      last = std::max(last, order_of(key.left(slash)));
    return std::max(last, order_of(key));
  }

 private:
  std::uint64_t order_of(const QString &prefix) const {
    const auto found = prefixes_.find(prefix);
    return found == prefixes_.end() ? 0 : found->second;
  }
  std::unordered_map<QString, std::uint64_t> prefixes_;
  std::uint64_t all_ = 0;
};

// key in settings' current group, as the settings machinery names it.
QString full_key(const QSettings &settings, const QString &key) {
  const QString group = settings.group();
  return group.isEmpty() ? key : key.isEmpty() ? group : group + QLatin1Char('/') + key;
}

}  // namespace

bool changes_given_up(const QString &path) {
  std::lock_guard<std::mutex> hold(views_mutex());
  return given_up().count(path) > 0;
}

// Keeps what one call of the machinery on path took as the file's content.
// A read that failed leaves its map unknown, and a write that may not have
// reached the file leaves the file unknown: both are forgotten, so that the
// bytes are judged the next time the machinery does not read them.
void note_machinery_bytes(const QString &path, const UserFileCall &call, bool write_confirmed) {
  std::lock_guard<std::mutex> hold(machinery_bytes_mutex());
  const bool failed_read = call.read == UserFileCall::Read::damaged || call.read == UserFileCall::Read::unreadable;
  if (failed_read || (call.wrote && !write_confirmed))
    machinery_bytes().erase(path);
  else if (call.bytes_hash)
    machinery_bytes()[path] = *call.bytes_hash;
}

// Whether the map the machinery holds of path was taken from these bytes.
bool machinery_took(const QString &path, const QByteArray &bytes) {
  const std::size_t hash = bytes_hash(bytes);
  std::lock_guard<std::mutex> hold(machinery_bytes_mutex());
  const auto found = machinery_bytes().find(path);
  return found != machinery_bytes().end() && found->second == hash;
}

// Whether a call of the machinery left it answering an earlier state of
// the file than content, the file as the store read it: it neither read nor
// wrote it, and did not take these bytes before. An empty or missing file
// it always reads itself, without the reader.
bool answers_earlier_file(const QString &path, const UserFileCall &call, const FileContent &content) {
  return call.read == UserFileCall::Read::not_asked && !call.wrote && content.identity.exists &&
         !content.bytes.isEmpty() && !machinery_took(path, content.bytes);
}

// Every key the stores open on the file answer (the machinery's map of it
// with the changes pending); nothing when none is open.
std::optional<QSettings::SettingsMap> every_key(const QString &path) {
  std::lock_guard<std::mutex> hold(views_mutex());
  const auto found = views().find(path);
  if (found == views().end() || !found->second.view) return std::nullopt;
  QSettings &view = *found->second.view;
  QSettings::SettingsMap map;
  const QStringList keys = view.allKeys();
  for (const QString &key : keys) map.insert(key, view.value(key));
  return map;
}

// Whether the machinery's map of path holds changes that it would write as
// the next object on the file is made: those of the stores open on it, or
// those a close gave up.
bool machinery_holds_changes(const QString &path) {
  std::lock_guard<std::mutex> hold(views_mutex());
  const auto found = views().find(path);
  return (found != views().end() && found->second.pending()) || given_up().count(path) > 0;
}

void UserFile::take_in_beside_open_stores() {
  // Parsed and sound only where other stores of the file are open.
  if (!opening_content_.parsed || opening_content_.bytes.isEmpty()) return;
  OpenFile *open = nullptr;
  {
    std::lock_guard<std::mutex> hold(views_mutex());
    const auto found = views().find(locked_path_);
    if (found != views().end() && found->second.view && found->second.pending()) open = &found->second;
  }
  if (open) answer_anew(*open, opening_content_, *open->view);
}

void UserFile::attach() {
  std::lock_guard<std::mutex> hold(views_mutex());
  OpenFile &open = views()[locked_path_];
  if (!open.view) {
    // Made during an opening, which writes nothing.
    UserFileCall call = reading_only(locked_path_);
    {
      UserFileCallScope scope(call);
      open.view = std::make_unique<QSettings>(locked_path_, xml_format());
    }
    note_machinery_bytes(locked_path_, call, open.view->status() == QSettings::NoError);
  }
  ++open.stores;
  open_ = &open;
}

void UserFile::detach() {
  if (!open_) return;
  open_ = nullptr;
  std::lock_guard<std::mutex> hold(views_mutex());
  const auto found = views().find(locked_path_);
  if (found == views().end() || --found->second.stores > 0) return;
  // Whatever a sync could not write is given up, not written as the shared
  // object goes, outside every lock and over what others wrote since.
  if (found->second.pending()) given_up().insert(locked_path_);
  UserFileCall call = reading_only(locked_path_);
  {
    UserFileCallScope scope(call);
    views().erase(found);
  }
  note_machinery_bytes(locked_path_, call, false);
}

void UserFile::take_in(const FileContent &now, QSettings &settings) {
  // Nothing of this process's to write, and no map set anew pending: the
  // machinery writes nothing over the file either.
  if (!open_ || !open_->view || !open_->pending()) return;
  answer_anew(*open_, now, settings);
}

void UserFile::answer_anew(OpenFile &open, const FileContent &now, QSettings &settings) {
  // The machinery merges its pending changes over the file only when it
  // reads the file again, which it does only for a file whose size or time
  // changed, and a carried-over key is one of its changes like any other.
  // So what it answers and writes is made here and set anew on a cleared
  // map (both pinned in settings_machinery_test.cpp): the file as it is
  // now, with what this process changed over it. The carry-over fills only
  // a file that does not exist yet: once one does, whatever another program
  // put in it or removed from it stands, and the carried keys are dropped.
  QSettings &view = *open.view;
  QSettings::SettingsMap wanted = now.map;
  {
    // Cleared below: changes a close gave up are gone with the rest.
    std::lock_guard<std::mutex> hold(views_mutex());
    given_up().erase(locked_path_);
  }
  const Removals removals(open.removed);
  if (!removals.empty())
    for (auto key = wanted.begin(); key != wanted.end();)
      key = removals.last_over(key.key()) > 0 ? wanted.erase(key) : std::next(key);
  // What the store set last, after any removal over it, is what the map
  // answers for it now.
  open.compact();
  const QStringList answered = view.allKeys();
  for (const QString &key : answered) {
    const std::uint64_t set_at = open.last_set(key);
    if (set_at > 0 && set_at > removals.last_over(key)) wanted.insert(key, view.value(key));
  }
  open.carried.clear();
  // A cleared map is written as it was set only while the machinery does
  // not read the file again before it writes, which it does for a file of
  // another size or time than it last read: what the clear removes would
  // then be an older file's keys, and the file's others would stay. So it
  // reads the file now, under its lock, its write refused, and the clear
  // removes the keys of the file as it is.
  FileContent again = now;
  UserFileCall reread = call_on(locked_path_, &again, nullptr);
  reread.refuse_write = true;
  {
    UserFileCallScope scope(reread);
    view.sync();
  }
  note_machinery_bytes(locked_path_, reread, false);
  view.clear();
  for (auto entry = wanted.cbegin(); entry != wanted.cend(); ++entry) view.setValue(entry.key(), entry.value());
  open.answered_anew = true;
  if (now.seen.any) variant_written(settings, now.seen.running);
}

void UserFile::key_set(const QSettings &settings, const QString &key) {
  if (open_) open_->key_set(full_key(settings, key));
}

void UserFile::key_removed(const QSettings &settings, const QString &key) {
  if (!open_) return;
  open_->key_removed(full_key(settings, key));
}

void UserFile::all_keys_removed() {
  if (!open_) return;
  open_->written();
  open_->key_removed(QString());
}

void UserFile::carried_over(const QSettings &settings, const QStringList &keys) {
  if (!open_) return;
  for (const QString &key : keys) open_->carried.insert(full_key(settings, key));
}

bool UserFile::has_unwritten_changes() const { return open_ && open_->unwritten(); }

bool UserFile::group_left() {
  if (caller_groups_ == 0) return false;
  --caller_groups_;
  return true;
}

}  // namespace hestrel::zkpref
