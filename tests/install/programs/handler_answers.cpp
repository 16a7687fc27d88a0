// What the reference says of a handler whose printing is suppressed and of a
// threshold above FATAL, run as a caller sees it: through the handler's
// stream, its callback, its highest level and a capture.
#include <cstdio>
#include <string>

#include "zkerr.h"
#include "zkerr.hpp"

namespace {

int failures = 0;
int callbacks = 0;

int count_callback(char *) {
  ++callbacks;
  return 0;
}

void check(bool ok, const char *what) {
  if (ok) return;
  std::printf("FAIL: %s\n", what);
  ++failures;
}

// A stream whose text the program reads back.
struct Stream {
  std::FILE *file = std::tmpfile();
  ~Stream() {
    if (file) std::fclose(file);
  }
  std::string text() const {
    std::fflush(file);
    std::rewind(file);
    std::string all;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) all += static_cast<char>(c);
    return all;
  }
};

unsigned int highest(int handle) {
  unsigned int level = 0;
  zkerr_maxlevel(handle, &level);
  return level;
}

void suppressed_handler() {
  Stream out;
  int h = 0;
  zkerr_new(&h);
  zkerr_file(h, out.file);
  zkerr_window(h, count_callback);
  check(zkerr_suppress_print(h) == 1, "zkerr_suppress_print answers 1");
  int state = -1;
  zkerr_print_state(h, &state);
  check(state == 0, "a suppressed handler's print state is 0");
  bool raised = true;
  for (int i = 0; i < 1000; ++i) raised = raised && zkerr_throw(h, ZKERR_FATAL, "lost %d\n", i) == 1;
  check(raised, "a suppressed raise answers 1");
  check(out.text().empty() && callbacks == 0, "a suppressed handler neither writes nor calls its callback");
  check(highest(h) == ZKERR_FATAL, "a suppressed handler still counts levels");
  {
    pelmoravine::vardel::CaptureZKErr capture(h);
    check(capture.getMessages().empty(), "nothing raised while suppressed is kept for a later capture");
    zkerr_throw(h, ZKERR_WARNING, "caught\n");
    check(capture.getMessages() == "WARNING caught\n", "a capture collects on a suppressed handler");
  }
  zkerr_print_state(h, &state);
  check(state == 0 && out.text().empty() && callbacks == 0, "the suppression outlives the capture");
  zkerr_restore_print(h);
  zkerr_throw(h, ZKERR_WARNING, "again\n");
  check(out.text() == "WARNING again\n" && callbacks == 1, "restored, the handler writes and calls back");
  zkerr_delete(h);
}

void thresholds_above_fatal() {
  const struct {
    unsigned int threshold, level;
    const char *printed;
  } cases[] = {
      {99, ZKERR_FATAL, ""},
      {99, ZKERR_OFF, ""},
      {99, 98, ""},
      {99, 99, "LEVEL UNDEFINED m\n"},  // a raise at or above the threshold still prints
      {99, 1000, "LEVEL UNDEFINED m\n"},
      {ZKERR_OFF, ZKERR_FATAL, ""},
      {ZKERR_OFF, ZKERR_OFF, "OFF m\n"},
      {static_cast<unsigned int>(-1), static_cast<unsigned int>(-2), ""},
      {static_cast<unsigned int>(-1), static_cast<unsigned int>(-1), "LEVEL UNDEFINED m\n"},
  };
  for (const auto &c : cases) {
    Stream out;
    int h = 0;
    zkerr_new(&h);
    zkerr_file(h, out.file);
    check(zkerr_level(h, c.threshold) == 1, "every threshold is accepted");
    unsigned int threshold = 0;
    zkerr_get_level(h, &threshold);
    check(threshold == c.threshold, "the threshold reads back as set");
    zkerr_throw(h, c.level, "m\n");
    check(out.text() == c.printed, "a raise prints exactly when its level is not below the threshold");
    zkerr_delete(h);
  }
  // The library's own reports (here the WARNING of refusing to delete the
  // default handler) go quiet on the default handler above FATAL.
  Stream out;
  zkerr_file(-1, out.file);
  zkerr_level(-1, ZKERR_OFF);
  zkerr_delete(-1);
  check(out.text().empty(), "the library's own WARNING is silent at threshold 6");
  zkerr_level(-1, ZKERR_WARNING);
  zkerr_delete(-1);
  check(out.text() == "WARNING Default handler can not be deleted.\n", "and prints at threshold 4");
  zkerr_file(-1, stderr);
}

}  // namespace

int main() {
  suppressed_handler();
  thresholds_above_fatal();
  if (failures == 0) std::printf("handlers answer as documented\n");
  return failures == 0 ? 0 : 1;
}
