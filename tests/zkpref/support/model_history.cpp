// The checker of the store's model test: the processes' logs read into one
// history, and each value seen held to the orders of the syncs.
#include "zkpref/support/model_history.hpp"

#include <algorithm>
#include <limits>
#include <sstream>

namespace zkpref_model {

namespace {

constexpr long long lowest = std::numeric_limits<long long>::min();

bool starts_with(const std::string &text, const std::string &head) { return text.rfind(head, 0) == 0; }

// "key=value" or "key!" (absent), as the worker logs a reading.
void read_value(const std::string &word, std::map<std::string, Value> &values) {
  const auto equals = word.find('=');
  if (equals == std::string::npos)
    values[word.substr(0, word.size() - 1)] = Value();
  else
    values[word.substr(0, equals)] = Value(word.substr(equals + 1));
}

// The changes to one key, indexed so that a long run's every reading is
// judged in logarithmic time.
class KeyHistory {
 public:
  KeyHistory(const History &history, const std::string &key, const Value &initial) : key_(key), initial_(initial) {
    for (const Attempt &a : history.attempts) {
      const std::optional<Value> effect = a.effect(key, initial.has_value());
      if (!effect) continue;
      if (a.acked) acked_.push_back({a.t1, a.t0, &a});
      by_value_[*effect].push_back({a.t1, a.t0, &a});
    }
    std::sort(acked_.begin(), acked_.end());
    long long high = lowest;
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

  // Empty when the key may hold value at a moment known to lie in
  // [from, to]: its value before any change, or the effect of an attempt
  // that began before `to` with no acknowledged change surely between its
  // end and `from`. A key of the earlier release that is gone is explained
  // only by a change that removed it, never by default.
  std::string explain(const Value &value, long long from, long long to) const {
    // Acknowledged changes that surely ended before `from`; whatever ended
    // before the latest start among them was overtaken.
    const std::size_t done = static_cast<std::size_t>(
        std::lower_bound(acked_.begin(), acked_.end(), Mark{from, lowest, nullptr}) - acked_.begin());
    const Attempt *last = done > 0 ? acked_[done - 1].attempt : nullptr;
    if (!last && initial_ == value) return "";
    const long long overtaken_before = done > 0 ? started_by_[done - 1] : lowest;
    const auto found = by_value_.find(value);
    if (found != by_value_.end()) {
      const std::vector<Mark> &marks = found->second;
      const std::size_t first = static_cast<std::size_t>(
          std::lower_bound(marks.begin(), marks.end(), Mark{overtaken_before, lowest, nullptr}) - marks.begin());
      if (first < marks.size() && earliest_from_.at(value)[first] <= to) return "";
    }
    std::string why = key_ + " is " + shown(value) + ", which no order of the syncs explains; its last acknowledged:";
    why += last ? " " + shown(*last->effect(key_, initial_.has_value())) + " by " + last->who
                : " none, before it " + shown(initial_);
    return why + "\n";
  }

 private:
  struct Mark {
    long long t1, t0;
    const Attempt *attempt;
    bool operator<(const Mark &o) const { return t1 != o.t1 ? t1 < o.t1 : t0 < o.t0; }
  };
  std::string key_;
  Value initial_;
  std::vector<Mark> acked_;                                // by end
  std::vector<long long> started_by_;                      // the latest start among acked_[0..i]
  std::map<Value, std::vector<Mark>> by_value_;            // by end
  std::map<Value, std::vector<long long>> earliest_from_;  // the earliest start among marks[i..]
};

}  // namespace

std::string shown(const Value &value) { return value ? "'" + *value + "'" : "absent"; }

std::vector<std::string> split(const std::string &text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) parts.push_back(part);
  return parts;
}

std::optional<Value> Attempt::effect(const std::string &key, bool carried) const {
  std::optional<Value> left;
  for (const std::string &change : changes) {
    if (change == "c" || (change == "m" && carried)) {
      left = Value();
    } else if (starts_with(change, "r:")) {
      const std::string path = change.substr(2);
      if (key == path || starts_with(key, path + "/")) left = Value();
    } else if (starts_with(change, "s:" + key + "=")) {
      left = Value(change.substr(key.size() + 3));
    }
  }
  return left;
}

void parse_log(const std::string &who, const std::string &text, long long reaped, History &history) {
  std::istringstream in(text);
  std::string line;
  std::size_t open = 0;  // the attempt that waits for its answer, plus one
  bool open_part = false;
  while (std::getline(in, line)) {
    const std::vector<std::string> words = split(line, ' ');
    if (words.size() < 2) continue;
    const std::string &kind = words[0];
    if ((kind == "B" || kind == "K") && words.size() >= 3) {
      Attempt attempt;
      attempt.who = who;
      attempt.t0 = std::stoll(words[1]);
      if (words[2] != "-") attempt.changes = split(words[2], ';');
      attempt.t1 = reaped;
      history.attempts.push_back(attempt);
      open = history.attempts.size();
      open_part = words.size() >= 4 && words[3] == "part";
      if (kind == "K") {
        ++history.closes;
        history.closes_pending += attempt.changes.empty() ? 0 : 1;
      }
    } else if ((kind == "A" || kind == "F" || kind == "k") && open) {
      Attempt &attempt = history.attempts[open - 1];
      const std::string said = kind == "k" && words.size() >= 3 ? words[2] : "";
      attempt.acked = kind == "A" || said == "saved";
      history.syncs_refused += kind == "F" ? 1 : 0;
      history.closes_unsaved += kind == "k" && said != "saved" ? 1 : 0;
      // A close that wrote nothing lands nothing; changes kept by the
      // process's other store come again in its later syncs.
      if (said == "given-up" || said == "kept") attempt.changes.clear();
      // Changes a close could not write, said no more of, may stay with
      // the process's other store, whose later syncs may write them.
      if (!(said == "unsaved" && open_part)) attempt.t1 = std::stoll(words[1]);
      open = 0;
    } else if (kind == "R" && words.size() >= 4) {
      Reading reading;
      reading.who = who;
      reading.t0 = std::stoll(words[1]);
      reading.t1 = std::stoll(words[2]);
      if (words[3] != "-") reading.pending = split(words[3], ';');
      for (std::size_t i = 4; i < words.size(); ++i) read_value(words[i], reading.values);
      history.readings.push_back(reading);
    }
  }
}

void add_file_makers(History &history) {
  // The file never goes once made, and any acknowledged set made it.
  long long made_by = std::numeric_limits<long long>::max();
  for (const Attempt &a : history.attempts)
    if (a.acked && std::any_of(a.changes.begin(), a.changes.end(),
                               [](const std::string &change) { return starts_with(change, "s:"); }))
      made_by = std::min(made_by, a.t1);
  std::vector<Attempt> makers;
  for (const Attempt &a : history.attempts)
    if (starts_with(a.who, "plain") && a.t0 < made_by) makers.push_back({a.who, a.t0, a.t1, false, {"m"}});
  history.attempts.insert(history.attempts.end(), makers.begin(), makers.end());
}

Verdict judge(const History &history, const std::map<std::string, Value> &initial,
              const std::map<std::string, Value> &at_end) {
  std::map<std::string, KeyHistory> keys;
  for (const auto &entry : initial) keys.emplace(entry.first, KeyHistory(history, entry.first, entry.second));
  Verdict verdict;
  auto fault = [&](const std::string &why) {
    ++verdict.unexplained;
    if (verdict.faults.size() < 4000) verdict.faults += why;
  };
  for (const Reading &reading : history.readings) {
    const Attempt unsynced{reading.who, reading.t0, reading.t1, false, reading.pending};
    for (const auto &entry : reading.values) {
      const std::string &key = entry.first;
      if (const std::optional<Value> own = unsynced.effect(key, initial.at(key).has_value())) {
        if (*own != entry.second)
          fault("opening by " + reading.who + " beside its changes: " + key + " is " + shown(entry.second) +
                ", its changes not yet synced leave it " + shown(*own) + "\n");
        continue;
      }
      const std::string why = keys.at(key).explain(entry.second, reading.t0, reading.t1);
      if (!why.empty()) fault("opening by " + reading.who + ": " + why);
    }
  }
  for (const auto &entry : at_end) {
    const std::string why =
        keys.at(entry.first)
            .explain(entry.second, std::numeric_limits<long long>::max() - 1, std::numeric_limits<long long>::max());
    if (!why.empty()) fault("at the end: " + why);
  }
  return verdict;
}

}  // namespace zkpref_model
