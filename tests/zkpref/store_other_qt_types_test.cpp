// Values of Qt types other than the four a preference file names ("int",
// "double", "bool", "QString"): what ZKPREF::set stores for them and what
// every later call answers, before and after the file is read again.
#include <string>

#include <QtCore/QByteArray>
#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QSettings>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include "hestrel_test/output_capture.hpp"
#include "support/zkpref_fixtures.hpp"
#include "zkpref.h"
#include "zkpref.hpp"

namespace {

class OtherQtTypes : public zkpref_test::PrefTest {};

struct Stored {
  const char *key;
  QVariant value;
  const char *dt;    // the type name written into "dt": Qt's own
  const char *text;  // the value's text in the file
};

const Stored others[] = {
    {"when", QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))), "QDateTime", "2024-01-02T03:04:05.000"},
    {"day", QVariant(QDate(2024, 1, 2)), "QDate", "2024-01-02"},
    {"bytes", QVariant(QByteArray("abc")), "QByteArray", "abc"},
    {"link", QVariant(QUrl(QStringLiteral("http://example.org/x"))), "QUrl", "http://example.org/x"},
    {"single", QVariant(1.5f), "float", "1.5"},
    {"wide", QVariant(qlonglong(5)), "qlonglong", "5"},
    {"count", QVariant(5u), "uint", "5"},
};

// What every typed read, the type query and the key tests say of a key of
// another type: no read answers, and the store takes it for a bool.
void expect_unreadable(const ZKPREF &store, const char *key) {
  int i = 9;
  double d = 9;
  bool b = true;
  std::string s = "x";
  EXPECT_EQ(store.getInt(key, &i), ZKPREF_TYPE_MISMATCH);
  EXPECT_EQ(store.getDouble(key, &d), ZKPREF_TYPE_MISMATCH);
  EXPECT_EQ(store.getBool(key, &b), ZKPREF_TYPE_MISMATCH);
  EXPECT_EQ(store.getString(key, s), ZKPREF_TYPE_MISMATCH);
  EXPECT_EQ(i, 0);
  EXPECT_FALSE(b);
  EXPECT_EQ(s, "");
  EXPECT_EQ(store.getInt(key, &i, 4), ZKPREF_TYPE_MISMATCH);
  EXPECT_EQ(i, 4);
  EXPECT_EQ(store.getType(key), ZKPREF_TYPE_BOOL);
  EXPECT_EQ(store.hasKey(key), ZKPREF_SUCCESS);
  for (ZKPREF_TYPE type : {ZKPREF_TYPE_INT, ZKPREF_TYPE_STRING, ZKPREF_TYPE_DOUBLE, ZKPREF_TYPE_BOOL})
    EXPECT_EQ(store.hasKey(key, type), ZKPREF_KEY_NOT_FOUND) << type;
  EXPECT_EQ(store.getKeySource(key), ZKPREF_SOURCE_USER);
}

TEST_F(OtherQtTypes, StoredUnderTheirOwnNameAndAnsweredByNoTypedRead) {
  {
    ZKPREF store(ZKPREF_TRALVENIC);
    for (const Stored &o : others) {
      SCOPED_TRACE(o.key);
      EXPECT_EQ(store.set(o.key, o.value, ""), ZKPREF_SUCCESS);
      expect_unreadable(store, o.key);
    }
    ASSERT_EQ(store.syncSettings(), ZKPREF_SUCCESS);
  }
  QSettings plain(QString::fromStdString(user_file()), getQSettingsFormat());
  for (const Stored &o : others) {
    SCOPED_TRACE(o.key);
    const QVariantMap record = plain.value(o.key).toMap();
    EXPECT_EQ(record.value("dt").toString().toStdString(), o.dt);
    EXPECT_EQ(record.value("value").toString().toStdString(), o.text);
  }
  // Read again from the file: the same answers.
  ZKPREF again(ZKPREF_TRALVENIC);
  for (const Stored &o : others) {
    SCOPED_TRACE(o.key);
    expect_unreadable(again, o.key);
  }
}

// Taken for a bool, such a key takes only a bool afterwards, which replaces
// it; a value of its own type or any other is refused with the type-clash
// WARNING. A removal without a type removes it; one with a type does not.
TEST_F(OtherQtTypes, OnlyABoolOrAnUntypedRemovalReplacesThem) {
  ZKPREF store(ZKPREF_TRALVENIC);
  ASSERT_EQ(store.set("day", QVariant(QDate(2024, 1, 2)), ""), ZKPREF_SUCCESS);
  ASSERT_EQ(store.set("gone", QVariant(QDate(2024, 1, 2)), ""), ZKPREF_SUCCESS);
  const struct {
    const char *what;
    QVariant value;
    const char *type_named;
  } refused[] = {
      {"its own type", QVariant(QDate(2025, 1, 1)), "QDate"},
      {"int", QVariant(1), "int"},
      {"text", QVariant(QStringLiteral("t")), "QString"},
      {"double", QVariant(1.5), "double"},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.what);
    hestrel_test::MessageCapture messages;
    EXPECT_EQ(store.set("day", r.value, ""), ZKPREF_FAILURE);
    EXPECT_EQ(messages.text(), std::string("WARNING set: Incorrect value of type '") + r.type_named +
                                   "' is being set for existing 'bool' type key('day')\n");
  }
  EXPECT_EQ(store.set("day", QVariant(true), ""), ZKPREF_SUCCESS);
  bool b = false;
  EXPECT_EQ(store.getBool("day", &b), ZKPREF_SUCCESS);
  EXPECT_TRUE(b);

  EXPECT_EQ(store.removeKey("gone", ZKPREF_TYPE_BOOL), 0);
  EXPECT_EQ(store.hasKey("gone"), ZKPREF_SUCCESS);
  EXPECT_EQ(store.removeKey("gone", ZKPREF_TYPE_NONE), 0);  // the count of keys below it
  EXPECT_EQ(store.hasKey("gone"), ZKPREF_KEY_NOT_FOUND);
}

}  // namespace
