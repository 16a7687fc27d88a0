// Scoped captures, the redirect count, silencing of deprecation reports and
// errno as text.
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "errors/internal/handler_table.hpp"
#include "hestrel_test/temp_home.hpp"
#include "zkerr.hpp"

using hestrel_test::MemoryStream;
using pelmoravine::vardel::CaptureZKErr;
using pelmoravine::vardel::RedirectZkerrToPythonStderr;

namespace {

// Each test puts back the handlers it changed.
using CaptureZKErrTest = hestrel_test::ProcessStateTest;
using RedirectZkerrToPythonStderrTest = hestrel_test::ProcessStateTest;
using ZkerrSuppressDeprecationTest = hestrel_test::ProcessStateTest;
using GetLastError = hestrel_test::ProcessStateTest;

// The capture on the default handler -1 keeps the WARNING text and drops the level-3 message,
// which is below the threshold. Once the capture's scope ends, a WARNING goes to stderr again.
TEST_F(CaptureZKErrTest, DefaultHandlerCollectsInsteadOfPrinting) {
  testing::internal::CaptureStderr();
  std::string captured;
  {
    CaptureZKErr capture(-1);
    zkerr_throw(-1, 4, "careful %s\n", "now");
    zkerr_throw(-1, 3, "below the threshold\n");
    captured = capture.getMessages();
  }
  zkerr_throw(-1, 4, "printed\n");
  EXPECT_EQ(captured, "WARNING careful now\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING printed\n");
}

// Reading the messages during a capture takes the text, so each later read returns only what came
// after it. The handler's maxlevel stays 1 from the FATAL, even after a later WARNING and a read.
// A second restore does nothing. After restore, reads keep returning the last text and leave the
// handler not saving, with no messages.
TEST_F(CaptureZKErrTest, ReadingDuringTheCaptureTakesTheText) {
  int h = 0;
  zkerr_new(&h);
  CaptureZKErr capture(h);
  zkerr_throw(h, 5, "a;");
  EXPECT_EQ(capture.getMessages(), "FATAL a;");
  unsigned int maxlevel = 0;
  zkerr_maxlevel(h, &maxlevel);
  EXPECT_EQ(maxlevel, 1u);
  zkerr_throw(h, 4, "b;");
  EXPECT_EQ(capture.getMessages(), "WARNING b;");
  zkerr_maxlevel(h, &maxlevel);
  EXPECT_EQ(maxlevel, 1u);
  zkerr_throw(h, 4, "c;");
  capture.restore();
  capture.restore();
  EXPECT_EQ(capture.getMessages(), "WARNING c;");
  EXPECT_EQ(capture.getMessages(), "WARNING c;");
  EXPECT_FALSE(hestrel::errors::lookup(h)->save);
  EXPECT_EQ(hestrel::errors::lookup(h)->messages, nullptr);
}

// Traced for the second case: the heading, then ":\n ", then the captured "WARNING no such
// file\n". With nothing raised, the heading stands alone and the default is returned. The message
// is raised again before the second call because the first call took the text.
TEST_F(CaptureZKErrTest, DerivedTexts) {
  int h = 0;
  zkerr_new(&h);
  struct Case {
    const char *raised;  // null: nothing raised
    std::string details, or_default;
  } cases[] = {
      {nullptr, "Opening failed", "fallback"},
      {"no such file\n", "Opening failed:\n WARNING no such file\n", "WARNING no such file\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.details);
    CaptureZKErr capture(h);
    if (c.raised) zkerr_throw(h, 4, "%s", c.raised);
    EXPECT_EQ(capture.addMessagesAsDetails("Opening failed"), c.details);
    if (c.raised) zkerr_throw(h, 4, "%s", c.raised);
    EXPECT_EQ(capture.getMessagesOrDefault("fallback"), c.or_default);
  }
}

// A capture puts back the print state it found: suppressed before (state 0) stays suppressed, and
// printing (state 1) stays on.
TEST_F(CaptureZKErrTest, SuppressionFromBeforeIsKept) {
  int h = 0;
  zkerr_new(&h);
  int state = -1;
  zkerr_suppress_print(h);
  { CaptureZKErr capture(h); }
  zkerr_print_state(h, &state);
  EXPECT_EQ(state, 0);
  zkerr_restore_print(h);
  { CaptureZKErr capture(h); }
  zkerr_print_state(h, &state);
  EXPECT_EQ(state, 1);
}

// The inner capture takes only its own message, and the outer gets its messages on both sides of
// the inner one. When both end, the record's earlier saved text and save flag are back as they
// were. Only "before;" reaches the stream, since suppress_print was off when it was raised.
TEST_F(CaptureZKErrTest, NestedCapturesEndInReverseOrder) {
  MemoryStream out;
  int h = 0;
  zkerr_new(&h);
  zkerr_file(h, out.get());
  hestrel::errors::handler_tag *record = hestrel::errors::lookup(h);
  record->save = true;  // as an enclosing capture leaves it
  zkerr_throw(h, 4, "before;");
  std::string outer_text, inner_text;
  {
    CaptureZKErr outer(h);
    zkerr_throw(h, 4, "o1;");
    {
      CaptureZKErr inner(h);
      zkerr_throw(h, 4, "i1;");
      inner.restore();
      inner_text = inner.getMessages();
    }
    zkerr_throw(h, 4, "o2;");
    outer.restore();
    outer_text = outer.getMessages();
  }
  EXPECT_EQ(inner_text, "WARNING i1;");
  EXPECT_EQ(outer_text, "WARNING o1;WARNING o2;");
  EXPECT_STREQ(record->messages, "WARNING before;");
  EXPECT_TRUE(record->save);
  EXPECT_FALSE(record->suppress_print);
  EXPECT_EQ(out.text(), "WARNING before;");
}

// Many messages, with a text read and a nested capture ended half-way: the
// collecting goes on after each, onto the text it was given back, and
// every message stays whole and in its place.
TEST_F(CaptureZKErrTest, LargeCaptureKeepsEveryMessageInOrder) {
  // The read at message 1000 takes the first thousand, so the final text holds messages 1000
  // onward. The inner capture, opened half-way, keeps its hundred messages out of the outer text.
  constexpr int kMessages = 60000;
  int h = 0;
  zkerr_new(&h);
  std::string expected, first, inner_text, expected_inner;
  CaptureZKErr capture(h);
  for (int i = 0; i < kMessages; ++i) {
    const std::string text = "m" + std::to_string(i) + ";";
    if (i == 1000) first = capture.getMessages();
    if (i == kMessages / 2) {
      CaptureZKErr inner(h);
      for (int j = 0; j < 100; ++j) {
        zkerr_throw(h, 4, "i%d;", j);
        expected_inner += "WARNING i" + std::to_string(j) + ";";
      }
      inner.restore();
      inner_text = inner.getMessages();
    }
    zkerr_throw(h, 4, "%s", text.c_str());
    if (i >= 1000) expected += "WARNING " + text;
  }
  capture.restore();
  std::string expected_first;
  for (int i = 0; i < 1000; ++i) expected_first += "WARNING m" + std::to_string(i) + ";";
  EXPECT_EQ(first, expected_first);
  EXPECT_EQ(inner_text, expected_inner);
  EXPECT_EQ(capture.getMessages(), expected);
}

// After the move, the source is inert: moving it again and destroying that copy leaves h
// suppressed, and reading it gives "". Move-assigning into a capture on another handler first ends
// that capture, clearing its suppress_print and save flags. The capture on h ends only when the
// assigned object leaves scope.
TEST_F(CaptureZKErrTest, MovesLeaveTheSourceInert) {
  int h = 0;
  zkerr_new(&h);
  std::string text;
  {
    CaptureZKErr source(h);
    zkerr_throw(h, 4, "moved;");
    CaptureZKErr target(std::move(source));
    { CaptureZKErr gone(std::move(source)); }  // inert: ends nothing
    EXPECT_TRUE(hestrel::errors::lookup(h)->suppress_print);
    EXPECT_EQ(source.getMessages(), "");

    int other = 0;
    zkerr_new(&other);
    CaptureZKErr assigned(other);
    zkerr_throw(other, 4, "other;");
    assigned = std::move(target);  // ends the capture on `other` first
    EXPECT_FALSE(hestrel::errors::lookup(other)->suppress_print);
    EXPECT_FALSE(hestrel::errors::lookup(other)->save);
    EXPECT_TRUE(hestrel::errors::lookup(h)->suppress_print);
    text = assigned.getMessages();
  }
  EXPECT_EQ(text, "WARNING moved;");
  EXPECT_FALSE(hestrel::errors::lookup(h)->suppress_print);
}

// Handle 7 was never made, so the constructor throws out_of_range with the handle in its text.
// Once the handler is deleted, restore has nothing to end and the text is lost. A new handler that
// reuses the number is not mistaken for the old one.
TEST_F(CaptureZKErrTest, UnknownAndDeletedHandles) {
  try {
    CaptureZKErr capture(7);
    FAIL() << "no exception";
  } catch (const std::out_of_range &e) {
    EXPECT_STREQ(e.what(), "Invalid zkerr handle: 7");
  }
  int h = 0;
  zkerr_new(&h);
  CaptureZKErr capture(h);
  zkerr_throw(h, 4, "x");
  zkerr_delete(h);
  capture.restore();  // nothing to end on; tried again later
  EXPECT_EQ(capture.getMessages(), "");
  zkerr_new(&h);  // the same handle names a new handler
  capture.restore();
  EXPECT_EQ(capture.getMessages(), "");
}

// Each object lowers m_count once. A second close does nothing, and the destructor of an object
// already closed does not lower it again. That is why the count is 0 at 883 and still 0 after
// first ends.
TEST_F(RedirectZkerrToPythonStderrTest, EachObjectLowersTheCountOnce) {
  std::vector<std::int64_t> counts;
  {
    RedirectZkerrToPythonStderr first;
    counts.push_back(RedirectZkerrToPythonStderr::m_count);
    {
      RedirectZkerrToPythonStderr second;
      counts.push_back(RedirectZkerrToPythonStderr::m_count);
      first.close();
      counts.push_back(RedirectZkerrToPythonStderr::m_count);
      first.close();
      counts.push_back(RedirectZkerrToPythonStderr::m_count);
      EXPECT_TRUE(RedirectZkerrToPythonStderr::isActive());
    }
    counts.push_back(RedirectZkerrToPythonStderr::m_count);
  }
  EXPECT_EQ(counts, std::vector<std::int64_t>({1, 2, 1, 1, 0}));
  EXPECT_EQ(RedirectZkerrToPythonStderr::m_count, 0);
  EXPECT_FALSE(RedirectZkerrToPythonStderr::isActive());
}

// Handler 0 is silenced with output_mode 0 while any suppressor lives, and the outermost one puts
// mode 1 back.
TEST_F(ZkerrSuppressDeprecationTest, SilencesAndRestoresTheMode) {
  hestrel::errors::handler_tag *deprecation;
  {
    ZkerrSuppressDeprecation outer;  // makes the deprecation handler
    deprecation = hestrel::errors::lookup(0);
    EXPECT_EQ(deprecation->output_mode, 0);
    {
      ZkerrSuppressDeprecation inner;
      EXPECT_EQ(deprecation->output_mode, 0);
    }
    EXPECT_EQ(deprecation->output_mode, 0);
  }
  EXPECT_EQ(deprecation->output_mode, 1);

  // A route given meanwhile is newer than the saved mode and stays.
  int ierr = 0, handle = 0, unit = 6;
  {
    ZkerrSuppressDeprecation silence;
    // Unit 6 through the Fortran call sets output mode 2, which the ending suppressor leaves in
    // place.
    zkerrf_file_(&handle, &unit, &ierr);
  }
  EXPECT_EQ(deprecation->output_mode, 2);
  EXPECT_EQ(deprecation->destination.unit, 6);
  // Puts the deprecation handler's stderr route back for later tests.
  zkerr_file(0, stderr);
}

// The text is strerror's followed by " (Error N)", and reading it sets errno to 0, so a second
// read is empty.
TEST_F(GetLastError, TextAndClearing) {
  errno = 0;
  EXPECT_EQ(pelmoravine::get_last_error(), "");
  errno = ENOENT;
  EXPECT_EQ(pelmoravine::get_last_error(), std::string(std::strerror(ENOENT)) + " (Error 2)");
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(pelmoravine::get_last_error(), "");
}

}  // namespace
