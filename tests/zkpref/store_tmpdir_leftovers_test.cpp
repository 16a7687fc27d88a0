// What a store leaves in the temporary folder after its process has ended:
// the lock file of the preference file and, when a sync made one, the
// record of the temporary copy beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include <QtCore/QCryptographicHash>
#include <QtCore/QString>

#include "support/child_process.hpp"
#include "support/zkpref_fixtures.hpp"
#include "zkpref.h"
#include "zkpref.hpp"

namespace {

class TmpdirLeftovers : public zkpref_test::PrefTest {
 protected:
  // The lock file's name: the MD5 of the preference file's path.
  std::string lock_name() const {
    const QByteArray path = QString::fromStdString(user_file()).toUtf8();
    return QCryptographicHash::hash(path, QCryptographicHash::Md5).toHex().toStdString();
  }
  std::set<std::string> left_in_tmp() const {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(tmp())) names.insert(entry.path().filename());
    return names;
  }
};

// Whether the folder takes unnamed temporary files, the form a sync's copy
// takes wherever it can.
bool takes_unnamed_files(const std::string &folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST_F(TmpdirLeftovers, TheLockFileAndTheCopyRecordStayAfterTheProcessEnds) {
  const struct {
    const char *what;
    bool release_folder_exists;  // the folder of the user's file
    bool change;                 // the store sets a key before it closes
  } cases[] = {
      {"no folder yet, nothing changed", false, false},
      {"a change written", true, true},
      {"folder there, nothing changed", true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(home() + "/.pelmoravine");
    for (const auto &entry : std::filesystem::directory_iterator(tmp())) std::filesystem::remove(entry.path());
    if (c.release_folder_exists) std::filesystem::create_directories(release_dir());
    const bool change = c.change;
    EXPECT_EQ(zkpref_test::in_child([change] {
                ZKPREF store(ZKPREF_TRALVENIC);
                int value = 0;
                if (store.getInt("k", &value) != ZKPREF_KEY_NOT_FOUND) return std::string("the key was found\n");
                if (change) store.set("k", QVariant(1), "");
                return std::string();
              }),
              "");
    EXPECT_EQ(zkpref_test::exists(user_file()), c.change);

    const std::string lock = lock_name();
    // A sync writes the record whenever it writes the file, and whenever it
    // cannot tell that its copy will be unnamed (no folder to ask yet).
    const bool record = c.change || !c.release_folder_exists || !takes_unnamed_files(release_dir());
    const std::set<std::string> expected =
        record ? std::set<std::string>{lock, lock + ".copy"} : std::set<std::string>{lock};
    EXPECT_EQ(left_in_tmp(), expected);
    struct stat st {};
    ASSERT_EQ(::stat((tmp() + "/" + lock).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (!record) continue;
    ASSERT_EQ(::stat((tmp() + "/" + lock + ".copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4096);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string text = zkpref_test::read_file(tmp() + "/" + lock + ".copy");
    EXPECT_EQ(text, "idle\n" + std::string(4096 - 5, '\0'));
  }
}

}  // namespace
