// The C-callable interface given a handle that names no store (0 after a
// failed zkpref_new, a number never handed out, a deleted handle), and reads
// given no place for their value: each function's documented answer, with
// nothing reported anywhere.
#include <cstdlib>
#include <functional>
#include <string>

#include "hestrel_test/output_capture.hpp"
#include "support/zkpref_fixtures.hpp"
#include "zkerr.h"
#include "zkpref.h"

namespace {

class NoStoreHandle : public zkpref_test::PrefTest {};

// What a call gave back: its result, and whether its outputs were set to
// their "nothing" values (0, NULL, an empty text).
struct Answer {
  long result;
  bool outputs_empty;
};

struct Case {
  const char *function;
  Answer (*call)(ZKpref);
  long expected;
};

// The functions with nothing but a result.
const struct {
  const char *function;
  long (*call)(ZKpref);
  long expected;
} plain_cases[] = {
    {"zkpref_get_type", [](ZKpref h) -> long { return zkpref_get_type(h, "k"); }, ZKPREF_TYPE_NONE},
    {"zkpref_contains", [](ZKpref h) -> long { return zkpref_contains(h, "k", ZKPREF_TYPE_INT); },
     ZKPREF_KEY_NOT_FOUND},
    {"zkpref_remove", [](ZKpref h) -> long { return zkpref_remove(h, "k", ZKPREF_TYPE_NONE); }, 0},
    {"zkpref_set_int", [](ZKpref h) -> long { return zkpref_set_int(h, "k", 1); }, ZKPREF_INVALID_KEY},
    {"zkpref_set_double", [](ZKpref h) -> long { return zkpref_set_double(h, "k", 1); }, ZKPREF_INVALID_KEY},
    {"zkpref_set_bool", [](ZKpref h) -> long { return zkpref_set_bool(h, "k", 1); }, ZKPREF_INVALID_KEY},
    {"zkpref_set_string", [](ZKpref h) -> long { return zkpref_set_string(h, "k", "v"); }, ZKPREF_INVALID_KEY},
    {"zkpref_begin_group", [](ZKpref h) -> long { return zkpref_begin_group(h, "g"); }, ZKPREF_INVALID_KEY},
    {"zkpref_sync", [](ZKpref h) -> long { return zkpref_sync(h); }, ZKPREF_FAILURE},
    // NULL, so nothing to free.
    {"zkpref_get_group", [](ZKpref h) -> long { return zkpref_get_group(h) != nullptr; }, 0},
    {"zkpref_get_settings_file", [](ZKpref h) -> long { return zkpref_get_settings_file(h) != nullptr; }, 0},
};

// The functions with outputs, which start out holding something, so that a
// function which leaves them alone shows.
const Case output_cases[] = {
    {"zkpref_get_int",
     [](ZKpref h) {
       int v = 7;
       return Answer{zkpref_get_int(h, "k", &v), v == 0};
     },
     ZKPREF_KEY_NOT_FOUND},
    {"zkpref_get_double",
     [](ZKpref h) {
       double v = 7;
       return Answer{zkpref_get_double(h, "k", &v), v == 0.0};
     },
     ZKPREF_KEY_NOT_FOUND},
    {"zkpref_get_bool",
     [](ZKpref h) {
       int v = 7;
       return Answer{zkpref_get_bool(h, "k", &v), v == 0};
     },
     ZKPREF_KEY_NOT_FOUND},
    {"zkpref_get_string",  // a new empty text, to free as always
     [](ZKpref h) {
       char *v = nullptr;
       const long r = zkpref_get_string(h, "k", &v);
       const bool empty = v && *v == '\0';
       std::free(v);
       return Answer{r, empty};
     },
     ZKPREF_KEY_NOT_FOUND},
    {"zkpref_get_subgroups",
     [](ZKpref h) {
       char *held = nullptr;
       char **names = &held;
       int count = 7;
       const long r = zkpref_get_subgroups(h, 0, &names, &count);
       return Answer{r, names == nullptr && count == 0};
     },
     0},
    {"zkpref_get_int_list",
     [](ZKpref h) {
       char *held = nullptr;
       int number = 0;
       char **keys = &held;
       int *values = &number;
       int count = 7;
       const long r = zkpref_get_int_list(h, "g", &keys, &values, &count);
       return Answer{r, keys == nullptr && values == nullptr && count == 0};
     },
     ZKPREF_KEY_NOT_FOUND},
    {"zkpref_get_string_list",
     [](ZKpref h) {
       char *held = nullptr;
       char **keys = &held;
       char **values = &held;
       int count = 7;
       const long r = zkpref_get_string_list(h, "g", &keys, &values, &count);
       return Answer{r, keys == nullptr && values == nullptr && count == 0};
     },
     ZKPREF_KEY_NOT_FOUND},
    {"functions without a result",
     [](ZKpref h) {
       zkpref_clear(h);
       zkpref_end_group(h);
       zkpref_begin_os_attribute(h);
       zkpref_begin_os_attribute2(h, ZKPREF_PLATFORM_DARWIN);
       zkpref_end_os_attribute(h);
       zkpref_delete(h);
       return Answer{0, true};
     },
     0},
};

TEST_F(NoStoreHandle, EveryFunctionGivesItsAnswerAndReportsNothing) {
  ZKpref failed = 99;
  {
    zkpref_test::QtMessages opening;  // the failed opening's own warning
    ASSERT_EQ(zkpref_new(&failed, static_cast<ZKPREF_PRODUCTS>(16)), 1);
  }
  ASSERT_EQ(failed, 0u);
  ZKpref deleted = 0;
  ASSERT_EQ(zkpref_new(&deleted, ZKPREF_TRALVENIC), 0);
  zkpref_delete(deleted);
  const struct {
    const char *what;
    ZKpref handle;
  } handles[] = {{"0 from a failed zkpref_new", failed}, {"a number never handed out", 12345}, {"deleted", deleted}};

  unsigned int threshold = 0;
  zkerr_get_level(-1, &threshold);
  zkerr_level(-1, ZKERR_BUMMER);  // any message at all would show
  // One call, with nothing on standard error, on handle -1 or through Qt.
  auto expect_quiet = [](const std::function<Answer()> &call, long expected) {
    zkpref_test::QtMessages qt;
    hestrel_test::MessageCapture messages;
    testing::internal::CaptureStderr();
    const Answer answer = call();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(answer.result, expected);
    EXPECT_TRUE(answer.outputs_empty);
    EXPECT_EQ(messages.text(), "");
    EXPECT_TRUE(qt.lines().empty()) << qt.text();
  };
  for (const auto &h : handles) {
    for (const auto &c : plain_cases) {
      SCOPED_TRACE(testing::Message() << h.what << ": " << c.function);
      expect_quiet([&] { return Answer{c.call(h.handle), true}; }, c.expected);
    }
    for (const Case &c : output_cases) {
      SCOPED_TRACE(testing::Message() << h.what << ": " << c.function);
      expect_quiet([&] { return c.call(h.handle); }, c.expected);
    }
  }
  zkerr_level(-1, threshold);
  // Nothing was written for any of them.
  EXPECT_FALSE(zkpref_test::exists(user_file()));
}

// A read given no place for its value answers as the read would and
// delivers nothing; the text it would have handed out is not left behind.
TEST_F(NoStoreHandle, ReadsWithoutAPlaceForTheValueAnswerTheReadsCode) {
  ZKpref handle = 0;
  ASSERT_EQ(zkpref_new(&handle, ZKPREF_TRALVENIC), 0);
  ASSERT_EQ(zkpref_set_int(handle, "number", 5), ZKPREF_SUCCESS);
  ASSERT_EQ(zkpref_set_string(handle, "text", "t"), ZKPREF_SUCCESS);
  const struct {
    const char *key;
    ZKpref_Err (*read)(ZKpref, const char *);
    ZKpref_Err expected;
  } reads[] = {
      {"number", [](ZKpref h, const char *k) { return zkpref_get_int(h, k, nullptr); }, ZKPREF_SUCCESS},
      {"text", [](ZKpref h, const char *k) { return zkpref_get_string(h, k, nullptr); }, ZKPREF_SUCCESS},
      {"number", [](ZKpref h, const char *k) { return zkpref_get_double(h, k, nullptr); }, ZKPREF_TYPE_MISMATCH},
      {"number", [](ZKpref h, const char *k) { return zkpref_get_bool(h, k, nullptr); }, ZKPREF_TYPE_MISMATCH},
      {"text", [](ZKpref h, const char *k) { return zkpref_get_int(h, k, nullptr); }, ZKPREF_TYPE_MISMATCH},
      {"absent", [](ZKpref h, const char *k) { return zkpref_get_int(h, k, nullptr); }, ZKPREF_KEY_NOT_FOUND},
      {"absent", [](ZKpref h, const char *k) { return zkpref_get_string(h, k, nullptr); }, ZKPREF_KEY_NOT_FOUND},
  };
  for (const auto &r : reads) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(r.read(handle, r.key), r.expected);
  }
  zkpref_delete(handle);
}

}  // namespace
