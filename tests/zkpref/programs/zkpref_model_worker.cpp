// One process of the store's model test: runs random changes, syncs,
// reopenings and closes against product 0's file until it has done its
// count of steps or is killed, and logs what it asked and what each sync
// and close acknowledged.
//
//   zkpref_model_worker MODE SEED TAG STEPS LOG
//
// TAG, a number of its own per process, makes every value it sets unique.
// Environment: HESTREL_MODEL_FILE (the user's file), HESTREL_MODEL_PLAIN_WRITER,
// HESTREL_MODEL_BLOCKED (a folder where the process may make its file's
// lock unobtainable), HESTREL_MODEL_SABOTAGE (below).
//
// MODE "store": one store; "two": a second store of the same product is
// opened and closed now and then, also while changes are pending; "settle":
// a fixed round at the end of a run (opens, sets, opens a second store
// beside that change, syncs, closes); "plain": each change is one run of the
// plain settings writer, Qt's own object in the library's format.
//
// The stores set texts, integers and truth values, turning a key from one
// type to another; remove keys and groups; clear; close with changes
// pending; and now and then sync or close with the file's lock made
// unobtainable (the process's TMPDIR pointed at a folder where a folder
// stands at the lock's name), so the sync fails with 9.
//
// The log, one line each, appended and flushed to disk before the next
// call of the library (times are CLOCK_MONOTONIC nanoseconds, one clock for
// every process of the machine; changes are every change of the process
// not yet acknowledged, in order, ";"-separated: "s:key=value", "r:path"
// for a key or group removed with all below it, "c" for a clear; "-" for
// none; a value is "s:text", "i:number" or "b:0|1"):
//   "B t0 changes"  before a sync is asked; then "A t1" once it returned 0,
//                   or "F t1 rc" once it failed;
//   "K t0 changes part|all"  before a store is closed (part: the process's
//                   other store stays open); then "k t1 saved", or, when
//                   the close warned that it could not save them,
//                   "k t1 given-up" (it wrote nothing, and nothing will),
//                   "k t1 kept" (it wrote nothing; the other store holds
//                   them, and they stay in the process's changes) or
//                   "k t1 unsaved" (a warning that says neither);
//   "R t0 t1 changes reads"  what an opening answered beside the changes
//                   not yet synced (reads: "key=value", "key!" for absent);
//                   for a second store, t0 is when the process's stores
//                   last read the file, whose copy they share.
//
// HESTREL_MODEL_SABOTAGE makes the process lose or invent a change the way
// a faulty store would, so a run shows the checker catches it: "drop" (a
// set logged but not made), "invent" (made, not logged), "drop-carried" (a
// key of the earlier release removed unlogged), "type" (a number logged as
// an integer, set as a text), "close" (a set made just before a close,
// unlogged), "second" (a second store's reading logged changed), "group" (a
// group removed unlogged). The "settle" round does it every time, the
// others now and then.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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

#include "zkerr.h"
#include "zkfile_md5.h"
#include "zkpref.h"

namespace {

// The stores change the keys of groups m/a and m/b, the plain writer those
// of q (the stores refuse a text over its integers); every opening reads
// all twelve.
constexpr int key_count = 12;
constexpr int store_keys = 8;
const char *const keys[key_count] = {"m/a/k0", "m/a/k1", "m/a/k2", "m/a/k3", "m/b/k4", "m/b/k5",
                                     "m/b/k6", "m/b/k7", "q/k0",   "q/k1",   "q/k2",   "q/k3"};
constexpr int carried_key = 0;     // a key of the earlier release
constexpr int serial_span = 1000;  // integer values: the tag's number, then a serial below this

int log_fd = -1;
std::string sabotage;

long long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}
std::string now_text() { return std::to_string(now_ns()); }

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

std::string joined(const std::vector<std::string> &changes) {
  if (changes.empty()) return "-";
  std::string text;
  for (const std::string &change : changes) text += (text.empty() ? "" : ";") + change;
  return text;
}

// A close that cannot save its changes says so on the default handle, and
// what became of them: given up, or kept by the process's other store.
enum class CloseWarning { none, unsaved, given_up, kept };
CloseWarning close_warning = CloseWarning::none;

int note_message(char *text) {
  if (!std::strstr(text, "~ZKPREF")) return 0;
  if (std::strstr(text, "Closing wrote nothing; the changes are given up."))
    close_warning = CloseWarning::given_up;
  else if (std::strstr(text, "Closing wrote nothing; the changes stay pending"))
    close_warning = CloseWarning::kept;
  else
    close_warning = CloseWarning::unsaved;
  return 0;
}

// The value a store answers for key, as the log writes it.
std::string read_key(ZKpref handle, const char *key) {
  const std::string name = key;
  int number = 0;
  switch (zkpref_get_type(handle, key)) {
    case ZKPREF_TYPE_NONE:
      return name + "!";
    case ZKPREF_TYPE_INT:
      if (zkpref_get_int(handle, key, &number) == 0) return name + "=i:" + std::to_string(number);
      break;
    case ZKPREF_TYPE_BOOL:
      if (zkpref_get_bool(handle, key, &number) == 0) return name + "=b:" + std::to_string(number);
      break;
    case ZKPREF_TYPE_STRING: {
      char *value = nullptr;
      if (zkpref_get_string(handle, key, &value) == 0 && value) {
        std::string text = name + "=s:" + value;
        std::free(value);
        return text;
      }
      std::free(value);
      break;
    }
    default:
      break;
  }
  return name + "=?";
}

// The file's lock made unobtainable for this process alone: its TMPDIR
// pointed at a folder of its own where a folder stands at the lock's name.
class LockBlocker {
 public:
  void prepare(const char *file, const char *blocked_root, const std::string &tag) {
    if (!file || !blocked_root) return;
    folder_ = std::string(blocked_root) + "/" + tag;
    unsigned char digest[16];
    zkfile_md5_string(digest, file);
    std::string name;
    for (unsigned char byte : digest) {
      static const char hex[] = "0123456789abcdef";
      name += hex[byte >> 4];
      name += hex[byte & 15];
    }
    if (mkdir(folder_.c_str(), 0700) != 0 || mkdir((folder_ + "/" + name).c_str(), 0700) != 0) std::_Exit(8);
    const char *tmpdir = std::getenv("TMPDIR");
    own_tmpdir_ = tmpdir ? tmpdir : "";
  }
  void block() {
    if (!folder_.empty()) setenv("TMPDIR", folder_.c_str(), 1);
  }
  void unblock() {
    if (!folder_.empty()) setenv("TMPDIR", own_tmpdir_.c_str(), 1);
  }

 private:
  std::string folder_, own_tmpdir_;
};

class StoreWorker {
 public:
  StoreWorker(std::mt19937 &random, int tag_number, bool every_time)
      : random_(random), tag_number_(tag_number), tag_("p" + std::to_string(tag_number)), every_time_(every_time) {
    blocker_.prepare(std::getenv("HESTREL_MODEL_FILE"), std::getenv("HESTREL_MODEL_BLOCKED"), tag_);
  }

  int run(bool two, int steps);
  int settle();

 private:
  bool sabotage_now(const char *kind) { return sabotage == kind && (every_time_ || random_() % 8 == 0); }
  ZKpref open_store(bool beside_first);
  void set_value(ZKpref handle, const char *key, char type);
  void set_random(ZKpref handle) { set_value(handle, keys[random_() % store_keys], "sib"[random_() % 3]); }
  void remove_key(ZKpref handle, const char *key);
  void remove_group(ZKpref handle);
  ZKpref_Err sync(ZKpref handle, bool blocked);
  void close(ZKpref &handle, bool part, bool blocked);
  void close_all(bool blocked) {
    if (second_) close(second_, true, blocked);
    close(first_, false, blocked);
  }

  std::mt19937 &random_;
  int tag_number_;
  std::string tag_;
  bool every_time_;
  LockBlocker blocker_;
  std::vector<std::string> pending_;
  ZKpref first_ = 0, second_ = 0;
  int serial_ = 0;
  long long read_since_ = 0;  // when the process's stores last read the file
};

// Opens a store and logs what it answers beside the changes not yet synced.
ZKpref StoreWorker::open_store(bool beside_first) {
  const long long t0 = now_ns();
  ZKpref handle = 0;
  if (zkpref_new(&handle, ZKPREF_TRALVENIC) != 0 || !handle) std::_Exit(3);
  // A second store shares the first one's copy of the file, as read when
  // that one opened or last synced.
  if (!beside_first) read_since_ = t0;
  if (sabotage_now("drop-carried") && zkpref_remove(handle, keys[carried_key], ZKPREF_TYPE_NONE) < 0) std::_Exit(5);
  std::string line = "R " + std::to_string(read_since_) + " " + now_text() + " " + joined(pending_);
  for (int i = 0; i < key_count; ++i) {
    std::string read = read_key(handle, keys[i]);
    if (i == 2 && beside_first && sabotage_now("second")) read = std::string(keys[i]) + "=s:bogus";
    line += " " + read;
  }
  log_line(line);
  return handle;
}

// Sets key to a new value of type ('s', 'i' or 'b'); a key of another type
// is removed first, as a store refuses to change a key's type in place.
void StoreWorker::set_value(ZKpref handle, const char *key, char type) {
  const ZKPREF_TYPE wanted = type == 's' ? ZKPREF_TYPE_STRING : type == 'i' ? ZKPREF_TYPE_INT : ZKPREF_TYPE_BOOL;
  const ZKPREF_TYPE held = zkpref_get_type(handle, key);
  if (held != ZKPREF_TYPE_NONE && held != wanted) {
    if (zkpref_remove(handle, key, held) <= 0) return;
    pending_.push_back("r:" + std::string(key));
  }
  const int serial = serial_++ % serial_span;
  std::string text;
  ZKpref_Err rc = ZKPREF_SUCCESS;
  const bool drop = sabotage_now("drop");
  if (type == 's') {
    text = tag_ + "." + std::to_string(serial);
    if (!drop) rc = zkpref_set_string(handle, key, text.c_str());
  } else if (type == 'i') {
    const int number = tag_number_ * serial_span + serial;
    text = std::to_string(number);
    if (drop) {
    } else if (sabotage_now("type")) {
      rc = zkpref_set_string(handle, key, text.c_str());
    } else {
      rc = zkpref_set_int(handle, key, number);
    }
  } else {
    const int truth = static_cast<int>(random_() % 2);
    text = std::to_string(truth);
    if (!drop) rc = zkpref_set_bool(handle, key, truth);
  }
  // 1: the key took another type meanwhile (another process's, read in by
  // a sync); nothing was stored.
  if (rc == 1) return;
  if (rc != ZKPREF_SUCCESS) std::_Exit(5);
  if (!sabotage_now("invent")) pending_.push_back("s:" + std::string(key) + "=" + type + ":" + text);
}

void StoreWorker::remove_key(ZKpref handle, const char *key) {
  const ZKPREF_TYPE type = zkpref_get_type(handle, key);
  if (type != ZKPREF_TYPE_NONE && zkpref_remove(handle, key, type) > 0) pending_.push_back("r:" + std::string(key));
}

// A group goes with all its keys: by its path, or by its name inside the
// group above it.
void StoreWorker::remove_group(ZKpref handle) {
  const bool first_group = random_() % 2 == 0;
  int removed = 0;
  if (random_() % 2) {
    removed = zkpref_remove(handle, first_group ? "m/a" : "m/b", ZKPREF_TYPE_NONE);
  } else {
    if (zkpref_begin_group(handle, "m") != ZKPREF_SUCCESS) std::_Exit(5);
    removed = zkpref_remove(handle, first_group ? "a" : "b", ZKPREF_TYPE_NONE);
    zkpref_end_group(handle);
  }
  if (removed > 0 && !sabotage_now("group")) pending_.push_back(first_group ? "r:m/a" : "r:m/b");
}

ZKpref_Err StoreWorker::sync(ZKpref handle, bool blocked) {
  log_line("B " + now_text() + " " + joined(pending_));
  if (blocked) blocker_.block();
  const long long t0 = now_ns();
  const ZKpref_Err rc = zkpref_sync(handle);
  if (blocked) blocker_.unblock();
  if (rc == ZKPREF_SUCCESS) {
    read_since_ = t0;
    log_line("A " + now_text());
    pending_.clear();
  } else {
    log_line("F " + now_text() + " " + std::to_string(rc));
  }
  return rc;
}

// A close writes what is pending; a warning says it could not, and whether
// the changes are given up or stay with the process's other store.
void StoreWorker::close(ZKpref &handle, bool part, bool blocked) {
  if (sabotage_now("close")) {
    const ZKPREF_TYPE held = zkpref_get_type(handle, keys[6]);
    if (held != ZKPREF_TYPE_NONE && held != ZKPREF_TYPE_STRING) zkpref_remove(handle, keys[6], held);
    zkpref_set_string(handle, keys[6], (tag_ + ".close").c_str());
  }
  const long long t0 = now_ns();
  log_line("K " + std::to_string(t0) + " " + joined(pending_) + (part ? " part" : " all"));
  close_warning = CloseWarning::none;
  if (blocked) blocker_.block();
  zkpref_delete(handle);
  if (blocked) blocker_.unblock();
  handle = 0;
  static const char *const said[] = {" saved", " unsaved", " given-up", " kept"};
  log_line("k " + now_text() + said[static_cast<int>(close_warning)]);
  if (close_warning == CloseWarning::none) read_since_ = t0;
  // Kept changes are the other store's to write, at its next sync.
  if (close_warning != CloseWarning::kept) pending_.clear();
}

int StoreWorker::run(bool two, int steps) {
  first_ = open_store(false);
  for (int step = 0; step < steps; ++step) {
    ZKpref handle = second_ && random_() % 2 ? second_ : first_;
    const int pick = static_cast<int>(random_() % 100);
    const bool blocked = random_() % 4 == 0;
    if (pick < 30) {
      set_random(handle);
    } else if (pick < 40) {
      remove_key(handle, keys[random_() % store_keys]);
    } else if (pick < 44) {
      remove_group(handle);
    } else if (pick < 46) {
      zkpref_clear(handle);
      pending_.push_back("c");
    } else if (pick < 72) {
      sync(handle, blocked && random_() % 2);
    } else if (pick < 80) {
      close_all(blocked);
      first_ = open_store(false);
    } else if (two && !second_) {
      log_line("O " + now_text());
      second_ = open_store(true);
      log_line("o " + now_text());
    } else if (two) {
      close(second_, true, blocked);
    }
  }
  // What is still pending is closed or given up: the process ends without
  // closing, now and then.
  if (random_() % 2) close_all(random_() % 4 == 0);
  std::_Exit(0);
}

int StoreWorker::settle() {
  // Undisturbed at the end of a run: every kind of step once, no lock made
  // unobtainable, so what it logs as acknowledged is what it asked.
  first_ = open_store(false);
  set_value(first_, keys[2], 's');
  remove_key(first_, keys[3]);
  set_value(first_, keys[3], 'i');
  if (sabotage_now("group")) remove_group(first_);
  second_ = open_store(true);
  close(second_, true, false);
  set_value(first_, keys[7], 'b');
  const ZKpref_Err rc = sync(first_, false);
  close(first_, false, false);
  return rc;
}

// Each change one run of the plain writer, which dies with this process.
int run_plain(std::mt19937 &random, int steps, const std::string &file, int tag_number) {
  const char *writer = std::getenv("HESTREL_MODEL_PLAIN_WRITER");
  if (!writer) return 6;
  for (int step = 0; step < steps; ++step) {
    const char *key = keys[store_keys + static_cast<int>(random() % (key_count - store_keys))];
    const std::string value = std::to_string(tag_number * serial_span + step % serial_span);
    log_line("B " + now_text() + " s:" + key + "=i:" + value);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      // A parent killed before the request took hold leaves no orphan.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);
      execl(writer, writer, file.c_str(), key, value.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return 7;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    log_line((ok ? "A " : "F ") + now_text() + (ok ? "" : " 1"));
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
  if (const char *kind = std::getenv("HESTREL_MODEL_SABOTAGE")) sabotage = kind;
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  if (mode == "plain") {
    const char *file = std::getenv("HESTREL_MODEL_FILE");
    return file ? run_plain(random, steps, file, tag_number) : 6;
  }
  zkerr_window(-1, note_message);
  StoreWorker worker(random, tag_number, mode == "settle");
  if (mode == "settle") return worker.settle();
  return worker.run(mode == "two", steps);
}
