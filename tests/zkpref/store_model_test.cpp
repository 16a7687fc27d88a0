// The store's model test: processes of several kinds change one product's
// file at random and are killed at random; a checker then holds what they
// logged to a model of the store (support/model_history.hpp). Each key ends
// at the last change a sync or a close acknowledged to it (or at a change
// never acknowledged, where no acknowledged one surely came later), with its
// type; a removal, a group's removal or a clear acknowledged stays; a key of
// the earlier release stays until a change removes it; every opening
// answers what some order of the syncs explains (a second store, since its
// process last read the file, whose copy it shares), and one opened beside
// changes not yet synced answers those changes; and nothing but the user's
// file is left beside it.
//
// The processes (programs/zkpref_model_worker.cpp): stores with one store,
// stores that open a second store of the product while changes are pending,
// under two different temporary folders, and a plain settings writer that
// takes only Qt's lock; an earlier release holds keys the current one has
// no file for yet. The stores turn keys from one type to another, remove
// groups, close with changes pending, and now and then find their file's
// lock unobtainable at a sync or a close.
//
// A short run of every kind of process is part of the suite; the long run,
// more of them for longer:
//   HESTREL_MODEL_PROCESSES=8 HESTREL_MODEL_SECONDS=600 HESTREL_MODEL_KINDS=store,two,two,plain,store
//     build/tests/zkpref_tests --gtest_filter='StoreModel.*'   (HESTREL_MODEL_SEED=N repeats a seed)
// HESTREL_MODEL_KEEP=folder keeps the run's logs there. The seed
// is printed with every failure; the same seed draws the same steps, though
// the kills and the processes' interleaving differ run to run.
// HESTREL_MODEL_SABOTAGE=kind (drop, invent, drop-carried, type, close,
// second, group) makes the processes lose or invent changes, to see the
// checker catch it; StoreModelSabotage runs each once, briefly.
// HESTREL_MODEL_LOCK_FAULTS=0 leaves every lock obtainable.
//
// Every process runs in a process group of its own, and the test process
// reaps whatever a killed process leaves: a process is counted gone only
// once it and everything it started are, with no margin of time.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QtCore/QBuffer>
#include <QtCore/QSettings>
#include <QtCore/QVariantMap>

#include "zkpref/internal/xml_format.hpp"
#include "zkpref/support/model_history.hpp"
#include "zkpref/support/settings_xml.hpp"
#include "zkpref/support/zkpref_fixtures.hpp"

namespace {

using zkpref_model::split;
using zkpref_model::Value;
using zkpref_test::read_file;
using zkpref_test::write_file;

// As the worker has them.
const char *const model_keys[] = {"m/a/k0", "m/a/k1", "m/a/k2", "m/a/k3", "m/b/k4", "m/b/k5",
                                  "m/b/k6", "m/b/k7", "q/k0",   "q/k1",   "q/k2",   "q/k3"};

long env_number(const char *name, long fallback) {
  const char *text = std::getenv(name);
  return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

std::string env_text(const char *name) {
  const char *text = std::getenv(name);
  return text ? text : "";
}

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// While alive, the processes that a killed worker orphans become children
// of this process, which can then wait for every one of them.
class OrphansComeHome {
 public:
  OrphansComeHome() {
    prctl(PR_GET_CHILD_SUBREAPER, &before_);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  OrphansComeHome(const OrphansComeHome &) = delete;
  OrphansComeHome &operator=(const OrphansComeHome &) = delete;
  ~OrphansComeHome() { prctl(PR_SET_CHILD_SUBREAPER, before_); }

 private:
  int before_ = 0;
};

// Kills what is left of a worker's process group and waits for all of it:
// the worker first (its exit hands its children to this process), then
// every other member. Returns the worker's status.
int end_group(pid_t worker) {
  kill(-worker, SIGKILL);
  int status = 0;
  while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
  }
  while (waitpid(-worker, nullptr, 0) > 0 || errno == EINTR) {
  }
  return status;
}

struct ModelOptions {
  unsigned long seed = 0;
  int processes = 4;
  long seconds = 3;
  std::vector<std::string> kinds{"store", "two", "plain", "store"};
  std::string sabotage;
  bool lock_faults = true;  // the file's lock made unobtainable at some syncs and closes
};

struct ModelOutcome {
  std::string figures;
  zkpref_model::Verdict verdict;
  std::string failures;  // workers that ended on their own with an error, and how
  int settle_status = 0;
  std::vector<std::string> beside;  // left beside the user's file
};

struct Slot {
  std::string mode, tmpdir;
  pid_t pid = 0;
};

class StoreModel : public zkpref_test::PrefTest {
 protected:
  // An earlier release holds three of the keys, of three types; the current
  // one has no file.
  std::map<std::string, Value> set_up_upgrade() {
    std::map<std::string, Value> initial;
    for (const char *key : model_keys) initial[key] = Value();
    const std::vector<zkpref_test::Record> records{
        {"m/a/k0", "QString", "old0"}, {"m/a/k1", "int", "11"}, {"m/b/k4", "bool", "true"}};
    initial["m/a/k0"] = Value("s:old0");
    initial["m/a/k1"] = Value("i:11");
    initial["m/b/k4"] = Value("b:1");
    write_file(home() + "/.pelmoravine/2025-1/Tralvenic.xml", zkpref_test::settings_xml(records));
    return initial;
  }

  pid_t start(const Slot &slot, const ModelOptions &options, unsigned long seed, int tag, int steps,
              const std::string &log) {
    const std::string file_name = user_file(), blocked = root() + "/blocked", errors = log + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      if (!freopen(errors.c_str(), "a", stderr)) _exit(126);
      setenv("TMPDIR", slot.tmpdir.c_str(), 1);
      setenv("HESTREL_MODEL_PLAIN_WRITER", HESTREL_ZKPREF_PLAIN_SETTINGS_WRITER, 1);
      setenv("HESTREL_MODEL_FILE", file_name.c_str(), 1);
      if (options.lock_faults) setenv("HESTREL_MODEL_BLOCKED", blocked.c_str(), 1);
      setenv("HESTREL_MODEL_SABOTAGE", options.sabotage.c_str(), 1);
      const std::string seed_text = std::to_string(seed), tag_text = std::to_string(tag),
                        steps_text = std::to_string(steps);
      execl(HESTREL_ZKPREF_MODEL_WORKER, HESTREL_ZKPREF_MODEL_WORKER, slot.mode.c_str(), seed_text.c_str(),
            tag_text.c_str(), steps_text.c_str(), log.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);  // whichever of the two comes first
    return pid;
  }

  // The user's file at the end, each key with its type as the log shows it.
  std::map<std::string, Value> values_at_end() {
    QSettings::SettingsMap map;
    QByteArray bytes = QByteArray::fromStdString(read_file(user_file()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_TRUE(hestrel::zkpref::readXmlFile(buffer, map)) << "the file does not parse";
    const std::map<QString, std::string> letters{
        {QStringLiteral("QString"), "s:"}, {QStringLiteral("int"), "i:"}, {QStringLiteral("bool"), "b:"}};
    std::map<std::string, Value> values;
    for (const char *key : model_keys) {
      const QVariantMap record = map.value(QString::fromUtf8(key)).toMap();
      if (!map.contains(QString::fromUtf8(key))) {
        values[key] = Value();
        continue;
      }
      const QString type = record.value(QStringLiteral("dt")).toString();
      const auto letter = letters.find(type);
      QString text = record.value(QStringLiteral("value")).toString();
      if (type == QStringLiteral("bool")) text = record.value(QStringLiteral("value")).toBool() ? "1" : "0";
      values[key] = Value((letter != letters.end() ? letter->second : type.toStdString() + ":") + text.toStdString());
    }
    return values;
  }

  ModelOutcome run(const ModelOptions &options);
};

ModelOutcome StoreModel::run(const ModelOptions &options) {
  OrphansComeHome orphans;
  std::mt19937 random(static_cast<std::mt19937::result_type>(options.seed));
  const std::map<std::string, Value> initial = set_up_upgrade();
  const std::string other_tmp = root() + "/tmp2", logs = root() + "/logs";
  for (const std::string &folder : {other_tmp, logs, root() + "/blocked"}) std::filesystem::create_directories(folder);

  std::vector<Slot> workers(static_cast<std::size_t>(options.processes));
  for (std::size_t i = 0; i < workers.size(); ++i) {
    workers[i].mode = options.kinds[i % options.kinds.size()];
    workers[i].tmpdir = i % 2 ? other_tmp : tmp();
  }
  struct Run {
    std::string who, log;
    long long reaped = 0;
  };
  std::vector<Run> runs;
  std::map<pid_t, std::size_t> run_of;
  int started = 0, kills = 0;
  ModelOutcome outcome;
  auto launch = [&](Slot &slot) {
    const std::string log = logs + "/" + std::to_string(started) + ".log";
    runs.push_back({slot.mode + "#" + std::to_string(started), log});
    slot.pid = start(slot, options, random(), started + 1, 20 + static_cast<int>(random() % 200), log);
    run_of[slot.pid] = runs.size() - 1;
    ++started;
  };
  auto reap = [&](Slot &slot) {
    const int status = end_group(slot.pid);
    runs[run_of[slot.pid]].reaped = now_ns();
    return status;
  };
  for (Slot &slot : workers) launch(slot);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
  while (!workers.empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
    Slot &victim = workers[random() % workers.size()];
    if (random() % 3 == 0 && kill(-victim.pid, SIGKILL) == 0) ++kills;
    for (Slot &slot : workers) {
      // Seen ended, left unreaped until its whole group is gone.
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(slot.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
        continue;
      const int status = reap(slot);
      if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        outcome.failures += runs[run_of[slot.pid]].who + " ended with status " + std::to_string(status) + "\n";
      launch(slot);
    }
  }
  for (Slot &slot : workers) {
    if (kill(-slot.pid, SIGKILL) == 0) ++kills;
    reap(slot);
  }
  // A last store opens, reads, changes and synchronises undisturbed.
  Slot settle{"settle", tmp(), 0};
  launch(settle);
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(settle.pid), &ended, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  outcome.settle_status = reap(settle);

  zkpref_model::History history;
  for (const Run &run : runs) zkpref_model::parse_log(run.who, read_file(run.log), run.reaped, history);
  zkpref_model::add_file_makers(history);
  std::size_t acked = 0, acked_changes = 0;
  for (const zkpref_model::Attempt &a : history.attempts)
    if (a.acked) ++acked, acked_changes += a.changes.size();
  outcome.verdict = zkpref_model::judge(history, initial, values_at_end());
  std::ostringstream figures;
  figures << "model run: seed " << options.seed << ", " << options.processes << " processes, " << options.seconds
          << " s, " << started << " started, " << kills << " kills, " << acked << " acknowledged syncs and closes with "
          << acked_changes << " changes, " << history.closes << " closes (" << history.closes_pending
          << " with changes pending, " << history.closes_unsaved << " of them unsaved after a failed sync), "
          << history.syncs_refused << " failed syncs, " << history.readings.size() << " openings checked, "
          << outcome.verdict.unexplained << " values no order of the syncs explains";
  outcome.figures = figures.str();

  // The logs, kept where asked for a closer look.
  const std::string keep = env_text("HESTREL_MODEL_KEEP");
  if (!keep.empty()) {
    std::filesystem::create_directories(keep);
    std::filesystem::copy(logs, keep,
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
    std::ofstream runs_file(keep + "/runs");
    for (const Run &run : runs) runs_file << run.who << " " << run.log << " " << run.reaped << "\n";
  }
  for (const auto &entry : std::filesystem::directory_iterator(release_dir()))
    // Qt's lock (and the lock it takes to remove a stale one, and so on) of
    // a writer killed while it held it stays until the next writer of the
    // settings machinery takes it over, as Qt does.
    if (!std::regex_match(entry.path().filename().string(), std::regex("Tralvenic\\.xml(\\.lock(\\.rmlock)*)?")))
      outcome.beside.push_back(entry.path().filename().string());
  return outcome;
}

TEST_F(StoreModel, EveryAcknowledgedChangeHoldsThroughKillsAndCrowds) {
  ModelOptions options;
  options.seed = static_cast<unsigned long>(
      env_number("HESTREL_MODEL_SEED", static_cast<long>(std::random_device()() & 0x7fffffff)));
  options.processes = static_cast<int>(env_number("HESTREL_MODEL_PROCESSES", options.processes));
  options.seconds = env_number("HESTREL_MODEL_SECONDS", options.seconds);
  if (const std::string kinds = env_text("HESTREL_MODEL_KINDS"); !kinds.empty()) options.kinds = split(kinds, ',');
  options.sabotage = env_text("HESTREL_MODEL_SABOTAGE");
  options.lock_faults = env_number("HESTREL_MODEL_LOCK_FAULTS", 1) != 0;
  SCOPED_TRACE("HESTREL_MODEL_SEED=" + std::to_string(options.seed));

  const ModelOutcome outcome = run(options);
  std::cout << outcome.figures << "\n";
  EXPECT_TRUE(WIFEXITED(outcome.settle_status) && WEXITSTATUS(outcome.settle_status) == 0)
      << "the last store ended with " << outcome.settle_status;
  EXPECT_EQ(outcome.failures, "") << "worker processes that failed on their own";
  EXPECT_EQ(outcome.verdict.faults, "");
  EXPECT_EQ(outcome.beside, std::vector<std::string>()) << "left beside the user's file";
}

// Each kind of loss, made by the last store alone on an upgraded product,
// is caught; and without one, that store's round passes.
class StoreModelSabotage : public StoreModel, public ::testing::WithParamInterface<const char *> {};

TEST_P(StoreModelSabotage, TheCheckerCatchesTheLoss) {
  ModelOptions options;
  options.processes = 0;
  options.seconds = 0;
  options.sabotage = GetParam();
  const ModelOutcome outcome = run(options);
  EXPECT_TRUE(WIFEXITED(outcome.settle_status) && WEXITSTATUS(outcome.settle_status) == 0)
      << "the last store ended with " << outcome.settle_status;
  if (options.sabotage.empty()) {
    EXPECT_EQ(outcome.verdict.faults, "");
  } else {
    EXPECT_NE(outcome.verdict.faults, "") << outcome.figures;
    std::cout << "sabotage " << options.sabotage << ": " << split(outcome.verdict.faults, '\n').front() << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, StoreModelSabotage,
                         ::testing::Values("", "drop", "invent", "drop-carried", "type", "close", "second", "group"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           std::string name = *info.param ? info.param : "none";
                           for (char &c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
