/*
 * Checks a keychain that keeps one item in one file, from the plain add, find, update and remove
 * calls to what happens when something unexpected lies at the file's path. The fixture's keychain
 * points into folders that do not exist, so the first add has to make them; the table of planted
 * entries uses a new folder and keychain for each row. Results are checked on disk as well as
 * through the keychain: bytes, modes, inode numbers and folder contents. An entry that is not a
 * private regular file is refused by find, update and add, yet remove deletes it unless it is a
 * folder.
 */
#include "app/reporting/identity_file_keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/reporting/identity_json.h"
#include "app/reporting/identity_store.h"
#include "support/test_support.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TemporaryFolder;
using test::writeFile;

// Two different values, so that a loaded identity shows which of two saves it came from.
constexpr const char* kFirstSecret = "1111111111111111111111111111111111111111111111111111111111111111";
constexpr const char* kSecondSecret = "2222222222222222222222222222222222222222222222222222222222222222";

Identity identityWith(const char* secret) {
  return {"https://reports.example.com", *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"), secret, 3600};
}

// lstat describes the entry itself and not the target of a link. The mask 07777 drops the file
// type but keeps the setuid, setgid and sticky bits, so comparing with 0600 also catches a stray
// special bit. If lstat fails, the failure is recorded and the zeroed struct gives mode 0.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class IdentityFileKeychainTest : public ::testing::Test {
 protected:
  TemporaryFolder temp_;
  // The data folder does not exist yet, nor its parent.
  fs::path file_ = temp_ / "share/VESK Monitoring/identity.json";
  // Built from file_, which is built from temp_, so the order of the three members matters.
  IdentityFileKeychain keychain_{file_};
};

TEST_F(IdentityFileKeychainTest, AnswersEachCallAsTheSeamPromises) {
  EXPECT_EQ(keychain_.find(deviceQuery()).status, KeychainStatus::itemNotFound);
  EXPECT_EQ(keychain_.update(deviceQuery(), "x"), KeychainStatus::itemNotFound);
  EXPECT_EQ(keychain_.remove(deviceQuery()), KeychainStatus::itemNotFound);
  // Asking for, updating or removing a missing item leaves no trace on disk; the folder waits for
  // the first add.
  EXPECT_FALSE(fs::exists(file_.parent_path()));

  // Data comes back byte for byte.
  const std::string first("not JSON \0 with a zero byte", 27);
  ASSERT_EQ(keychain_.add(deviceQuery(), first), KeychainStatus::success);
  // The 27 bytes are 9 before the zero byte, the zero byte and 17 after it, so data cut at the
  // zero byte would not match.
  EXPECT_EQ(keychain_.find(deviceQuery()).data, first);
  // Adding never replaces.
  EXPECT_EQ(keychain_.add(deviceQuery(), "second"), KeychainStatus::error);
  EXPECT_EQ(keychain_.find(deviceQuery()).data, first);

  // The new data is shorter than the old, 6 bytes against 27, so a tail of old bytes would show up
  // in the next find.
  ASSERT_EQ(keychain_.update(deviceQuery(), "second"), KeychainStatus::success);
  const auto found = keychain_.find(deviceQuery());
  EXPECT_EQ(found.status, KeychainStatus::success);
  EXPECT_EQ(found.data, "second");

  EXPECT_EQ(keychain_.remove(deviceQuery()), KeychainStatus::success);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(keychain_.find(deviceQuery()).status, KeychainStatus::itemNotFound);
  EXPECT_EQ(keychain_.remove(deviceQuery()), KeychainStatus::itemNotFound);
}

TEST_F(IdentityFileKeychainTest, StoresTheIdentityAndLoadsIt) {
  // storeIdentity tries an update before an add: the first call finds no file and adds one, the
  // second replaces it.
  ASSERT_TRUE(storeIdentity(keychain_, identityWith(kFirstSecret)));
  ASSERT_TRUE(storeIdentity(keychain_, identityWith(kSecondSecret)));

  const auto loaded = loadIdentity(keychain_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, identityWith(kSecondSecret));
  deleteIdentity(keychain_);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(IdentityFileKeychainTest, KeepsOnlyTheIdentityItem) {
  // The file holds the data alone, with no service or account, so the keychain has to compare the
  // query itself. Each of these differs from deviceQuery() in a single field.
  const KeychainQuery others[] = {
      {KeychainItemClass::genericPassword, "kelmora.monitoring.reporting", "other"},  // another account
      {KeychainItemClass::genericPassword, "other.service", "device"},                // another service
  };
  ASSERT_EQ(keychain_.add(deviceQuery(), "identity"), KeychainStatus::success);
  for (const auto& other : others) {
    SCOPED_TRACE(other.service + " " + other.account);
    EXPECT_EQ(keychain_.find(other).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain_.update(other, "x"), KeychainStatus::itemNotFound);
    // An error here, not itemNotFound: there is no place for a second item, and writing it would
    // overwrite the identity.
    EXPECT_EQ(keychain_.add(other, "x"), KeychainStatus::error);
    EXPECT_EQ(keychain_.remove(other), KeychainStatus::itemNotFound);
  }
  EXPECT_EQ(readFile(file_), "identity");
}

TEST_F(IdentityFileKeychainTest, WritesExactlyTheDataPrivatelyInAPrivateFolder) {
  const auto data = encodeIdentity(identityWith(kFirstSecret));
  const mode_t previous = ::umask(0);  // the modes must not depend on the umask
  // The result is only kept here and asserted once the umask is restored, because a failing ASSERT
  // returns at once and would leave umask 0 for the tests that follow.
  const auto added = keychain_.add(deviceQuery(), data);
  ::umask(previous);
  ASSERT_EQ(added, KeychainStatus::success);

  EXPECT_EQ(readFile(file_), data);
  EXPECT_EQ(modeOf(file_), 0600u);
  EXPECT_EQ(modeOf(file_.parent_path()), 0700u);
  // The outer folder was missing too, and it must be as private as the inner one.
  EXPECT_EQ(modeOf(file_.parent_path().parent_path()), 0700u);
}

TEST_F(IdentityFileKeychainTest, ReplacesTheFileInOneStep) {
  ASSERT_EQ(keychain_.add(deviceQuery(), "old identity"), KeychainStatus::success);
  // The open stream holds on to the old file, which stays readable after its name has passed to
  // the new one.
  std::ifstream old(file_, std::ios::binary);
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);

  ASSERT_EQ(keychain_.update(deviceQuery(), "new identity"), KeychainStatus::success);

  // A new file took the old one's name: the old one was never written to,
  // so a crash mid-write leaves the old identity whole.
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  // A file system may reuse the inode number of a deleted file, but not while the file is open.
  // The stream above keeps the old number taken, so a replacement must have another.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old identity");
  EXPECT_EQ(readFile(file_), "new identity");
  // And no temporary file is left beside it.
  std::vector<fs::path> entries(fs::directory_iterator(file_.parent_path()), fs::directory_iterator());
  EXPECT_EQ(entries, std::vector<fs::path>{file_});
}

TEST_F(IdentityFileKeychainTest, NeverWritesWhatItCouldNotReadBack) {
  // One byte over the limit. find refuses a file of that size, so writing it would lose the
  // identity; a refused update has to leave the earlier data in place.
  const std::string tooLong(IdentityFileKeychain::kMaxFileSize + 1, 'x');
  EXPECT_EQ(keychain_.add(deviceQuery(), tooLong), KeychainStatus::error);
  EXPECT_FALSE(fs::exists(file_));
  ASSERT_EQ(keychain_.add(deviceQuery(), "identity"), KeychainStatus::success);
  EXPECT_EQ(keychain_.update(deviceQuery(), tooLong), KeychainStatus::error);
  EXPECT_EQ(readFile(file_), "identity");
}

// What may lie at the identity file's place.
enum class Entry { file, linkToPrivateFile, directory, fifo };

constexpr const char* kStored = "stored identity";
constexpr std::size_t kCap = IdentityFileKeychain::kMaxFileSize;

// A file is `size` bytes with `mode`; a link names such a file elsewhere.
void make(const fs::path& file, Entry entry, unsigned mode, std::size_t size) {
  // Mode and size count for Entry::file alone, which is why the rows for the other entries pass 0.
  switch (entry) {
    case Entry::file:
      return writeFile(file, std::string(size, 'x'), mode);
    case Entry::linkToPrivateFile:
      // Comes before the link because it also makes the folder in which the link is created.
      writeFile(file.parent_path() / "elsewhere.json", kStored, 0600);
      return fs::create_symlink(file.parent_path() / "elsewhere.json", file);
    case Entry::directory:
      fs::create_directories(file);
      return;
    case Entry::fifo:
      fs::create_directories(file.parent_path());
      // A failing ASSERT leaves this helper only, not the test that called it.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      return;
  }
}

TEST_F(IdentityFileKeychainTest, ReadsOnlyARegularFileOfItsOwnKeptFromOthers) {
  struct Case {
    const char* why;
    Entry entry;
    unsigned mode;
    std::size_t size;
    KeychainStatus want;
  };
  // A mode is accepted when it has no bit for group or others: 0600, 0400 and 0700 all give 0
  // under the mask 0077, while 0640 leaves 0040 and 0604 leaves 0004. The size limit is inclusive,
  // so kCap passes and kCap + 1 does not.
  const Case cases[] = {
      {"the file as it writes it", Entry::file, 0600, 200, KeychainStatus::success},
      {"stricter than it writes it", Entry::file, 0400, 200, KeychainStatus::success},
      {"the owner's execute bit opens it to nobody", Entry::file, 0700, 200, KeychainStatus::success},
      {"exactly the largest identity file", Entry::file, 0600, kCap, KeychainStatus::success},
      {"a link is never followed, even to a private file", Entry::linkToPrivateFile, 0, 0, KeychainStatus::error},
      {"readable by everyone", Entry::file, 0644, 200, KeychainStatus::error},
      {"readable by the group", Entry::file, 0640, 200, KeychainStatus::error},
      {"readable and writable by the group", Entry::file, 0660, 200, KeychainStatus::error},
      {"writable by the group", Entry::file, 0620, 200, KeychainStatus::error},
      {"readable by others", Entry::file, 0604, 200, KeychainStatus::error},
      {"a folder", Entry::directory, 0, 0, KeychainStatus::error},
      {"a FIFO, which must not hold up the read", Entry::fifo, 0, 0, KeychainStatus::error},
      {"larger than any identity", Entry::file, 0600, kCap + 1, KeychainStatus::error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TemporaryFolder temp;
    const auto file = temp / "VESK Monitoring/identity.json";
    make(file, c.entry, c.mode, c.size);
    IdentityFileKeychain keychain(file);
    // Type and content are noted before the first call, to compare with what the calls leave
    // behind. symlink_status does not follow a link. Only a regular file is read, since opening a
    // FIFO for reading blocks until there is a writer.
    const auto type = fs::symlink_status(file).type();
    const auto content = type == fs::file_type::regular ? readFile(file) : "";

    const auto found = keychain.find(deviceQuery());
    EXPECT_EQ(found.status, c.want);
    if (c.want == KeychainStatus::success) {
      EXPECT_EQ(found.data, content);
      continue;
    }
    EXPECT_FALSE(found.data.has_value());
    // A refused file is neither replaced nor added over.
    EXPECT_EQ(keychain.update(deviceQuery(), "new"), KeychainStatus::error);
    EXPECT_EQ(keychain.add(deviceQuery(), "new"), KeychainStatus::error);
    EXPECT_EQ(fs::symlink_status(file).type(), type);
    EXPECT_EQ(type == fs::file_type::regular ? readFile(file) : "", content);
    // Removing the item deletes what is there but a folder; a link's target stays.
    const bool folder = c.entry == Entry::directory;
    EXPECT_EQ(keychain.remove(deviceQuery()), folder ? KeychainStatus::error : KeychainStatus::success);
    // Asks about the entry itself; fs::exists(file) would follow a link and answer for its target.
    EXPECT_EQ(fs::exists(fs::symlink_status(file)), folder);
    if (c.entry == Entry::linkToPrivateFile) {
      EXPECT_EQ(readFile(file.parent_path() / "elsewhere.json"), kStored);
    }
  }
}

TEST_F(IdentityFileKeychainTest, RefusesAFileOfAnotherUser) {
  // Only root can give a file away.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  // Mode 0600 is accepted on a file of one's own, so the owner is the only ground for refusal.
  // Root can open the file all the same, so the keychain has to compare the owner itself and
  // cannot wait for the open to fail.
  writeFile(file_, kStored, 0600);
  ASSERT_EQ(::chown(file_.c_str(), 65534, 65534), 0);

  const auto found = keychain_.find(deviceQuery());
  EXPECT_EQ(found.status, KeychainStatus::error);
  EXPECT_FALSE(found.data.has_value());
  EXPECT_EQ(keychain_.update(deviceQuery(), "new"), KeychainStatus::error);
  EXPECT_EQ(readFile(file_), kStored);
}

}  // namespace
}  // namespace vesk
