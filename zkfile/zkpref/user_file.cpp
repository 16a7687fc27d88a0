// A store's user file: opening, synchronisation, mending a damaged file and
// closing (what lives here and what elsewhere: user_file.hpp).
#include "zkpref/internal/user_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include "zkpref/internal/file_lock.hpp"
#include "zkpref/internal/leftover_copies.hpp"
#include "zkpref/internal/machinery_lock.hpp"
#include "zkpref/internal/store_state.hpp"
#include "zkpref/internal/user_file_call.hpp"
#include "zkpref/internal/variant_flags.hpp"
#include "zkpref/internal/xml_format.hpp"
#include "zkpref/internal/xml_vocabulary.hpp"

namespace hestrel::zkpref {

// The settings machinery keeps one map per file for the whole process, and
// every settings object on that file shares it, with its pending changes
// (pinned in settings_machinery_test.cpp). A read of a damaged file empties that
// map for all of them, and the only other copy of the keys is what an open
// object answers. So the stores open on one file share one settings object
// on it that never enters a group: it answers every key at once, and an
// opening that finds the file damaged while another store has it open asks
// it before its own settings object reads the file. The changes pending in
// that map are kept beside it by what made them, which the map cannot tell:
// a sync puts them over what another process wrote, not the other way round.
struct OpenFile {
  int stores = 0;
  std::unique_ptr<QSettings> view;
  // Changes made in this process that the settings machinery has not yet
  // written, by full key. Touched only by the stores of the file, which are
  // used from one thread at a time. Standard containers: Qt's hash ends the
  // process when memory runs out, these throw to the caller.
  //
  // The keys set, each by its 64-bit hash, repeats included until they pile
  // up: a set then costs no allocation of its own. Holding the keys
  // themselves, in a hash of QStrings kept across writes, made setting and
  // synchronising 100000 keys about 20 % slower (bench/zkpref_benchmark,
  // BM_Store_SetAllSync/100000, 560 against 670 ms, run-to-run 5 %). Two
  // keys of one file with one hash are as good as impossible; should it
  // happen, the other key counts as set by this process too. Each set and
  // each removal carries its place in the order of the changes: a key set
  // and then removed, or removed with its group, is not the store's to
  // write, whatever value the map holds for it by then.
  struct SetMark {
    std::size_t hash;
    std::uint64_t order;
    bool operator<(const SetMark &o) const { return hash != o.hash ? hash < o.hash : order < o.order; }
  };
  std::vector<SetMark> set;
  std::size_t compact_at = compact_first;
  std::uint64_t next_order = 0;
  // Each with every key below it; "" for all keys.
  std::vector<std::pair<QString, std::uint64_t>> removed;
  std::set<QString> carried;
  // Whether the map was set anew to the file's content (answer_anew()):
  // the machinery then holds every key as a change of its own, which the
  // next sync writes, so over the file as it is by then.
  bool answered_anew = false;

  static constexpr std::size_t compact_first = 4096;

  bool unwritten() const { return !set.empty() || !removed.empty() || !carried.empty(); }
  // Whether the machinery's map holds changes it would write at its next
  // synchronisation, which making any object on the file is.
  bool pending() const { return unwritten() || answered_anew; }
  void written() {
    set.clear();
    compact_at = compact_first;
    removed.clear();
    carried.clear();
    answered_anew = false;
  }
  void key_set(const QString &key) {
    set.push_back({qHash(key), ++next_order});
    if (set.size() >= compact_at) compact();
  }
  void key_removed(const QString &prefix) { removed.emplace_back(prefix, ++next_order); }
  // Keeps the last set of each key.
  void compact() {
    std::sort(set.begin(), set.end());
    const auto last =
        std::unique(set.rbegin(), set.rend(), [](const SetMark &a, const SetMark &b) { return a.hash == b.hash; });
    set.erase(set.begin(), last.base());
    compact_at = 2 * set.size() + compact_first;
  }
  // After compact(): the place of the key's last set, 0 for none.
  std::uint64_t last_set(const QString &key) const {
    const std::size_t hash = qHash(key);
    const auto found = std::lower_bound(set.begin(), set.end(), SetMark{hash, 0});
    return found != set.end() && found->hash == hash ? found->order : 0;
  }
};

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

bool changes_given_up(const QString &path) {
  std::lock_guard<std::mutex> hold(views_mutex());
  return given_up().count(path) > 0;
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

UserFileCall call_on(const QString &file_name, FileContent *content, CopyRecord *copies) {
  UserFileCall call;
  call.file_name = file_name;
  call.content = content;
  call.copies = copies;
  return call;
}

// QSettings::sync through settings, or, when settings reports an error
// already, through a new object on its file. Qt keeps a settings object's
// first error for as long as the object lives, so its status cannot tell
// this sync's outcome; objects of one process on one file share the keys
// and pending changes, and a new object synchronises as it is made, with a
// status of its own. (Both pinned in settings_machinery_test.cpp.)
QSettings::Status sync_through_machinery(QSettings &settings, UserFileCall &call) {
  UserFileCallScope scope(call);
  if (settings.status() == QSettings::NoError) {
    settings.sync();
    return settings.status();
  }
  QSettings fresh(settings.fileName(), xml_format());
  return fresh.status();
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

// Whether the machinery's map of path holds changes that it would write as
// the next object on the file is made: those of the stores open on it, or
// those a close gave up.
bool machinery_holds_changes(const QString &path) {
  std::lock_guard<std::mutex> hold(views_mutex());
  const auto found = views().find(path);
  return (found != views().end() && found->second.pending()) || given_up().count(path) > 0;
}

// A call in which the machinery may read but never write: an opening, or
// objects that go.
UserFileCall reading_only(const QString &file_name) {
  UserFileCall call = call_on(file_name, nullptr, nullptr);
  call.refuse_write = true;
  return call;
}

// key in settings' current group, as the settings machinery names it.
QString full_key(const QSettings &settings, const QString &key) {
  const QString group = settings.group();
  return group.isEmpty() ? key : key.isEmpty() ? group : group + QLatin1Char('/') + key;
}

}  // namespace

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

bool is_damaged(FileContent &content, bool held_keys) {
  // A writer of this format replaces the file whole, and never with nothing:
  // a file cut to nothing that held keys lost them. The settings machinery
  // would take it as a file without keys without asking the reader (pinned
  // in settings_machinery_test.cpp), so it is judged here.
  if (content.bytes.isEmpty()) return held_keys;
  if (!content.parsed) {
    content.parsed = parse_settings(content.bytes, content.map, content.seen);
    if (!content.parsed) content.map.clear();
  }
  return !content.parsed;
}

UserFile::UserFile(const QString &path) : path_(path), locked_path_(lock_path(path)) {}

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

bool UserFile::move_aside(const FileContent &damaged, CopyRecord &copies) {
  // An earlier copy may be the only one left of the user's older settings:
  // each damage gets a name of its own, the lowest free one.
  for (int n = 0; n < std::numeric_limits<int>::max(); ++n) {
    const QString name = words::corrupt_copy_name(locked_path_, n);
    if (identity_at(name).exists || QFileInfo(name).isSymLink()) continue;
    if (create_file_whole(name, damaged.bytes, damaged.identity.mode, copies)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

bool UserFile::mend(FileContent &now, const QSettings::SettingsMap &keys, CopyRecord &copies) {
  if (!now.bytes.isEmpty() && !move_aside(now, copies)) return false;
  QByteArray bytes;
  VariantsSeen seen;
  if (!format_settings(keys, bytes, seen) || !replace_file_whole(locked_path_, bytes, now.identity.mode, copies))
    return false;
  // What the settings machinery reads next is what was just written.
  now.identity = identity_at(locked_path_);
  now.bytes = bytes;
  now.map = keys;
  now.seen = seen;
  now.parsed = true;
  return true;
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

ZKpref_Err UserFile::sync(QSettings &settings) {
  ZKprefProtection exclusive(locked_path_, 1);
  if (int rc = exclusive.lock(); rc != 0) return static_cast<ZKpref_Err>(rc);
  // Holding the exclusive lock, no other store is writing this file: a
  // recorded copy and an unheld lock beside it belong to syncs that were
  // killed.
  if (int rc = remove_stale_machinery_lock(locked_path_); rc != 0) return static_cast<ZKpref_Err>(rc);
  CopyRecord copies(locked_path_);
  copies.remove_leftover();
  // A writer that takes only the machinery's lock may change the file
  // between the store's read and the machinery's write: the write is then
  // refused and the round begins again from the file as it is. Bounded, so
  // that a stream of such writers cannot hold the store here for ever.
  ZKpref_Err result = ZKPREF_ACCESS_ERROR;
  for (int round = 0; round < max_sync_rounds; ++round) {
    bool overtaken = false;
    result = sync_round(settings, copies, overtaken);
    if (!overtaken) return result;
  }
  return result;
}

ZKpref_Err UserFile::sync_round(QSettings &settings, CopyRecord &copies, bool &overtaken) {
  // Read before the settings machinery does: it empties its map of the file
  // before it opens it, so a read that fails inside it costs the keys, and
  // it writes all the same (pinned in settings_machinery_test.cpp). While
  // the file keeps the identity last seen, the machinery reads nothing
  // either (it reads again only a file whose size or time changed), and the
  // bytes are neither read nor judged: judging 1000 keys costs a parse of
  // about 1.3 ms (BM_Floor_QtReaderBuildsMap/1000), a sync of an unchanged
  // file 55 us.
  FileContent now;
  if (read_file_whole(locked_path_, now, &last_seen_) == ReadResult::failed || !now.regular) return ZKPREF_ACCESS_ERROR;
  const bool changed = now.identity != last_seen_;
  const bool damaged = changed && now.identity.exists && is_damaged(now, held_keys_);
  // Damage found is what this sync reports, whether or not the keys could be
  // put back; until they can, nothing is written over the bytes.
  if (damaged && !mend(now, every_key(locked_path_).value_or(QSettings::SettingsMap()), copies))
    return ZKPREF_FORMAT_ERROR;
  if (changed && !damaged && now.identity.exists) take_in(now, settings);

  // Where the machinery's copy is an unnamed file until it is renamed into
  // place, a kill before then leaves nothing, and note() records it exactly;
  // skipping begin() there keeps a sync with nothing to write at 55 us
  // instead of 220-300 us (bench/zkpref_benchmark, SyncNothingPending).
  // The record is an aid: without it (a full temporary folder) the sync
  // still writes the file.
  if (copies_may_be_named()) (void)copies.begin();
  // Unchanged, the bytes were not read, and the machinery reads nothing.
  UserFileCall call = call_on(settings.fileName(), changed ? &now : nullptr, &copies);
  call.write_over = now.identity;
  ZKpref_Err result = outcome_code(call, sync_through_machinery(settings, call));
  if (result == ZKPREF_SUCCESS && changed && !damaged && open_ && open_->view &&
      answers_earlier_file(locked_path_, call, now)) {
    // A rewrite that kept the size and time, with nothing of this process's
    // to write over it: the machinery read nothing and answers the earlier
    // file. Set anew to the file's content, which is written back as it is,
    // under this lock, rather than left pending for whichever object of the
    // process synchronises next (making one does).
    answer_anew(*open_, now, settings);
    call = call_on(settings.fileName(), &now, &copies);
    call.write_over = now.identity;
    result = outcome_code(call, sync_through_machinery(settings, call));
  }
  if (call.write_refused) {
    // The machinery's map is what it read, the file is still to be read.
    note_machinery_bytes(locked_path_, call, false);
    last_seen_ = FileIdentity{};
    if (call.held_keys) held_keys_ = *call.held_keys;
    overtaken = true;
    return ZKPREF_ACCESS_ERROR;
  }
  // The rename is on disk only once the folder is.
  const bool folder_unflushed = result == ZKPREF_SUCCESS && call.wrote && !sync_folder_of(locked_path_);
  if (folder_unflushed) result = ZKPREF_ACCESS_ERROR;
  if (result == ZKPREF_SUCCESS && call.wrote && open_) open_->written();
  note_machinery_bytes(locked_path_, call, result == ZKPREF_SUCCESS);

  // What the machinery's map now is, as far as this store can prove it;
  // another program may replace the file the moment the machinery lets go
  // of its lock, so the file found at the name afterwards is taken for the
  // one written only while it has the written copy's inode, and a file
  // read is known by the identity the store read.
  if (outcome_code(call, QSettings::NoError) != ZKPREF_SUCCESS) {
    last_seen_ = FileIdentity{};
  } else if (call.wrote) {
    const FileIdentity after = identity_at(locked_path_);
    const bool ours = call.written_copy && after.exists && after.device == call.written_copy->device &&
                      after.inode == call.written_copy->inode;
    last_seen_ = ours ? after : FileIdentity{};
  } else if (!changed || call.read == UserFileCall::Read::parsed ||
             (now.identity.exists && machinery_took(locked_path_, now.bytes))) {
    last_seen_ = now.identity;
  }
  // Otherwise the machinery still holds an earlier file, and the one on
  // disk is still to be taken in.
  // A file whose rename may not be on disk is not known: the next sync
  // reads it and writes this process's changes, still unwritten, again.
  if (folder_unflushed) last_seen_ = FileIdentity{};
  if (call.held_keys) held_keys_ = *call.held_keys;
  if (result == ZKPREF_SUCCESS && !call.wrote && open_ && !open_->removed.empty() && !identity_at(locked_path_).exists)
    result = write_empty_file(copies);
  // Nothing written and no error: the machinery had nothing pending, as a
  // key set and removed again leaves it, and the record of those changes
  // is done with. Kept, it would apply them again over a later file.
  if (result == ZKPREF_SUCCESS && !call.wrote && open_) open_->written();
  if (damaged && result == ZKPREF_SUCCESS) result = ZKPREF_FORMAT_ERROR;
  return result;
}

ZKpref_Err UserFile::write_empty_file(CopyRecord &copies) {
  // Removals of keys the file never held (all carried over from an earlier
  // release, or set and removed again) leave the machinery nothing to
  // write, and with no file the next opening would carry the earlier
  // release over again: the file is written, empty, with the permissions
  // the machinery gives a file it makes.
  QByteArray bytes;
  VariantsSeen seen;
  const QString folder = QFileInfo(locked_path_).absolutePath();
  if (!QDir().mkpath(folder) || !format_settings(QSettings::SettingsMap(), bytes, seen) ||
      !create_file_whole(locked_path_, bytes, 0644, copies))
    return ZKPREF_ACCESS_ERROR;
  open_->written();
  last_seen_ = FileIdentity{};
  held_keys_ = false;
  return ZKPREF_SUCCESS;
}

bool UserFile::copies_may_be_named() {
  if (!copies_may_be_named_) {
    // The settings machinery makes its copy unnamed wherever the folder
    // allows it (pinned in settings_machinery_test.cpp).
    const QByteArray folder = QFile::encodeName(QFileInfo(locked_path_).absolutePath());
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    copies_may_be_named_ = fd < 0;
  }
  return *copies_may_be_named_;
}

void UserFile::close(std::unique_ptr<QSettings> &settings) {
  if (!settings) return;
  // Destroying a settings object with changes pending synchronises it; on
  // a file, or a machinery lock beside it, that is no longer a regular one
  // that would wait forever, so those changes are given up with the object
  // left undestroyed (the sync before the close has reported why).
  // Otherwise the object goes with every write refused: what the sync
  // before the close could not write stays unwritten, rather than written
  // outside every lock and without the sync's reading of the file.
  const FileIdentity at_close = identity_at(locked_path_);
  if ((at_close.exists && !S_ISREG(at_close.mode)) || machinery_lock_cannot_be_taken(locked_path_)) {
    (void)settings.release();
    detach();
    return;
  }
  UserFileCall call = reading_only(settings->fileName());
  {
    UserFileCallScope scope(call);
    settings.reset();
  }
  note_machinery_bytes(locked_path_, call, false);
  detach();
}

bool UserFile::shares_changes() const { return open_ && open_->stores > 1; }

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
