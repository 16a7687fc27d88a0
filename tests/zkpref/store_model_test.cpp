// The store's model test: processes of several kinds change one product's
// file at random and are killed at random; a checker then holds what they
// logged to a model of the store. Each key ends at the last change a sync
// acknowledged to it (or at a change whose sync never answered, where no
// acknowledged one surely came later), a removal or clear acknowledged stays,
// every opening answers what some order of the syncs explains, and nothing
// but the user's file is left beside it.
//
// The processes (programs/zkpref_model_worker.cpp): stores with one store,
// stores that open a second store of the product while changes are pending,
// under two different temporary folders, and a plain settings writer that
// takes only Qt's lock; an earlier release holds keys the current one has
// no file for yet.
//
// A short run of every kind of process is part of the suite; the long run,
// more of them for longer:
//   HESTREL_MODEL_PROCESSES=8 HESTREL_MODEL_SECONDS=600 HESTREL_MODEL_KINDS=store,two,two,plain,store
//     build/tests/zkpref_tests --gtest_filter='StoreModel*'   (HESTREL_MODEL_SEED=N repeats a seed)
// HESTREL_MODEL_KEEP=folder keeps the logs of a failed run there. The seed
// is printed with every failure; the same seed draws the same
// steps, though the kills and the processes' interleaving differ run to run.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QtCore/QBuffer>
#include <QtCore/QSettings>
#include <QtCore/QVariantMap>

#include "zkpref/internal/xml_format.hpp"
#include "zkpref/support/settings_xml.hpp"
#include "zkpref/support/zkpref_fixtures.hpp"

namespace {

using zkpref_test::read_file;
using zkpref_test::write_file;

constexpr int key_count = 12;  // as the worker has them
constexpr long long never = std::numeric_limits<long long>::max();

using Value = std::optional<std::string>;  // nullopt: the key is absent

std::string key_of(int i) { return i < 8 ? "m/k" + std::to_string(i) : "q/k" + std::to_string(i - 8); }
std::string shown(const Value &value) { return value ? "'" + *value + "'" : "absent"; }

long env_number(const char *name, long fallback) {
  const char *text = std::getenv(name);
  return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

// One sync asked for (or one run of the plain writer): the changes it
// carried, when it began and answered, and whether it was acknowledged.
struct Attempt {
  std::string who;
  long long t0 = 0;
  long long t1 = 0;  // killed before it answered: when it was surely gone
  bool acked = false;
  std::vector<std::string> changes;
  // What the attempt leaves key at, when it touches it.
  std::optional<Value> effect(const std::string &key) const {
    std::optional<Value> left;
    for (const std::string &change : changes) {
      if (change == "c") {
        left = Value();
      } else if (change.rfind("r:", 0) == 0 && change.substr(2) == key) {
        left = Value();
      } else if (change.rfind("s:" + key + "=", 0) == 0) {
        left = Value(change.substr(key.size() + 3));
      }
    }
    return left;
  }
};

struct Reading {
  std::string who;
  long long t0 = 0, t1 = 0;
  std::map<std::string, Value> values;
};

struct History {
  std::vector<Attempt> attempts;
  std::vector<Reading> readings;
};

std::vector<std::string> split(const std::string &text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) parts.push_back(part);
  return parts;
}

// reaped: when the process was seen gone, after which nothing it began can
// land (with a margin for the plain writer it ran, killed with it).
void parse_log(const std::string &who, const std::string &path, long long reaped, History &history) {
  std::istringstream in(read_file(path));
  std::string line;
  Attempt *open = nullptr;
  while (std::getline(in, line)) {
    const std::vector<std::string> words = split(line, ' ');
    if (words.size() >= 3 && words[0] == "B") {
      Attempt attempt;
      attempt.who = who;
      attempt.t0 = std::stoll(words[1]);
      if (words[2] != "-") attempt.changes = split(words[2], ';');
      attempt.t1 = reaped + 100000000LL;
      history.attempts.push_back(attempt);
      open = &history.attempts.back();
    } else if (words.size() >= 2 && (words[0] == "A" || words[0] == "F") && open) {
      open->t1 = std::stoll(words[1]);
      open->acked = words[0] == "A";
      open = nullptr;
    } else if (words.size() >= 3 && words[0] == "R") {
      Reading reading;
      reading.who = who;
      reading.t0 = std::stoll(words[1]);
      reading.t1 = std::stoll(words[2]);
      for (std::size_t i = 3; i < words.size(); ++i) {
        const auto equals = words[i].find('=');
        if (equals == std::string::npos)
          reading.values[words[i].substr(0, words[i].size() - 1)] = Value();
        else
          reading.values[words[i].substr(0, equals)] = Value(words[i].substr(equals + 1));
      }
      history.readings.push_back(reading);
    }
  }
}

// The changes to one key, indexed so that a long run's every reading is
// judged in logarithmic time.
class KeyHistory {
 public:
  KeyHistory(const History &history, const std::string &key) {
    for (const Attempt &a : history.attempts) {
      const std::optional<Value> effect = a.effect(key);
      if (!effect) continue;
      if (a.acked) acked_.push_back({a.t1, a.t0, &a});
      by_value_[*effect].push_back({a.t1, a.t0, &a});
    }
    std::sort(acked_.begin(), acked_.end());
    long long high = std::numeric_limits<long long>::min();
    for (const Mark &m : acked_) started_by_.push_back(high = std::max(high, m.t0));
    for (auto &entry : by_value_) {
      std::vector<Mark> &marks = entry.second;
      std::sort(marks.begin(), marks.end());
      std::vector<long long> &low = earliest_from_[entry.first];
      low.resize(marks.size());
      long long least = std::numeric_limits<long long>::max();
      for (std::size_t i = marks.size(); i-- > 0;) low[i] = least = std::min(least, marks[i].t0);
    }
  }

  // Empty when value is one that the key may hold at a moment known to lie
  // in [from, to] (to = never: at the end): its value before any change, or
  // the effect of an attempt that began before `to` with no acknowledged
  // change surely between its end and `from`.
  std::string explain(const std::string &key, const Value &initial, const Value &value, long long from,
                      long long to) const {
    // Acknowledged changes that surely ended before `from`; whatever ended
    // before the latest start among them was overtaken.
    const std::size_t done = static_cast<std::size_t>(
        std::lower_bound(acked_.begin(), acked_.end(), Mark{from, std::numeric_limits<long long>::min(), nullptr}) -
        acked_.begin());
    const Attempt *last = done > 0 ? acked_[done - 1].attempt : nullptr;
    if (!last && initial == value) return "";
    const long long overtaken_before = done > 0 ? started_by_[done - 1] : std::numeric_limits<long long>::min();
    const auto found = by_value_.find(value);
    if (found != by_value_.end()) {
      const std::vector<Mark> &marks = found->second;
      const std::size_t first = static_cast<std::size_t>(
          std::lower_bound(marks.begin(), marks.end(),
                           Mark{overtaken_before, std::numeric_limits<long long>::min(), nullptr}) -
          marks.begin());
      if (first < marks.size() && earliest_from_.at(value)[first] <= to) return "";
    }
    // The plain writer carries nothing over: where it makes the file, the
    // keys of the earlier release are gone without a change of a store's.
    if (!last && value == Value()) return "";
    std::string why = key + " is " + shown(value) + ", which no order of the syncs explains; its last acknowledged:";
    if (last) why += " " + shown(*last->effect(key)) + " by " + last->who;
    return why + "\n";
  }

 private:
  struct Mark {
    long long t1, t0;
    const Attempt *attempt;
    bool operator<(const Mark &o) const { return t1 != o.t1 ? t1 < o.t1 : t0 < o.t0; }
  };
  std::vector<Mark> acked_;                                // by end
  std::vector<long long> started_by_;                      // the latest start among acked_[0..i]
  std::map<Value, std::vector<Mark>> by_value_;            // by end
  std::map<Value, std::vector<long long>> earliest_from_;  // the earliest start among marks[i..]
};

struct Slot {
  std::string mode, tmpdir;
  pid_t pid = 0;
};

class StoreModel : public zkpref_test::PrefTest {
 protected:
  std::string folder() const { return release_dir(); }
  std::string file() const { return user_file(); }

  // An earlier release holds three of the keys; the current one has no file.
  std::map<std::string, Value> set_up_upgrade() {
    std::map<std::string, Value> initial;
    std::vector<zkpref_test::Record> records;
    for (int i = 0; i < key_count; ++i) initial[key_of(i)] = Value();
    for (int i = 0; i < 3; ++i) {
      records.push_back({key_of(i), "QString", "old" + std::to_string(i)});
      initial[key_of(i)] = Value("old" + std::to_string(i));
    }
    write_file(home() + "/.pelmoravine/2025-1/Tralvenic.xml", zkpref_test::settings_xml(records));
    return initial;
  }

  pid_t start(const Slot &slot, unsigned long seed, int tag, int steps, const std::string &log) {
    const std::string file_name = file();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("TMPDIR", slot.tmpdir.c_str(), 1);
      setenv("HESTREL_MODEL_PLAIN_WRITER", HESTREL_ZKPREF_PLAIN_SETTINGS_WRITER, 1);
      setenv("HESTREL_MODEL_FILE", file_name.c_str(), 1);
      const std::string seed_text = std::to_string(seed), tag_text = std::to_string(tag),
                        steps_text = std::to_string(steps);
      execl(HESTREL_ZKPREF_MODEL_WORKER, HESTREL_ZKPREF_MODEL_WORKER, slot.mode.c_str(), seed_text.c_str(),
            tag_text.c_str(), steps_text.c_str(), log.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    return pid;
  }
};

TEST_F(StoreModel, EveryAcknowledgedChangeHoldsThroughKillsAndCrowds) {
  const unsigned long seed = static_cast<unsigned long>(
      env_number("HESTREL_MODEL_SEED", static_cast<long>(std::random_device()() & 0x7fffffff)));
  const int processes = static_cast<int>(env_number("HESTREL_MODEL_PROCESSES", 4));
  const long seconds = env_number("HESTREL_MODEL_SECONDS", 3);
  SCOPED_TRACE("HESTREL_MODEL_SEED=" + std::to_string(seed));
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));

  const std::map<std::string, Value> initial = set_up_upgrade();
  const std::string other_tmp = root() + "/tmp2";
  std::filesystem::create_directories(other_tmp);
  const std::string logs = root() + "/logs";
  std::filesystem::create_directories(logs);

  // The kinds of process, taken in turn: HESTREL_MODEL_KINDS, comma-separated
  // ("store", "two", "plain"). The suite's short run has every kind too.
  std::vector<std::string> modes{"store", "two", "plain", "store"};
  if (const char *kinds = std::getenv("HESTREL_MODEL_KINDS"); kinds && *kinds) modes = split(kinds, ',');
  std::vector<Slot> workers(static_cast<std::size_t>(processes));
  for (int i = 0; i < processes; ++i) {
    workers[i].mode = modes[static_cast<std::size_t>(i) % modes.size()];
    workers[i].tmpdir = i % 2 ? other_tmp : tmp();
  }
  struct Run {
    std::string who, log;
    long long reaped = never;
  };
  std::vector<Run> runs;
  std::map<pid_t, std::size_t> run_of;
  auto now_ns = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  int started = 0, kills = 0, failures = 0;
  auto launch = [&](Slot &slot) {
    const std::string log = logs + "/" + std::to_string(started) + ".log";
    runs.push_back({slot.mode + "#" + std::to_string(started), log});
    slot.pid = start(slot, random(), started + 1, 20 + static_cast<int>(random() % 200), log);
    run_of[slot.pid] = runs.size() - 1;
    ++started;
  };
  for (Slot &slot : workers) launch(slot);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
    Slot &victim = workers[random() % workers.size()];
    if (random() % 3 == 0 && kill(victim.pid, SIGKILL) == 0) ++kills;
    for (Slot &slot : workers) {
      int status = 0;
      if (waitpid(slot.pid, &status, WNOHANG) != slot.pid) continue;
      runs[run_of[slot.pid]].reaped = now_ns();
      if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        ++failures;
      launch(slot);
    }
  }
  for (Slot &slot : workers) {
    if (kill(slot.pid, SIGKILL) == 0) ++kills;
    waitpid(slot.pid, nullptr, 0);
    runs[run_of[slot.pid]].reaped = now_ns();
  }
  // A last store opens, reads and synchronises undisturbed.
  Slot settle{"settle", tmp(), 0};
  launch(settle);
  int status = 0;
  waitpid(settle.pid, &status, 0);
  runs.back().reaped = now_ns();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the last store ended with " << status;
  EXPECT_EQ(failures, 0) << "worker processes that failed on their own";

  History history;
  for (const Run &run : runs) parse_log(run.who, run.log, run.reaped, history);
  std::size_t acked = 0, acked_changes = 0;
  for (const Attempt &a : history.attempts)
    if (a.acked) ++acked, acked_changes += a.changes.size();
  std::cout << "model run: seed " << seed << ", " << processes << " processes, " << started << " started, " << kills
            << " kills, " << acked << " acknowledged syncs with " << acked_changes << " changes, "
            << history.readings.size() << " openings checked\n";

  std::map<std::string, KeyHistory> keys;
  for (int i = 0; i < key_count; ++i) keys.emplace(key_of(i), KeyHistory(history, key_of(i)));
  std::string faults;
  int unexplained = 0;
  for (const Reading &reading : history.readings)
    for (const auto &entry : reading.values) {
      const std::string why =
          keys.at(entry.first).explain(entry.first, initial.at(entry.first), entry.second, reading.t0, reading.t1);
      if (why.empty()) continue;
      ++unexplained;
      if (faults.size() < 4000) faults += "opening by " + reading.who + ": " + why;
    }
  QSettings::SettingsMap end_map;
  QByteArray bytes = QByteArray::fromStdString(read_file(file()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  ASSERT_TRUE(hestrel::zkpref::readXmlFile(buffer, end_map)) << "the file does not parse";
  for (int i = 0; i < key_count; ++i) {
    const QString key = QString::fromStdString(key_of(i));
    const Value value = end_map.contains(key)
                            ? Value(end_map.value(key).toMap().value(QStringLiteral("value")).toString().toStdString())
                            : Value();
    const std::string why = keys.at(key_of(i)).explain(key_of(i), initial.at(key_of(i)), value, never - 1, never);
    unexplained += why.empty() ? 0 : 1;
    faults += why;
  }
  std::cout << "model run: " << unexplained << " values no order of the syncs explains\n";
  EXPECT_EQ(faults, "");
  // The logs of a failed run, kept where asked for a closer look.
  const char *keep = std::getenv("HESTREL_MODEL_KEEP");
  if (!faults.empty() && keep && *keep) {
    std::filesystem::create_directories(keep);
    std::filesystem::copy(logs, keep,
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
    std::ofstream(std::string(keep) + "/runs") << [&] {
      std::string text;
      for (const Run &run : runs) text += run.who + " " + run.log + " " + std::to_string(run.reaped) + "\n";
      return text;
    }();
  }

  std::vector<std::string> beside;
  for (const auto &entry : std::filesystem::directory_iterator(folder()))
    // Qt's lock (and the lock it takes to remove a stale one) of a writer
    // killed while it held it stays until the next writer of the settings
    // machinery takes it over, as Qt does.
    if (entry.path().filename() != "Tralvenic.xml" && entry.path().filename() != "Tralvenic.xml.lock" &&
        entry.path().filename() != "Tralvenic.xml.lock.rmlock")
      beside.push_back(entry.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>()) << "left beside the user's file";
}

}  // namespace
