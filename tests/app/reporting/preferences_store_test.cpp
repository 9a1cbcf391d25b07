/*
 * Runs FilePreferencesStore on real files in a temporary folder and checks what it reads back,
 * what it leaves on disk and which error it returns. The calls that change the store return an
 * error value that is false on success, so EXPECT_FALSE around setString or remove means the
 * change worked, while around string() it means there is no value. Tests that need existing
 * contents write the file before they construct the store.
 */
#include "app/reporting/preferences_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link would be described itself and not its target. If the call fails,
// the caller gets zeros and no indeterminate values.
struct stat statOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

class PreferencesStoreTest : public ::testing::Test {
 protected:
  test::TemporaryFolder temp;
  // Must stay below temp, whose path its initialiser uses.
  fs::path file = temp / "config" / "VeskMonitoring" / "preferences.json";
};

TEST_F(PreferencesStoreTest, KeepsStringsAcrossInstances) {
  {
    // The inner scope destroys this store before the file is opened again, so the values read
    // later can only come from disk.
    FilePreferencesStore store(file);
    EXPECT_FALSE(store.string("reportingComputerName"));
    EXPECT_FALSE(store.setString("reportingComputerName", "Büro-Mac 7"));
    EXPECT_FALSE(store.setString("reportingConfirmedDevice", "0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_FALSE(store.setString("reportingComputerName", "Studio"));
  }
  const FilePreferencesStore reopened(file);
  EXPECT_EQ(reopened.string("reportingComputerName"), "Studio");
  EXPECT_EQ(reopened.string("reportingConfirmedDevice"), "0F8FAD5B-D9CB-469F-A165-70867728950E");
  // Comparing parsed JSON leaves member order and spacing free, but no further member may be
  // present.
  EXPECT_EQ(nlohmann::json::parse(test::readFile(file)),
            (nlohmann::json{{"reportingComputerName", "Studio"},
                            {"reportingConfirmedDevice", "0F8FAD5B-D9CB-469F-A165-70867728950E"}}));
}

TEST_F(PreferencesStoreTest, RemovesOneKeyAndKeepsTheOthers) {
  FilePreferencesStore store(file);
  ASSERT_FALSE(store.setString("a", "1"));
  ASSERT_FALSE(store.setString("b", "2"));
  EXPECT_FALSE(store.remove("a"));
  // Removing a key that was never set counts as success.
  EXPECT_FALSE(store.remove("never set"));
  EXPECT_FALSE(store.string("a"));
  EXPECT_EQ(store.string("b"), "2");
}

TEST_F(PreferencesStoreTest, CreatesAPrivateFolderAndFile) {
  FilePreferencesStore store(file);
  ASSERT_FALSE(store.setString("key", "value"));
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must be
  // clear too.
  EXPECT_EQ(statOf(file.parent_path()).st_mode & 07777, 0700u);
  EXPECT_EQ(statOf(file.parent_path().parent_path()).st_mode & 07777, 0700u);
  EXPECT_EQ(statOf(file).st_mode & 07777, 0600u);
}

TEST_F(PreferencesStoreTest, ReplacesTheFileInsteadOfRewritingIt) {
  FilePreferencesStore store(file);
  ASSERT_FALSE(store.setString("key", "first"));
  // A file written in place keeps its inode number. A new file renamed over the old one has
  // another, because both exist until the rename.
  const ino_t before = statOf(file).st_ino;
  ASSERT_FALSE(store.setString("key", "second"));
  EXPECT_NE(statOf(file).st_ino, before);
  // No temporary file is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(PreferencesStoreTest, ForeignOrCorruptFilesReadAsEmpty) {
  struct Case {
    const char* name;
    std::string contents;
    std::optional<std::string> kept;  // what "keep" reads as
  };
  const Case cases[] = {
      {"not JSON", "<plist><dict/></plist>", std::nullopt},
      {"array", R"(["keep","value"])", std::nullopt},
      {"null", "null", std::nullopt},
      {"cut short", R"({"keep":"val)", std::nullopt},
      {"not UTF-8", "{\"keep\":\"\xff\xfe\"}", std::nullopt},
      // Members that are not strings are ignored, the strings still count.
      {"mixed members", R"({"keep":"value","count":3,"nested":{"a":"b"}})", "value"},
  };
  for (const auto& c : cases) {
    test::writeFile(file, c.contents, 0600);
    FilePreferencesStore store(file);
    EXPECT_EQ(store.string("keep"), c.kept) << c.name;
    // In the mixed case "count" is the number 3, which must read as no value and not as "3".
    EXPECT_FALSE(store.string("count")) << c.name;
    // The next change writes a clean file.
    ASSERT_FALSE(store.setString("new", "1")) << c.name;
    // The mixed case ends as keep and new only: saving drops count and nested.
    auto expected = nlohmann::json{{"new", "1"}};
    if (c.kept) expected["keep"] = *c.kept;
    EXPECT_EQ(nlohmann::json::parse(test::readFile(file)), expected) << c.name;
  }
}

TEST_F(PreferencesStoreTest, ATooLargeOrNonRegularFileReadsAsEmpty) {
  // The JSON is valid and only spaces follow it, 16 + 1048576 bytes in all, so size alone can make
  // it unreadable.
  test::writeFile(file, R"({"keep":"value"})" + std::string(1 << 20, ' '), 0600);
  EXPECT_FALSE(FilePreferencesStore(file).string("keep"));

  fs::remove(file);
  fs::create_directories(file);
  FilePreferencesStore store(file);
  EXPECT_FALSE(store.string("keep"));
  // Nothing can replace a folder.
  EXPECT_TRUE(store.setString("keep", "value"));
}

TEST_F(PreferencesStoreTest, RefusesTextThatIsNotUtf8) {
  FilePreferencesStore store(file);
  // The byte c3 opens a two-byte sequence that never ends, and ff occurs nowhere in UTF-8. Value
  // and key are both checked, before a file is created.
  EXPECT_EQ(store.setString("name", "\xc3"), std::errc::illegal_byte_sequence);
  EXPECT_EQ(store.setString("\xff", "value"), std::errc::illegal_byte_sequence);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(PreferencesStoreTest, ReportsAFolderItCannotCreate) {
  test::writeFile(file.parent_path(), "a file where the folder belongs");
  FilePreferencesStore store(file);
  EXPECT_EQ(store.setString("key", "value"), std::errc::not_a_directory);
  // A value that could not be saved must not be readable from the same store either.
  EXPECT_FALSE(store.string("key"));
}

}  // namespace
}  // namespace vesk
