// Writes, the key check, key tests and removal on the user's file, with the
// WARNING texts that a refused key and a type clash raise.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QtCore/QSettings>
#include <QtCore/QStringList>

#include "pelmoravine_preferences.hpp"
#include "support/fault_driver.hpp"
#include "support/settings_xml.hpp"
#include "support/zkpref_fixtures.hpp"
#include "zkpref.h"
#include "zkpref.hpp"
#include "zkpref/internal/store_access.hpp"

namespace {

using zkpref_test::Record;
using zkpref_test::settings_xml;
using zkpref_test::write_file;

// Tests of writing, key checking, key tests and removal against the user file, reached through the
// C++ store, the C handle API and the pelmoravine facade. Each test seeds the user and machine
// files with write_file and settings_xml before opening a store. Results are read back through a
// plain QSettings in the same format, through a reader process, or through StoreAccess::get. A
// MessageCapture must be alive across the call whose WARNING text is checked. Each refused write
// is also checked to leave no key behind, while later writes and syncs still succeed.
class StoreWrites : public zkpref_test::PrefTest {};

// Builds the exact warning for a refused key part, so a row can name the one part at fault; for
// "g/9lives" it is the text quoting '9lives', not the whole key.
std::string invalid_key_text(const std::string &part) {
  return "validate_key: Invalid character in the zkpref key '" + part +
         "'. See www.w3.org for valid xml element tag rules.";
}

TEST_F(StoreWrites, KeyCheckRefusesEachBadPartByName) {
  ZKPREF store(ZKPREF_TRALVENIC);
  // Each row pairs a refused key with the part its warning must name; a doubled, leading or
  // trailing slash, and the empty key itself, give an empty part.
  const struct {
    const char *key, *part;
  } refused[] = {{"a//b", ""},
                 {"a/", ""},
                 {"/a", ""},
                 {"", ""},
                 {"g/9lives", "9lives"},
                 {"k=v", "k=v"},
                 {"a b", "a b"},
                 {"-x", "-x"},
                 {".x", ".x"},
                 // The file would read what follows ':' as the platform attribute.
                 {"g/k:os=linux", "k:os=linux"},
                 {"a:b/c", "a:b"},
                 // The file skips this element, so the key could never be read back.
                 {"ApplicationSettings/k", "ApplicationSettings"}};
  // Every row must fail three ways: the return code, the warning naming the part, and hasKey
  // finding nothing stored afterwards.
  for (const auto &r : refused) {
    SCOPED_TRACE(r.key);
    // A fresh capture per row keeps one row's warning from satisfying the next row's search.
    zkfile_test::MessageCapture messages;
    EXPECT_EQ(store.set(r.key, QVariant(1), ""), ZKPREF_INVALID_KEY);
    EXPECT_EQ(messages.text().find(invalid_key_text(r.part)) != std::string::npos, true) << messages.text();
    EXPECT_EQ(store.hasKey(r.key), ZKPREF_KEY_NOT_FOUND);
  }
  // Underscore, hyphen, dot and a digit after the first character are all accepted without any
  // message, and the synced file must still pass xmllint.
  zkfile_test::MessageCapture messages;
  EXPECT_EQ(store.set("_a/b-c.d_9/x", QVariant(1), ""), ZKPREF_SUCCESS);
  EXPECT_EQ(messages.text(), "");
  EXPECT_EQ(store.syncSettings(), ZKPREF_SUCCESS);
  EXPECT_TRUE(zkpref_test::xmllint_accepts(user_file()));
}

// A key part is read back from the file up to the longest name the format's
// reader takes; a longer one is refused at the write, and the file, with
// every other key, stays whole through the sync and the next opening.
TEST_F(StoreWrites, LongKeyPartsRoundTripOrAreRefusedLeavingTheFileWhole) {
  // U+00E9 is one QString unit but two UTF-8 bytes, so 4096 of them make an 8192-byte part that is
  // still accepted while 4097 are refused: the limit counts characters, not bytes.
  const QChar e_acute(0xE9);
  // Each row gives a part and the result both set and beginGroup must return; 4096 is the longest
  // accepted length, and 20000 checks a part far beyond it.
  const struct {
    QString part;
    ZKpref_Err set;
  } cases[] = {{QString(4095, u'a'), ZKPREF_SUCCESS},        {QString(4096, u'b'), ZKPREF_SUCCESS},
               {QString(4096, e_acute), ZKPREF_SUCCESS},     {QString(4097, u'c'), ZKPREF_INVALID_KEY},
               {QString(4097, e_acute), ZKPREF_INVALID_KEY}, {QString(20000, u'd'), ZKPREF_INVALID_KEY}};
  for (const auto &c : cases) {
    // The tested part is the second segment under "g", so the same text can also be passed alone
    // to beginGroup.
    const std::string key = "g/" + c.part.toStdString();
    // The trace shows only the first character and the length, e.g. "b x 4096", rather than
    // thousands of characters.
    SCOPED_TRACE(c.part.left(1).toStdString() + " x " + std::to_string(c.part.size()));
    // The file is reseeded with only "kept" each round, so no key from an earlier case is carried
    // over.
    write_file(user_file(), settings_xml({{"kept", "QString", "1"}}));
    {
      ZKPREF store(ZKPREF_TRALVENIC);
      zkfile_test::MessageCapture messages;
      EXPECT_EQ(store.set(key, QVariant(QStringLiteral("7")), ""), c.set);
      // The group name goes through the same check as a key part; endGroup is paired only with a
      // beginGroup that succeeded.
      EXPECT_EQ(store.beginGroup(c.part.toStdString()), c.set);
      if (c.set == ZKPREF_SUCCESS) store.endGroup();
      // The bool comparison requires the warning exactly when the part is refused and no warning
      // otherwise.
      EXPECT_EQ(messages.text().find("Invalid character") != std::string::npos, c.set != ZKPREF_SUCCESS);
      // Sync must succeed whether or not the write was refused.
      EXPECT_EQ(store.syncSettings(), ZKPREF_SUCCESS);
    }
    // Another process reads the file: this one answers it from Qt's cache.
    const std::vector<zkpref_test::Step> steps{
        {"open", "0"}, {"get kept", "1"}, {"get " + key, c.set == ZKPREF_SUCCESS ? "7" : "rc 4"}, {"close", "done"}};
    // The reader runs the listed commands against the synced file under its own directory below
    // root(); finish returns its transcript as "command => result" lines.
    zkpref_test::Driver reader(user_file(), root() + "/reader", zkpref_test::commands(steps));
    std::string got = reader.finish();
    // Every occurrence of the long key is replaced by <key>, so the expected transcript stays
    // short and a failure does not print the whole part.
    for (std::size_t at; (at = got.find(key)) != std::string::npos;) got.replace(at, key.size(), "<key>");
    EXPECT_EQ(got, "open => 0\nget kept => 1\nget <key> => " + steps[2].result + "\nclose => done\n")
        << reader.errors().substr(0, 300);
    // No sibling file with the .corrupt suffix may appear, and the file must still validate after
    // the reader has opened it.
    EXPECT_FALSE(zkpref_test::exists(user_file() + ".corrupt"));
    EXPECT_TRUE(zkpref_test::xmllint_accepts(user_file()));
  }
}

// The machine file holds "color" and "view/width" as QString, so a write of another type to either
// key is refused even though the user file is empty.
TEST_F(StoreWrites, TypeClashWithAnyFileWritesNothing) {
  write_file(machine_file(), settings_xml({{"color", "QString", "red"}, {"view/width", "QString", "wide"}}));
  ZKPREF store(ZKPREF_TRALVENIC);
  {
    // Inside a group the shared key is the group's.
    ASSERT_EQ(store.beginGroup("view"), ZKPREF_SUCCESS);
    // Inside group "view", "width" means "view/width", which the machine file types as QString, so
    // an int fails; after endGroup the same name is a new top-level key and is accepted.
    EXPECT_EQ(store.set("width", QVariant(3), ""), ZKPREF_FAILURE);
    store.endGroup();
    EXPECT_EQ(store.set("width", QVariant(3), ""), ZKPREF_SUCCESS);
  }
  {
    zkfile_test::MessageCapture messages;
    EXPECT_EQ(store.set("color", QVariant(3), ""), ZKPREF_FAILURE);
    // The warning names the offered type, the stored type and the key.
    EXPECT_NE(messages.text().find("set: Incorrect value of type 'int' is being set for existing 'QString' type "
                                   "key('color')\n"),
              std::string::npos)
        << messages.text();
  }
  // The refused write left no user record for "color".
  EXPECT_EQ(store.hasKey("color"), ZKPREF_KEY_NOT_FOUND);
  // A write of the matching type is accepted, is read back as "blue" rather than the machine's
  // "red", and its source is now the user file.
  EXPECT_EQ(store.set("color", QVariant(QStringLiteral("blue")), ""), ZKPREF_SUCCESS);
  ZKpref_Err err;
  EXPECT_EQ(hestrel::zkpref::StoreAccess::get<QString>(store, "color", &err), "blue");
  EXPECT_EQ(store.getKeySource("color"), ZKPREF_SOURCE_USER);

  // A variant of another platform binds the key's type as well.
  store.beginOsAttribute(ZKPREF_PLATFORM_LINUX);
  // The linux variant fixes "size" as int before anything is synchronised.
  EXPECT_EQ(store.set("size", QVariant(1), ""), ZKPREF_SUCCESS);
  store.beginOsAttribute(ZKPREF_PLATFORM_DARWIN);
  zkfile_test::MessageCapture messages;
  // Both a string and an empty QVariant are refused for the darwin variant, because the linux
  // variant has already typed the key.
  EXPECT_EQ(store.set("size", QVariant(QStringLiteral("x")), ""), ZKPREF_FAILURE);
  EXPECT_EQ(store.set("size", QVariant(), ""), ZKPREF_FAILURE);
  // And the plain key's, while the variant is not yet synchronised.
  store.endOsAttribute();
  // After endOsAttribute the plain key is bound the same way: a string is refused and an int is
  // accepted.
  EXPECT_EQ(store.set("size", QVariant(QStringLiteral("x")), ""), ZKPREF_FAILURE);
  EXPECT_EQ(store.set("size", QVariant(2), ""), ZKPREF_SUCCESS);
}

// A value or comment the file cannot hold would stop every later sync and
// lose every key at closing: it is refused at the write, by name.
TEST_F(StoreWrites, WhatTheFileCannotHoldIsRefusedAndTheStoreStaysWritable) {
  // Each row holds a description, a callable that attempts the write through the C handle or the
  // C++ store, and which part ("value" or "comment") the warning must name.
  const struct {
    const char *what;
    std::function<ZKpref_Err(ZKPREF &, ZKpref)> set;
    const char *part;
  } refused[] = {
      {"control character through C",
       [](ZKPREF &, ZKpref h) { return static_cast<ZKpref_Err>(zkpref_set_string(h, "bad", "a\001b")); }, "value"},
      {"a type with no text form",
       [](ZKPREF &s, ZKpref) {
         // A list of two strings has no single text form; the one-element list after the loop is
         // accepted.
         return s.set("bad", QVariant(QStringList{"a", "b"}), "");
       },
       "value"},
      {"lone surrogate", [](ZKPREF &s, ZKpref) { return s.set("bad", QVariant(QString(QChar(char16_t(0xD800)))), ""); },
       "value"},
      {"comment holding --", [](ZKPREF &s, ZKpref) { return s.set("bad", QVariant(1), "a--b"); }, "comment"},
      {"comment with a control character", [](ZKPREF &s, ZKpref) { return s.set("bad", QVariant(1), "\x02"); },
       "comment"},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.what);
    // Removing the user file makes each row start with an empty store.
    std::filesystem::remove(user_file());
    ZKpref handle = 0;
    ASSERT_EQ(zkpref_new(&handle, ZKPREF_TRALVENIC), 0);
    // The handle is cast back to the store, so the C and C++ calls in a row act on one object.
    ZKPREF &store = *reinterpret_cast<ZKPREF *>(handle);
    // "before" and "after" surround the refused write; both must reach the file, showing the
    // refusal neither blocked the sync nor dropped other keys.
    ASSERT_EQ(zkpref_set_int(handle, "before", 1), ZKPREF_SUCCESS);
    {
      zkfile_test::MessageCapture messages;
      EXPECT_EQ(r.set(store, handle), ZKPREF_FAILURE);
      EXPECT_NE(messages.text().find(std::string("set: The ") + r.part +
                                     " of key('bad') cannot be written to a preference file\n"),
                std::string::npos)
          << messages.text();
    }
    EXPECT_EQ(store.hasKey("bad"), ZKPREF_KEY_NOT_FOUND);
    ASSERT_EQ(zkpref_set_int(handle, "after", 2), ZKPREF_SUCCESS);
    EXPECT_EQ(zkpref_sync(handle), ZKPREF_SUCCESS);
    // The handle is deleted before QSettings reads the file, so the values checked are the ones
    // written at closing.
    zkpref_delete(handle);
    // Through this plain QSettings each key reads as a map of its record, with the text under
    // "value".
    QSettings plain(QString::fromStdString(user_file()), getQSettingsFormat());
    EXPECT_EQ(plain.value("before").toMap().value("value").toString(), "1");
    EXPECT_EQ(plain.value("after").toMap().value("value").toString(), "2");
  }
  // One text form in a list is what the file holds, as any other type.
  ZKPREF store(ZKPREF_TRALVENIC);
  // Tab, CR and LF in a value, and a single hyphen in a comment, are accepted, unlike "--" and
  // other control characters.
  EXPECT_EQ(store.set("list", QVariant(QStringList{"a"}), ""), ZKPREF_SUCCESS);
  EXPECT_EQ(store.set("tab", QVariant(QStringLiteral("a\tb\r\n")), "ok - fine"), ZKPREF_SUCCESS);
  EXPECT_EQ(store.syncSettings(), ZKPREF_SUCCESS);
}

// Text a caller hands over as bytes must be UTF-8: anything else would be
// stored changed (each bad sequence read back as U+FFFD), so it is refused
// as text the file cannot hold is, by name, with nothing stored; the key is
// checked first, as for every write. The rows follow the well-formed byte
// sequences of the Unicode Standard (chapter 3, table 3-7).
TEST_F(StoreWrites, TextThatIsNotUtf8IsRefusedAndUtf8IsKeptByteForByte) {
  // The utf8 flag decides the expected outcome of all three writes in a row: success with the
  // value stored, or failure with a warning.
  const struct {
    const char *what;
    std::string bytes;
    bool utf8;
  } rows[] = {
      {"plain ASCII", "cafe", true},
      {"two-byte accented letter", "caf\xc3\xa9", true},
      {"three-byte euro sign", "\xe2\x82\xac 5", true},
      {"last before the surrogates", "\xed\x9f\xbf", true},
      {"first after the surrogates", "\xee\x80\x80", true},
      {"the replacement character itself", "\xef\xbf\xbd", true},
      {"four-byte emoji", "\xf0\x9f\x98\x80", true},
      {"highest plane", "\xf4\x8f\xbf\xbd", true},
      {"Latin-1 accented letter", "caf\xe9", false},
      {"continuation byte as lead",
       "\x80"
       "abc",
       false},
      {"byte never in UTF-8", "a\xff", false},
      {"lead byte above the code space", "\xf5\x80\x80\x80", false},
      {"overlong two-byte slash", "\xc0\xaf", false},
      {"overlong C1 lead", "\xc1\xbf", false},
      {"overlong three-byte", "\xe0\x80\xaf", false},
      {"overlong four-byte", "\xf0\x80\x80\xaf", false},
      {"high surrogate", "\xed\xa0\x80", false},
      {"low surrogate", "\xed\xbf\xbf", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
      {"sequence cut at the end", "\xe2\x82", false},
      {"sequence cut by ASCII", "\xe2\x82z", false},
      {"lead byte alone at the end", "ok\xc3", false},
  };
  ZKpref handle = 0;
  ASSERT_EQ(zkpref_new(&handle, ZKPREF_TRALVENIC), 0);
  ZKPREF &store = *reinterpret_cast<ZKPREF *>(handle);
  pelmoravine::Preferences facade(ZKPREF_TRALVENIC);
  // Rows are numbered from 1, so the keys run c1, f1, m1 and so on; row 2 is the two-byte é and
  // row 7 the emoji, checked in the file at the end.
  int n = 0;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    // Each row writes three keys: a value through the C setter, a value through the facade, and a
    // comment on an int write through the store.
    const std::string through_c = "c" + std::to_string(++n), through_facade = "f" + std::to_string(n),
                      with_comment = "m" + std::to_string(n);
    zkfile_test::MessageCapture messages;
    EXPECT_EQ(zkpref_set_string(handle, through_c.c_str(), r.bytes.c_str()), r.utf8 ? ZKPREF_SUCCESS : ZKPREF_FAILURE);
    // The facade's result is not checked here; its outcome shows in the warning and in hasKey
    // below.
    facade.set(through_facade, r.bytes);
    EXPECT_EQ(store.set(with_comment, QVariant(1), r.bytes), r.utf8 ? ZKPREF_SUCCESS : ZKPREF_FAILURE);
    // For each of the three keys the warning must name the right part exactly when the bytes are
    // not UTF-8, and the key must exist exactly when they are.
    for (const auto &[key, part] :
         {std::pair{through_c, "value"}, {through_facade, "value"}, {with_comment, "comment"}}) {
      const std::string warning =
          "WARNING set: The " + std::string(part) + " of key('" + key + "') cannot be written to a preference file\n";
      EXPECT_EQ(messages.text().find(warning) != std::string::npos, !r.utf8) << key << ": " << messages.text();
      EXPECT_EQ(store.hasKey(key), r.utf8 ? ZKPREF_SUCCESS : ZKPREF_KEY_NOT_FOUND) << key;
    }
    // Only stored rows are read back, checking that the bytes return unchanged through both the C
    // getter and the facade.
    if (!r.utf8) continue;
    char *back = nullptr;
    ASSERT_EQ(zkpref_get_string(handle, through_c.c_str(), &back), ZKPREF_SUCCESS);
    EXPECT_EQ(std::string(back), r.bytes);
    // The buffer filled by zkpref_get_string is released here with std::free.
    std::free(back);
    EXPECT_EQ(facade.get<std::string>(through_facade), r.bytes);
  }
  // The key is checked first, as for any value.
  {
    zkfile_test::MessageCapture messages;
    // Both the key and the bytes are bad; only the key warning may appear, showing the value is
    // never examined.
    EXPECT_EQ(zkpref_set_string(handle, "bad key", "caf\xe9"), ZKPREF_INVALID_KEY);
    EXPECT_NE(messages.text().find(invalid_key_text("bad key")), std::string::npos) << messages.text();
    EXPECT_EQ(messages.text().find("cannot be written"), std::string::npos) << messages.text();
  }
  EXPECT_EQ(zkpref_sync(handle), ZKPREF_SUCCESS);
  zkpref_delete(handle);
  QSettings plain(QString::fromStdString(user_file()), getQSettingsFormat());
  // After closing, c2's value is é and m7's comment is the emoji in the file itself, decoded from
  // UTF-8.
  EXPECT_EQ(plain.value("c2").toMap().value("value").toString(), QString::fromUtf8("caf\xc3\xa9"));
  EXPECT_EQ(plain.value("m7").toMap().value("comment").toString(), QString::fromUtf8("\xf0\x9f\x98\x80"));
}

TEST_F(StoreWrites, RecordKeepsCommentsAndForeignAttributes) {
  // The record has a comment node before it and an attribute, unit, that the store does not itself
  // use.
  write_file(user_file(),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ApplicationSettings><!--note-->"
             "<k dt=\"int\" unit=\"px\">1</k></ApplicationSettings>\n");
  {
    ZKPREF store(ZKPREF_TRALVENIC);
    EXPECT_EQ(store.set("k", QVariant(2), ""), ZKPREF_SUCCESS);
  }
  // No sync is called; the file is read after the store's scope has closed.
  QSettings plain(QString::fromStdString(user_file()), getQSettingsFormat());
  QVariantMap record = plain.value("k").toMap();
  EXPECT_EQ(record.value("comment").toString(), "note");
  EXPECT_EQ(record.value("unit").toString(), "px");
  EXPECT_EQ(record.value("value").toString(), "2");
  {
    ZKPREF store(ZKPREF_TRALVENIC);
    // A non-empty comment replaces "note", while unit is still kept.
    EXPECT_EQ(store.set("k", QVariant(3), "new note"), ZKPREF_SUCCESS);
  }
  // sync makes the QSettings object reread the file, so it sees the second store's write.
  plain.sync();
  record = plain.value("k").toMap();
  EXPECT_EQ(record.value("comment").toString(), "new note");
  EXPECT_EQ(record.value("unit").toString(), "px");
}

TEST_F(StoreWrites, EachFormKeepsItsOwnRecordsAttributes) {
  // The type is found at the first platform's variant; each write keeps
  // the attributes of the record it replaces, and of no other.
  const char *const variants =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ApplicationSettings>"
      "<k dt=\"int\" os=\"windows\" unit=\"w\">1</k><k dt=\"int\" os=\"darwin\" unit=\"d\">1</k>"
      "<k dt=\"int\" unit=\"p\">1</k></ApplicationSettings>\n";
  const char *const plain_only =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ApplicationSettings>"
      "<k dt=\"int\" unit=\"p\">1</k></ApplicationSettings>\n";
  // In the variants file there is no linux record, so that write starts a new record with no unit;
  // in plain_only, a windows write does not take the plain record's "p".
  const struct {
    const char *file;
    ZKPREF_PLATFORM platform;  // NONE: the plain key
    const char *stored, *unit;
  } cases[] = {
      {variants, ZKPREF_PLATFORM_WINDOWS, "k:os=windows", "w"},  {variants, ZKPREF_PLATFORM_DARWIN, "k:os=darwin", "d"},
      {variants, ZKPREF_PLATFORM_LINUX, "k:os=linux", ""},       {variants, ZKPREF_PLATFORM_NONE, "k", "p"},
      {plain_only, ZKPREF_PLATFORM_WINDOWS, "k:os=windows", ""}, {plain_only, ZKPREF_PLATFORM_NONE, "k", "p"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.stored);
    write_file(user_file(), c.file);
    {
      ZKPREF store(ZKPREF_TRALVENIC);
      // A NONE row writes the plain key without any platform attribute.
      if (c.platform != ZKPREF_PLATFORM_NONE) store.beginOsAttribute(c.platform);
      EXPECT_EQ(store.set("k", QVariant(7), ""), ZKPREF_SUCCESS);
      // The string write is refused because the first write has already typed the key as int.
      EXPECT_EQ(store.set("k", QVariant(QStringLiteral("x")), ""), ZKPREF_FAILURE);
      // A second write finds the record the first one made.
      EXPECT_EQ(store.set("k", QVariant(8), ""), ZKPREF_SUCCESS);
    }
    // A variant is read under its stored name, the key followed by ":os=" and the platform.
    QSettings plain(QString::fromStdString(user_file()), getQSettingsFormat());
    const QVariantMap record = plain.value(c.stored).toMap();
    EXPECT_EQ(record.value("value").toString(), "8");
    EXPECT_EQ(record.value("unit").toString(), c.unit);
  }
}

TEST_F(StoreWrites, PlatformAttributeChoosesTheStorageKey) {
  ZKPREF store(ZKPREF_TRALVENIC);
  store.beginOsAttribute(ZKPREF_PLATFORM_WINDOWS);
  EXPECT_EQ(store.set("k", QVariant(1), ""), ZKPREF_SUCCESS);
  store.endOsAttribute();
  EXPECT_EQ(store.set("k", QVariant(2), ""), ZKPREF_SUCCESS);
  // NONE here means the running platform; the expected "k:os=linux" shows it resolving to linux
  // where this runs, and that variant (3) is what get returns, ahead of the plain 2.
  store.beginOsAttribute(ZKPREF_PLATFORM_NONE);  // the running platform
  EXPECT_EQ(store.set("k", QVariant(3), ""), ZKPREF_SUCCESS);
  store.endOsAttribute();
  EXPECT_EQ(store.syncSettings(), ZKPREF_SUCCESS);
  QSettings plain(QString::fromStdString(user_file()), getQSettingsFormat());
  EXPECT_EQ(plain.value("k:os=windows").toMap().value("value").toString(), "1");
  EXPECT_EQ(plain.value("k").toMap().value("value").toString(), "2");
  EXPECT_EQ(plain.value("k:os=linux").toMap().value("value").toString(), "3");
  ZKpref_Err err;
  EXPECT_EQ(hestrel::zkpref::StoreAccess::get<int>(store, "k", &err), 3);
}

TEST_F(StoreWrites, KeyTestsLookAtTheUserFileOnly) {
  // The user file holds "p" both as a plain int and as a linux string variant; "m" exists only in
  // the machine file.
  write_file(user_file(), settings_xml({{"p:os=linux", "QString", "x"}, {"p", "int", "1"}, {"q", "int", "2"}}));
  write_file(machine_file(), settings_xml({{"m", "int", "1"}}));
  ZKPREF store(ZKPREF_TRALVENIC);
  EXPECT_EQ(store.hasKey("q"), ZKPREF_SUCCESS);
  EXPECT_EQ(store.hasKey("m"), ZKPREF_KEY_NOT_FOUND);
  // With ZKPREF_TYPE_NONE an existing key gives ZKPREF_FAILURE; a matching type gives success, and
  // any other type, including the out-of-range 9, gives not found.
  EXPECT_EQ(store.hasKey("q", ZKPREF_TYPE_NONE), ZKPREF_FAILURE);
  EXPECT_EQ(store.hasKey("q", ZKPREF_TYPE_INT), ZKPREF_SUCCESS);
  EXPECT_EQ(store.hasKey("q", ZKPREF_TYPE_DOUBLE), ZKPREF_KEY_NOT_FOUND);
  EXPECT_EQ(store.hasKey("m", ZKPREF_TYPE_INT), ZKPREF_KEY_NOT_FOUND);
  // Only the variant is tested when it is there.
  EXPECT_EQ(store.hasKey("p", ZKPREF_TYPE_INT), ZKPREF_KEY_NOT_FOUND);
  EXPECT_EQ(store.hasKey("p", ZKPREF_TYPE_STRING), ZKPREF_SUCCESS);
  EXPECT_EQ(store.hasKey("q", static_cast<ZKPREF_TYPE>(9)), ZKPREF_KEY_NOT_FOUND);
}

TEST_F(StoreWrites, RemovalCountsWhatLayBelowAndKeepsVariants) {
  // "k" has two descendants and a linux variant, and "t" also exists in the machine file.
  write_file(user_file(), settings_xml({{"k", "int", "1"},
                                        {"k/a", "int", "2"},
                                        {"k/b/c", "int", "3"},
                                        {"k:os=linux", "int", "4"},
                                        {"t", "int", "5"}}));
  write_file(machine_file(), settings_xml({{"t", "int", "9"}}));
  ZKPREF store(ZKPREF_TRALVENIC);
  // Removing "k" returns 2 and takes k/a, but the linux variant stays and answers 4.
  EXPECT_EQ(store.removeKey("k", ZKPREF_TYPE_NONE), 2);
  EXPECT_EQ(store.hasKey("k/a"), ZKPREF_KEY_NOT_FOUND);
  ZKpref_Err err;
  EXPECT_EQ(hestrel::zkpref::StoreAccess::get<int>(store, "k", &err), 4);  // the variant stayed
  // A type that does not match removes nothing and returns 0; once the user's "t" is gone, the
  // machine file's 9 answers, and a repeat removes nothing.
  EXPECT_EQ(store.removeKey("t", ZKPREF_TYPE_STRING), 0);
  EXPECT_EQ(store.removeKey("t", ZKPREF_TYPE_INT), 1);
  EXPECT_EQ(hestrel::zkpref::StoreAccess::get<int>(store, "t", &err), 9);  // now the machine-wide file answers
  EXPECT_EQ(store.removeKey("t", ZKPREF_TYPE_INT), 0);

  EXPECT_EQ(store.set("g/x", QVariant(1), ""), ZKPREF_SUCCESS);
  EXPECT_EQ(store.set("g/y", QVariant(1), ""), ZKPREF_SUCCESS);
  ASSERT_EQ(store.beginGroup("g"), ZKPREF_SUCCESS);
  // Inside group "g" an empty key targets the group itself, and it returns 2 here for g/x and g/y.
  EXPECT_EQ(store.removeKey("", ZKPREF_TYPE_NONE), 2);
  store.endGroup();
  // "k" is still found through its surviving linux variant.
  EXPECT_EQ(store.hasKey("k"), ZKPREF_SUCCESS);
}

TEST_F(StoreWrites, RemoveKeyTakesTheVariantFirst) {
  write_file(user_file(), settings_xml({{"k", "int", "1"}, {"k:os=linux", "QString", "x"}}));
  ZKPREF store(ZKPREF_TRALVENIC);
  // The first call removes the linux variant, so the plain int 1 answers; the second removes the
  // plain key, the third finds nothing, and a null key returns false.
  EXPECT_TRUE(store.remove_key("k"));
  ZKpref_Err err;
  EXPECT_EQ(hestrel::zkpref::StoreAccess::get<int>(store, "k", &err), 1);
  EXPECT_TRUE(store.remove_key("k"));
  EXPECT_FALSE(store.remove_key("k"));
  EXPECT_FALSE(store.remove_key(nullptr));
}

}  // namespace
