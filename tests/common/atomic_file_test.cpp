#include "common/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the file-creation mask for one test.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(previous_); }

 private:
  mode_t previous_;
};

TEST(AtomicFileTest, CreatesMissingFoldersWithExactlyTheMode) {
  const UmaskGuard mask(022);
  test::TemporaryFolder temp;
  ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);

  EXPECT_FALSE(createFolders(temp / "a/b/c", 0700));
  for (const char* folder : {"a", "a/b", "a/b/c"}) {
    EXPECT_EQ(modeOf(temp / folder), 0700u) << folder;
  }
  EXPECT_EQ(modeOf(temp.path()), 0755u);  // existing parent untouched
}

TEST(AtomicFileTest, LeavesExistingFoldersAsTheyAre) {
  const UmaskGuard mask(022);
  test::TemporaryFolder temp;
  const fs::path existing = temp / "existing";
  ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);

  EXPECT_FALSE(createFolders(existing, 0700));
  EXPECT_EQ(modeOf(existing), 0755u);
  EXPECT_FALSE(createFolders(existing / "new", 0700));
  EXPECT_EQ(modeOf(existing), 0755u);
  EXPECT_EQ(modeOf(existing / "new"), 0700u);
}

TEST(AtomicFileTest, RefusesFoldersWhereFilesAre) {
  test::TemporaryFolder temp;
  test::writeFile(temp / "file", "x");
  for (const char* folder : {"file", "file/sub", "file/sub/deeper"}) {
    EXPECT_EQ(createFolders(temp / folder, 0700), std::errc::not_a_directory) << folder;
  }
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"file"});
}

TEST(AtomicFileTest, ReplacesContentAndLeavesNoTemporaryFile) {
  const UmaskGuard mask(022);
  test::TemporaryFolder temp;
  const fs::path file = temp / "latest-report.json";

  EXPECT_FALSE(replaceFileAtomically(file, "first", 0600));
  EXPECT_EQ(test::readFile(file), "first");
  EXPECT_EQ(modeOf(file), 0600u);

  EXPECT_FALSE(replaceFileAtomically(file, "second, longer", 0640));
  EXPECT_EQ(test::readFile(file), "second, longer");
  EXPECT_EQ(modeOf(file), 0640u);

  EXPECT_FALSE(replaceFileAtomically(file, "", 0666));
  EXPECT_EQ(test::readFile(file), "");
  EXPECT_EQ(modeOf(file), 0644u);  // filtered by the umask

  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"latest-report.json"});
}

TEST(AtomicFileTest, FailsWhenTheFolderCannotTakeTheFile) {
  test::TemporaryFolder temp;
  test::writeFile(temp / "file", "previous");
  EXPECT_EQ(replaceFileAtomically(temp / "file" / "report.json", "new", 0600), std::errc::not_a_directory);
  EXPECT_EQ(replaceFileAtomically(temp / "missing" / "report.json", "new", 0600),
            std::errc::no_such_file_or_directory);
  EXPECT_EQ(test::readFile(temp / "file"), "previous");
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"file"});
}

TEST(AtomicFileTest, KeepsThePreviousFileWhenWritingFails) {
  test::TemporaryFolder temp;
  const fs::path file = temp / "state.json";
  test::writeFile(file, "previous");

  // A file-size limit makes the write fail part-way, even for root.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previousLimit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
  rlimit small = previousLimit;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::error_code error = replaceFileAtomically(file, "much more than four bytes", 0600);
  ::setrlimit(RLIMIT_FSIZE, &previousLimit);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(error, std::errc::file_too_large);
  EXPECT_EQ(test::readFile(file), "previous");
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"state.json"});
}

TEST(AtomicFileTest, KeepsAFolderInTheWayAndRemovesTheTemporaryFile) {
  test::TemporaryFolder temp;
  test::writeFile(temp / "report.json" / "inside", "kept");
  EXPECT_TRUE(replaceFileAtomically(temp / "report.json", "new", 0600));
  EXPECT_EQ(test::readFile(temp / "report.json" / "inside"), "kept");
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"report.json"});
}

}  // namespace
}  // namespace vesk
