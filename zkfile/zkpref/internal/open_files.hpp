// What the process shares about each user file open in it: the stores of the
// file share one map of it in the settings machinery, with the changes not
// yet written and what the machinery last took as the file's content.
#ifndef HESTREL_ZKPREF_INTERNAL_OPEN_FILES_HPP
#define HESTREL_ZKPREF_INTERNAL_OPEN_FILES_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QHashFunctions>
#include <QtCore/QSettings>
#include <QtCore/QString>

#include "zkpref/internal/file_bytes.hpp"
#include "zkpref/internal/user_file_call.hpp"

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

// Keeps what one call of the machinery on path took as the file's content
// (see open_files.cpp).
void note_machinery_bytes(const QString &path, const UserFileCall &call, bool write_confirmed);

// Whether the map the machinery holds of path was taken from these bytes.
bool machinery_took(const QString &path, const QByteArray &bytes);

// Whether a call of the machinery left it answering an earlier state of
// the file than content, the file as the store read it: it neither read nor
// wrote it, and did not take these bytes before. An empty or missing file
// it always reads itself, without the reader.
bool answers_earlier_file(const QString &path, const UserFileCall &call, const FileContent &content);

// Every key the stores open on the file answer (the machinery's map of it
// with the changes pending); nothing when none is open.
std::optional<QSettings::SettingsMap> every_key(const QString &path);

// Whether the machinery's map of path holds changes that it would write as
// the next object on the file is made: those of the stores open on it, or
// those a close gave up.
bool machinery_holds_changes(const QString &path);

// Whether the last store of path closed with changes no sync had written,
// and no opening has set the map anew since.
bool changes_given_up(const QString &path);

}  // namespace hestrel::zkpref

#endif
