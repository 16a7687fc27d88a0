// One process of the store's model test: runs random changes, syncs and
// reopenings against product 0's file until it has done its count of steps
// or is killed, and logs what it asked and what each sync acknowledged.
//
//   zkpref_model_worker MODE SEED TAG STEPS LOG
//
// TAG, a number of its own per process, makes every value it sets unique.
//
// MODE "store": one store; "settle": opens, reads and syncs once; "two": a second store of the same product is
// opened and closed now and then, also while changes are pending; "plain":
// each change is one run of the plain settings writer (its path in
// HESTREL_MODEL_PLAIN_WRITER), Qt's own object in the library's format.
//
// The log, one line each, appended and flushed to disk before the next
// call of the library: "B t0 changes" before a sync is asked (changes: every
// change of the process not yet acknowledged, in order, ";"-separated:
// "s:key=value", "r:key" or "c" for a clear; "-" for none), then "A t1"
// once it returned 0 or "F t1 rc" once it failed; "R t0 t1 reads" for what
// an opening answered (reads: "key=value" or "key!" for absent). Times are
// CLOCK_MONOTONIC nanoseconds, one clock for every process of the machine.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "zkpref.h"

namespace {

// The stores change keys m/k0 to m/k7, the plain writer q/k0 to q/k3 (the
// stores refuse a text over its integers); every opening reads all twelve.
constexpr int key_count = 12;
constexpr int store_keys = 8;
int log_fd = -1;

std::string key_of(int i) {
  return i < store_keys ? "m/k" + std::to_string(i) : "q/k" + std::to_string(i - store_keys);
}

long long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void log_line(const std::string &line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(log_fd, text.data() + done, text.size() - done);
    if (n <= 0) std::_Exit(4);
    done += static_cast<std::size_t>(n);
  }
  if (fdatasync(log_fd) != 0) std::_Exit(4);
}

// The value a store answers for key, as the log writes it.
std::string read_key(ZKpref handle, const std::string &key) {
  switch (zkpref_get_type(handle, key.c_str())) {
    case ZKPREF_TYPE_INT: {
      int value = 0;
      if (zkpref_get_int(handle, key.c_str(), &value) == 0) return key + "=" + std::to_string(value);
      break;
    }
    case ZKPREF_TYPE_STRING: {
      char *value = nullptr;
      if (zkpref_get_string(handle, key.c_str(), &value) == 0 && value) {
        std::string text = key + "=" + value;
        std::free(value);
        return text;
      }
      break;
    }
    default:
      return key + "!";
  }
  return key + "?";
}

// Opens a store and, with nothing of the process pending, logs what it answers.
ZKpref open_store(bool log_reads) {
  const long long t0 = now_ns();
  ZKpref handle = 0;
  if (zkpref_new(&handle, ZKPREF_TRALVENIC) != 0 || !handle) std::_Exit(3);
  if (log_reads) {
    std::string line = "R " + std::to_string(t0) + " " + std::to_string(now_ns());
    for (int i = 0; i < key_count; ++i) line += " " + read_key(handle, key_of(i));
    log_line(line);
  }
  return handle;
}

std::string joined(const std::vector<std::string> &changes) {
  if (changes.empty()) return "-";
  std::string text;
  for (const std::string &change : changes) text += (text.empty() ? "" : ";") + change;
  return text;
}

int run_store(bool two, std::mt19937 &random, int steps, const std::string &tag) {
  std::vector<std::string> pending;
  ZKpref first = open_store(true);
  ZKpref second = 0;
  int serial = 0;
  for (int step = 0; step < steps; ++step) {
    ZKpref handle = second && random() % 2 ? second : first;
    const int pick = static_cast<int>(random() % 100);
    const std::string key = key_of(static_cast<int>(random() % store_keys));
    if (pick < 40) {
      const std::string value = tag + "." + std::to_string(serial++);
      if (zkpref_set_string(handle, key.c_str(), value.c_str()) != 0) return 5;
      pending.push_back("s:" + key + "=" + value);
    } else if (pick < 55) {
      const ZKPREF_TYPE type = zkpref_get_type(handle, key.c_str());
      if (type != ZKPREF_TYPE_NONE && zkpref_remove(handle, key.c_str(), type) > 0) pending.push_back("r:" + key);
    } else if (pick < 58) {
      zkpref_clear(handle);
      pending.push_back("c");
    } else if (pick < 85) {
      log_line("B " + std::to_string(now_ns()) + " " + joined(pending));
      const ZKpref_Err rc = zkpref_sync(handle);
      if (rc == ZKPREF_SUCCESS) {
        log_line("A " + std::to_string(now_ns()));
        pending.clear();
      } else {
        log_line("F " + std::to_string(now_ns()) + " " + std::to_string(rc));
      }
    } else if (pick < 92) {
      // Reopened only with nothing pending: a closing writes what is
      // pending with no code to acknowledge it.
      if (!pending.empty()) continue;
      log_line("X " + std::to_string(now_ns()));
      if (second) zkpref_delete(second);
      second = 0;
      zkpref_delete(first);
      first = open_store(true);
    } else if (two) {
      if (!second) {
        log_line("O " + std::to_string(now_ns()));
        second = open_store(false);
        log_line("o " + std::to_string(now_ns()));
      } else if (pending.empty()) {
        log_line("C " + std::to_string(now_ns()));
        zkpref_delete(second);
        second = 0;
        log_line("c " + std::to_string(now_ns()));
      }
    }
  }
  // What is still pending is given up: the process ends without closing
  // either store, as closing writes with no code to acknowledge it.
  std::_Exit(0);
}

// Each change one run of the plain writer, which is killed with this process.
int run_plain(std::mt19937 &random, int steps, const std::string &file, int tag_number) {
  const char *writer = std::getenv("HESTREL_MODEL_PLAIN_WRITER");
  if (!writer) return 6;
  for (int step = 0; step < steps; ++step) {
    const std::string key = key_of(store_keys + static_cast<int>(random() % (key_count - store_keys)));
    // Integer values of their own: the tag's number, then the step.
    const std::string value = std::to_string(tag_number * 100000 + step);
    log_line("B " + std::to_string(now_ns()) + " s:" + key + "=" + value);
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execl(writer, writer, file.c_str(), key.c_str(), value.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return 7;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    log_line((ok ? "A " : "F ") + std::to_string(now_ns()) + (ok ? "" : " 1"));
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 6) return 2;
  const std::string mode = argv[1];
  const unsigned long seed = std::strtoul(argv[2], nullptr, 10);
  const int tag_number = std::atoi(argv[3]);
  const int steps = std::atoi(argv[4]);
  log_fd = open(argv[5], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (log_fd < 0) return 2;
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  if (mode == "plain") {
    const char *file = std::getenv("HESTREL_MODEL_FILE");
    return file ? run_plain(random, steps, file, tag_number) : 6;
  }
  if (mode == "settle") {
    // Opens, reads and synchronises once, undisturbed, at the end of a run.
    ZKpref handle = open_store(true);
    log_line("B " + std::to_string(now_ns()) + " -");
    const ZKpref_Err rc = zkpref_sync(handle);
    log_line(rc == 0 ? "A " + std::to_string(now_ns()) : "F " + std::to_string(now_ns()) + " " + std::to_string(rc));
    zkpref_delete(handle);
    return rc;
  }
  return run_store(mode == "two", random, steps, "p" + std::to_string(tag_number));
}
