// The behaviours of Qt's settings machinery that the store's handling of its
// user file relies on, each pinned on a format of its own so that a change
// in Qt fails here, by name, before it fails a store test.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <QtCore/QFile>
#include <QtCore/QFileDevice>
#include <QtCore/QLockFile>
#include <QtCore/QSettings>
#include <QtCore/QString>
#include <QtCore/QSysInfo>

#include "support/zkpref_fixtures.hpp"

namespace {

// What the format's callbacks saw.
struct Calls {
  int reads = 0;
  int writes = 0;
  bool fail_reads = false;
  bool refuse_writes = false;
  QStringList written_keys;       // of the last write
  bool copy_existed = false;      // the device's descriptor named a file already
  bool copy_name_shaped = false;  // unnamed, or the file's name, a dot, six characters
  bool copy_unnamed = false;
  QString write_device_name;
  bool machinery_lock_held = false;  // "<file>.lock" stood while the writer ran
  bool lock_names_writer = false;    // and named this process on this host
  // Another program's save of the file, landing while the reader runs.
  std::string saved_during_read;
};

Calls &calls() {
  static Calls seen;
  return seen;
}

// "key=value" lines.
bool read_lines(QIODevice &device, QSettings::SettingsMap &map) {
  ++calls().reads;
  if (calls().fail_reads) return false;
  if (std::string text = std::move(calls().saved_during_read); !text.empty()) {
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    const std::string name = file ? QFile::encodeName(file->fileName()).toStdString() : std::string();
    zkpref_test::write_file(name + ".saved", text);
    if (::rename((name + ".saved").c_str(), name.c_str()) != 0) return false;
  }
  for (const QByteArray &line : device.readAll().split('\n')) {
    const qsizetype equals = line.indexOf('=');
    if (equals > 0) map.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
  }
  return true;
}

bool write_lines(QIODevice &device, const QSettings::SettingsMap &map) {
  Calls &seen = calls();
  ++seen.writes;
  seen.written_keys = map.keys();
  if (const auto *file = qobject_cast<const QFileDevice *>(&device)) {
    seen.write_device_name = file->fileName();
    seen.machinery_lock_held = QFile::exists(file->fileName() + QStringLiteral(".lock"));
    qint64 pid = 0;
    QString host, application;
    const QLockFile lock(file->fileName() + QStringLiteral(".lock"));
    seen.lock_names_writer =
        lock.getLockInfo(&pid, &host, &application) && pid == ::getpid() && host == QSysInfo::machineHostName();
    struct stat st {};
    seen.copy_existed = ::fstat(file->handle(), &st) == 0 && S_ISREG(st.st_mode);
    char link[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(file->handle());
    const ssize_t length = ::readlink(proc.c_str(), link, sizeof link - 1);
    const std::string name = length > 0 ? std::string(link, static_cast<size_t>(length)) : std::string();
    const std::string target = QFile::encodeName(file->fileName()).toStdString();
    seen.copy_unnamed = name.find(" (deleted)") != std::string::npos;
    seen.copy_name_shaped = seen.copy_unnamed ||
                            (name.size() == target.size() + 7 && name.compare(0, target.size() + 1, target + ".") == 0);
  }
  if (seen.refuse_writes) return false;
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    device.write(it.key().toUtf8() + '=' + it.value().toString().toUtf8() + '\n');
  return true;
}

QSettings::Format pin_format() {
  static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("pin"), read_lines, write_lines);
  return format;
}

class SettingsMachinery : public zkpref_test::PrefTest {
 protected:
  void SetUp() override {
    PrefTest::SetUp();
    calls() = Calls{};
    // A name of its own per test: the machinery's cache outlives every object.
    file_ = root() + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".pin";
    zkpref_test::write_file(file_, "a=1\n");
  }
  QString name() const { return QString::fromStdString(file_); }
  std::string file_;
};

// The store shares one settings object per open file among its stores and
// takes every key from it: objects of one process on one file share the
// keys and the changes still pending.
TEST_F(SettingsMachinery, ObjectsOnOneFileShareKeysAndPendingChanges) {
  QSettings first(name(), pin_format());
  QSettings second(name(), pin_format());
  first.setValue("pending", "p");
  EXPECT_EQ(second.value("a").toString(), "1");
  EXPECT_EQ(second.value("pending").toString(), "p");
}

// A sync made through a new object when the store's own reports an error
// relies on a new object synchronising as it is made, and on an object's
// first error staying for its whole life.
TEST_F(SettingsMachinery, NewObjectSynchronisesAsItIsMadeAndAnObjectKeepsItsFirstError) {
  calls().fail_reads = true;
  QSettings failed(name(), pin_format());
  ASSERT_EQ(failed.status(), QSettings::FormatError);
  calls().fail_reads = false;
  failed.setValue("pending", "p");
  zkpref_test::write_file(file_, "a=1\nb=2\n");
  const int writes = calls().writes;
  QSettings fresh(name(), pin_format());
  EXPECT_EQ(calls().writes, writes + 1);
  EXPECT_EQ(fresh.status(), QSettings::NoError);
  failed.sync();
  EXPECT_EQ(failed.status(), QSettings::FormatError);
}

// Why an opening refuses the write: making an object on a file whose map
// holds changes pending writes them, while the machinery holds its lock
// beside the file and after its read of the file (where a sync checks that
// the file is still the one it read). A write the format refuses is not
// made: the file stays, the changes stay pending for the next sync, and
// the object made keeps an access error.
TEST_F(SettingsMachinery, MakingAnObjectWritesPendingChangesUnlessTheFormatRefuses) {
  QSettings first(name(), pin_format());
  first.setValue("pending", "p");
  calls().refuse_writes = true;
  const int writes = calls().writes;
  QSettings refused(name(), pin_format());
  EXPECT_EQ(calls().writes, writes + 1);
  EXPECT_TRUE(calls().machinery_lock_held);
  EXPECT_EQ(refused.status(), QSettings::AccessError);
  EXPECT_EQ(zkpref_test::read_file(file_), "a=1\n");
  EXPECT_EQ(refused.value("pending").toString(), "p");
  calls().refuse_writes = false;
  first.sync();
  EXPECT_EQ(first.status(), QSettings::NoError);
  EXPECT_EQ(zkpref_test::read_file(file_), "a=1\npending=p\n");
}

// Why a store's close refuses every write as its objects go, and why the
// next opening in the process sets the map anew after a close that could
// not write: an object destroyed with changes pending writes them, outside
// every lock of the store; a write the format refuses leaves them pending
// in the process, and the next object made on the file answers them and
// tries to write them again as it is made.
TEST_F(SettingsMachinery, ObjectGoneWithChangesPendingWritesThemAndARefusedWriteLeavesThemForTheNext) {
  {
    QSettings settings(name(), pin_format());
    settings.setValue("pending", "p");
  }
  EXPECT_EQ(zkpref_test::read_file(file_), "a=1\npending=p\n");
  calls().refuse_writes = true;
  int writes = calls().writes;
  {
    QSettings settings(name(), pin_format());
    settings.setValue("kept", "k");
  }
  EXPECT_EQ(calls().writes, writes + 1);
  EXPECT_EQ(zkpref_test::read_file(file_), "a=1\npending=p\n");
  writes = calls().writes;
  QSettings next(name(), pin_format());
  EXPECT_EQ(calls().writes, writes + 1);
  EXPECT_EQ(next.value("kept").toString(), "k");
}

// Why an opening beside changes pending makes the shared map anew again when
// making its object read another file than the opening did: the machinery
// records a removal only of a key its map held, so a key set and then
// removed comes back, in every object on the file, from a file it reads
// again that holds it.
TEST_F(SettingsMachinery, RemovalOfAKeyTheMapDidNotHoldIsLostWhenTheFileIsReadAgain) {
  QSettings first(name(), pin_format());
  first.setValue("k", "mine");
  first.remove("k");
  first.setValue("pending", "p");
  zkpref_test::write_file(file_, "a=1\nk=theirs\n");
  calls().refuse_writes = true;
  const int reads = calls().reads;
  QSettings second(name(), pin_format());
  EXPECT_EQ(calls().reads, reads + 1);
  EXPECT_EQ(second.value("k").toString(), "theirs");
  EXPECT_EQ(first.value("k").toString(), "theirs");
}

// Why the store reads the file itself before the machinery does: a re-read
// empties the machinery's map of the file first, and after a read that
// failed it still writes, the file's keys missing from what it writes.
TEST_F(SettingsMachinery, FailedReReadEmptiesTheMapAndTheWriteGoesOn) {
  QSettings settings(name(), pin_format());
  ASSERT_TRUE(settings.contains("a"));
  zkpref_test::write_file(file_, "a=1\nb=2\n");
  calls().fail_reads = true;
  settings.setValue("pending", "p");
  settings.sync();
  EXPECT_EQ(settings.status(), QSettings::FormatError);
  EXPECT_EQ(calls().written_keys, QStringList({"pending"}));
  EXPECT_FALSE(settings.contains("a"));
}

// Why a file cut to nothing is judged by the store: the machinery never
// hands an empty file to the reader, and takes it as a file without keys.
TEST_F(SettingsMachinery, EmptyFileIsNeverGivenToTheReader) {
  zkpref_test::write_file(file_, "");
  QSettings settings(name(), pin_format());
  EXPECT_EQ(calls().reads, 0);
  EXPECT_EQ(settings.status(), QSettings::NoError);
  EXPECT_TRUE(settings.allKeys().isEmpty());
}

// The store records the temporary copy from the writer's device, and until
// then what a killed sync can leave is an empty file of the copies' name
// shape: the copy exists before the writer runs, the device names the file
// it replaces, and the copy is unnamed (always, where the folder allows it)
// or named "<file>." and six characters.
// The machinery holds its lock file "<file>.lock" while it writes, naming
// the writing process and host in it, so a writer outside the store has an
// empty copy only while that file stands and names a living process.
// The machinery reads again only a file whose size or time changed, so an
// identity of the store's that did not change means no read either.
TEST_F(SettingsMachinery, CopyExistsBeforeTheWriterAndAnUnchangedFileIsNotReadAgain) {
  QSettings settings(name(), pin_format());
  const int reads = calls().reads;
  settings.setValue("pending", "p");
  settings.sync();
  EXPECT_EQ(calls().reads, reads);
  EXPECT_TRUE(calls().copy_existed);
  EXPECT_TRUE(calls().copy_name_shaped);
  EXPECT_EQ(calls().write_device_name, settings.fileName());
  EXPECT_TRUE(calls().machinery_lock_held);
  EXPECT_TRUE(calls().lock_names_writer);
  // Unnamed wherever the folder allows it, so a kill leaves nothing there.
  const int probe = ::open(root().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe >= 0) {
    ::close(probe);
    EXPECT_TRUE(calls().copy_unnamed);
  }
}

// Why a sync takes in itself a file that another process rewrote: the
// machinery reads again only a file whose size or time changed, so a
// rewrite of the same size within one tick of the clock is written over
// with its older map. And why taking it in works: a map cleared and set
// anew is written as it was set, whatever the machinery read last.
TEST_F(SettingsMachinery, SameSizeAndTimeRewriteIsWrittenOverAndAClearedMapIsWrittenAsSet) {
  QSettings settings(name(), pin_format());
  ASSERT_TRUE(settings.contains("a"));
  struct stat seen {};
  const auto rewrite_keeping_size_and_time = [&](const std::string &text) {
    ASSERT_EQ(stat(file_.c_str(), &seen), 0);
    zkpref_test::write_file(file_, text);
    const timespec times[2] = {seen.st_atim, seen.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
  };
  rewrite_keeping_size_and_time("a=2\n");
  settings.setValue("p", "1");
  settings.sync();
  EXPECT_EQ(zkpref_test::read_file(file_), "a=1\np=1\n");

  rewrite_keeping_size_and_time("a=3\np=1\n");
  settings.clear();
  settings.setValue("a", "3");
  settings.setValue("q", "1");
  settings.sync();
  EXPECT_EQ(zkpref_test::read_file(file_), "a=3\nq=1\n");
}

// Why the store keeps the hash of the bytes the machinery last read or
// wrote for each file: the machinery keeps its map of a file for the whole
// process, also once every object on it is gone, and answers a new object,
// and a sync with nothing pending, from that map without reading while the
// file keeps its size and modification time, whatever its bytes now are.
// A file of another size it reads again.
TEST_F(SettingsMachinery, UnusedFileIsAnsweredFromTheProcessCacheUntilItsSizeOrTimeChanges) {
  { ASSERT_TRUE(QSettings(name(), pin_format()).contains("a")); }
  const int reads = calls().reads;
  struct stat seen {};
  ASSERT_EQ(stat(file_.c_str(), &seen), 0);
  zkpref_test::write_file(file_, "b=1\n");
  const timespec times[2] = {seen.st_atim, seen.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
  {
    QSettings again(name(), pin_format());
    again.sync();
    EXPECT_EQ(calls().reads, reads);
    EXPECT_TRUE(again.contains("a"));
    EXPECT_FALSE(again.contains("b"));
  }
  zkpref_test::write_file(file_, "bb=1\n");
  QSettings resized(name(), pin_format());
  EXPECT_EQ(calls().reads, reads + 1);
  EXPECT_TRUE(resized.contains("bb"));
}

// Why the model test's plain settings writer gives up a run in which the
// file changed while it opened it: an object reads the file without Qt's
// lock, and only then takes its size and time. A save of another program
// that lands during that read is taken for the file read, and the sync,
// seeing that size and time again under its lock, does not read the file
// again and writes its older map over the other program's save.
TEST_F(SettingsMachinery, SaveDuringTheOpeningReadIsTakenForTheFileReadAndWrittenOver) {
  calls().saved_during_read = "a=1\nb=2\n";
  QSettings settings(name(), pin_format());
  ASSERT_EQ(zkpref_test::read_file(file_), "a=1\nb=2\n");
  EXPECT_FALSE(settings.contains("b"));
  const int reads = calls().reads;
  settings.setValue("p", "1");
  settings.sync();
  EXPECT_EQ(settings.status(), QSettings::NoError);
  EXPECT_EQ(calls().reads, reads);
  EXPECT_EQ(zkpref_test::read_file(file_), "a=1\np=1\n");
}

// An ordinary rewrite keeps a private file private: the machinery's copy
// takes the permissions of the file it replaces, whatever the umask.
TEST_F(SettingsMachinery, RewriteKeepsThePermissionsOfTheFileItReplaces) {
  ASSERT_EQ(chmod(file_.c_str(), 0600), 0);
  const mode_t previous = umask(022);
  {
    QSettings settings(name(), pin_format());
    settings.setValue("pending", "p");
    settings.sync();
  }
  umask(previous);
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

}  // namespace
