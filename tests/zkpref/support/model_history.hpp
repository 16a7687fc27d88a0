// The checker of the store's model test: reads what every process of a run
// logged (programs/zkpref_model_worker.cpp describes the lines) and holds
// every opening, and the file at the end, to a model of the store.
#ifndef HESTREL_TESTS_ZKPREF_MODEL_HISTORY_HPP
#define HESTREL_TESTS_ZKPREF_MODEL_HISTORY_HPP

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zkpref_model {

// A key's value with its type ("s:text", "i:12", "b:1"); nullopt: absent.
using Value = std::optional<std::string>;

std::string shown(const Value &value);

// The parts of text between the separators, as the logs join them.
std::vector<std::string> split(const std::string &text, char by);

// One sync asked for, one close, or one run of the plain writer: the
// changes it carried, when it began and answered, and whether it was
// acknowledged. An attempt never acknowledged may land until t1, when its
// process was surely gone (or, for a close, had closed every store).
struct Attempt {
  std::string who;
  long long t0 = 0;
  long long t1 = 0;
  bool acked = false;
  // "s:key=value", "r:path" (the key or group and everything below it),
  // "c" (a clear), "m" (the file made anew: every carried-over key gone).
  std::vector<std::string> changes;
  // What the attempt leaves key at, when it touches it.
  std::optional<Value> effect(const std::string &key, bool carried) const;
};

// What an opening answered; pending: the changes its process held unsynced
// beside it, which it must answer as they leave each key they touch.
struct Reading {
  std::string who;
  long long t0 = 0, t1 = 0;
  std::vector<std::string> pending;
  std::map<std::string, Value> values;
};

struct History {
  std::vector<Attempt> attempts;
  std::vector<Reading> readings;
  int closes = 0, closes_pending = 0, closes_unsaved = 0, syncs_refused = 0;
};

// Adds one process's log. reaped: when the process and every process it
// started were seen gone; nothing they began lands later.
void parse_log(const std::string &who, const std::string &text, long long reaped, History &history);

// The plain writer carries nothing over: a run that may have found no file
// may have made it without the earlier release's keys. Call once every log
// is in.
void add_file_makers(History &history);

struct Verdict {
  int unexplained = 0;
  std::string faults;  // one line a value that no order of the syncs explains
};

// Every reading, and the file's values at the end (nullopt: not checked),
// against the history; initial: what each key holds before any change.
Verdict judge(const History &history, const std::map<std::string, Value> &initial,
              const std::map<std::string, Value> &at_end);

}  // namespace zkpref_model

#endif
