/*
 * Tests the on-disk queue of reports that wait to be uploaded: one private folder per device, one
 * JSON file per report, and a marker file beside each report that was set aside. The fixture
 * builds the queue under a temporary home, and most tests create the device folder, enqueue or
 * write files, and then compare the queue's listing with the real directory. Reports are named by
 * collection time and identifier, which gives both the sort order and the protection against
 * duplicates. The last test checks that folders which are links, plain files or another user's are
 * refused.
 */
#include "app/delivery/report_queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/delivery/delivery_test_support.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using test::reportBytes;
using test::testIdentity;

// Replaces the queue's file writer and fails as a full disk would, without creating anything
// itself.
std::error_code failingWrite(const std::filesystem::path&, std::string_view, mode_t) {
  return std::make_error_code(std::errc::no_space_on_device);
}

class ReportQueueTest : public ::testing::Test {
 protected:
  // Only computes the paths. No folder exists until a test calls createQueueFolder.
  ReportQueueTest() : queue(home / "VESK Monitoring/pending-reports"), folder(queue.queueFolder(testIdentity())) {}

  // A failed listing is recorded as a test failure and gives an empty list, so the caller goes on
  // instead of reading a missing value.
  std::vector<std::string> listedNames() {
    const auto files = queue.queuedReports(folder);
    EXPECT_TRUE(files) << (files ? "" : files.error().description);
    std::vector<std::string> names;
    if (files) {
      for (const auto& file : *files) names.push_back(file.filename().string());
    }
    return names;
  }
  // Counts every entry in the folder, including markers, hidden files and leftovers of a failed
  // write, which listedNames would not show.
  std::size_t entryCount() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }

  // The order of these members matters: queue is built from home, and folder is asked of queue.
  test::TemporaryFolder home;
  ReportQueue queue;
  std::filesystem::path folder;
};

TEST_F(ReportQueueTest, CreatesTheDeviceFolderPrivatelyUnderPendingReports) {
  ASSERT_TRUE(queue.createQueueFolder(folder));
  EXPECT_EQ(folder, home / "VESK Monitoring/pending-reports/0F8FAD5B-D9CB-469F-A165-00000000D001");
  // The device folder, pending-reports and the application's folder: all three levels that had to
  // be created must be private, not just the innermost.
  for (const auto& created : {folder, folder.parent_path(), folder.parent_path().parent_path()}) {
    struct stat info {};
    ASSERT_EQ(::stat(created.c_str(), &info), 0);
    // The mask also covers the set-user-ID, set-group-ID and sticky bits, so the mode has to be
    // exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << created;
  }
}

TEST_F(ReportQueueTest, NamesTheFileByCollectionTimeAndIdentifierAndKeepsTheBytes) {
  ASSERT_TRUE(queue.createQueueFolder(folder));
  const auto report = reportBytes(0xABC);
  const auto queued = queue.enqueue(report, folder);
  ASSERT_TRUE(queued);
  EXPECT_TRUE(*queued);
  // The number 0xABC fills the end of the report's identifier, and so the end of the file name.
  const auto file = folder / "2024-05-01T10:20:30Z-0F8FAD5B-D9CB-469F-A165-000000000ABC.json";
  EXPECT_EQ(test::readFile(file), report);
}

TEST_F(ReportQueueTest, TheSameReportTwiceIsQueuedOnce) {
  ASSERT_TRUE(queue.createQueueFolder(folder));
  for (int i = 0; i < 2; ++i) {
    const auto queued = queue.enqueue(reportBytes(1), folder);
    ASSERT_TRUE(queued);
    // True means that the report is in the queue, not that a file was written: the second call
    // answers true as well, while one file remains.
    EXPECT_TRUE(*queued);
  }
  EXPECT_EQ(entryCount(), 1u);
}

TEST_F(ReportQueueTest, BytesThatAreNotAReportGiveADecodingErrorAndWriteNothing) {
  ASSERT_TRUE(queue.createQueueFolder(folder));
  // Valid JSON is not enough. Without the other fields of a report there is no time or identifier
  // to name the file by.
  const auto queued = queue.enqueue("{\"schemaVersion\":1}", folder);
  ASSERT_FALSE(queued);
  EXPECT_EQ(queued.error().kind, PlatformError::Kind::decoding);
  EXPECT_EQ(entryCount(), 0u);
}

TEST_F(ReportQueueTest, TheLimitCountsSetAsideReports) {
  struct Case {
    unsigned alreadyQueued;
    bool accepted;
  };
  // The queue holds 168 reports. With 167 present one more fits; with 168 present the next is
  // turned away, so both cases end at 168.
  for (const auto& [alreadyQueued, accepted] : {Case{167, true}, Case{168, false}}) {
    SCOPED_TRACE(alreadyQueued);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(queue.createQueueFolder(folder));
    for (unsigned i = 0; i < alreadyQueued; ++i) {
      const auto queued = queue.enqueue(reportBytes(i, i), folder);
      ASSERT_TRUE(queued && *queued);
      // Half of them set aside: they still count.
      if (i % 2 == 0) {
        // Setting a report aside adds a marker and leaves the report itself in place, so it keeps
        // its slot and stays in the listing.
        ASSERT_TRUE(queue.setAside(folder / listedNames().back(), kInvalidLocalReport));
      }
    }
    const auto queued = queue.enqueue(reportBytes(1000, -1), folder);
    ASSERT_TRUE(queued);
    // A full queue is not an error: the call succeeds and answers false.
    EXPECT_EQ(*queued, accepted);
    EXPECT_EQ(listedNames().size(), alreadyQueued + (accepted ? 1 : 0));
  }
}

TEST_F(ReportQueueTest, ListsOnlyVisibleJsonFilesSortedByName) {
  ASSERT_TRUE(queue.createQueueFolder(folder));
  const std::vector<std::string> written = {
      "2024-05-02T00:00:00Z-00000000-0000-4000-8000-000000000001.json",
      "2024-05-01T10:20:30Z-BBBBBBBB-0000-4000-8000-000000000000.json",
      "2024-05-01T10:20:30Z-AAAAAAAA-0000-4000-8000-000000000000.json",
      "2024-05-01T10:20:30Z-AAAAAAAA-0000-4000-8000-000000000000.json.rejected",  // a marker
      ".2024-05-01T00:00:00Z-hidden.json",                                         // hidden
      "2024-05-01T00:00:00Z-CAPITALS.JSON",                                        // not exactly "json"
      "notes.txt",
  };
  for (const auto& name : written) test::writeFile(folder / name, "{}");
  // The first two share a collection time, so the identifier decides and A comes before B. The
  // report of the next day comes last although it was written first.
  EXPECT_EQ(listedNames(), (std::vector<std::string>{written[2], written[1], written[0]}));
}

TEST_F(ReportQueueTest, MarkersSitBesideTheReportAndSetItAside) {
  ASSERT_TRUE(queue.createQueueFolder(folder));
  ASSERT_TRUE(queue.enqueue(reportBytes(7), folder));
  const auto file = queue.queuedReports(folder)->front();
  EXPECT_FALSE(queue.isSetAside(file));
  // The suffix is added to the whole name, so the marker no longer ends in .json and the listing
  // passes over it.
  EXPECT_EQ(ReportQueue::rejectedMarker(file).filename(),
            "2024-05-01T10:20:30Z-0F8FAD5B-D9CB-469F-A165-000000000007.json.rejected");
  ASSERT_TRUE(queue.setAside(file, serverRejectionText(413)));
  EXPECT_TRUE(queue.isSetAside(file));
  // The marker's content is the reason that was given, so it can be read later beside the report.
  EXPECT_EQ(test::readFile(ReportQueue::rejectedMarker(file)), "Server rejected the report (HTTP 413).");
}

TEST_F(ReportQueueTest, ReadingGivesNothingPastTheLargestReport) {
  ASSERT_TRUE(queue.createQueueFolder(folder));
  struct Case {
    std::size_t size;
    bool readable;
  };
  for (const auto& [size, readable] : {Case{kLargestReportBytes, true}, Case{kLargestReportBytes + 1, false}}) {
    // Spaces are no report, but reading does not decode: only the size decides. The limit itself
    // is still readable and one byte more is not.
    test::writeFile(folder / "report.json", std::string(size, ' '));
    const auto bytes = queue.read(folder / "report.json");
    // Too large a file is a successful read with an empty optional, which keeps it apart from a
    // file that could not be read.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->has_value(), readable) << size;
  }
}

TEST_F(ReportQueueTest, AFailedWriteLeavesTheQueueUnchanged) {
  // Works on the same folders as the fixture's queue and differs only in the writer.
  const ReportQueue full(queue.pendingReportsFolder(), failingWrite);
  ASSERT_TRUE(full.createQueueFolder(folder));
  const auto queued = full.enqueue(reportBytes(1), folder);
  ASSERT_FALSE(queued);
  EXPECT_EQ(queued.error().kind, PlatformError::Kind::fileSystem);
  EXPECT_EQ(queued.error().code, std::errc::no_space_on_device);
  // Neither a partial nor a temporary file may stay behind.
  EXPECT_EQ(entryCount(), 0u);
}

TEST_F(ReportQueueTest, AMissingFolderCannotBeListed) {
  // The folder was never created. Listing reports that as an error and does not pass it off as an
  // empty queue.
  const auto files = queue.queuedReports(folder);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().code, std::errc::no_such_file_or_directory);
}

// Each case spoils the device folder or the root above it.
struct UnsafeFolderCase {
  const char* why;
  void (*spoil)(const std::filesystem::path& folder, const std::filesystem::path& elsewhere);
  std::errc expected;
  bool needsRoot = false;
};

// Links are refused even though they lead to a real folder, and both the device folder and the
// root above it are covered.
const UnsafeFolderCase kUnsafeFolders[] = {
    {"the device folder is a link to a folder",
     [](const auto& folder, const auto& elsewhere) { std::filesystem::create_directory_symlink(elsewhere, folder); },
     std::errc::too_many_symbolic_link_levels},
    {"the root is a link to a folder",
     [](const auto& folder, const auto& elsewhere) {
       std::filesystem::create_directory_symlink(elsewhere, folder.parent_path());
     },
     std::errc::too_many_symbolic_link_levels},
    {"the device folder is a file",
     [](const auto& folder, const auto&) { test::writeFile(folder, "not a folder"); }, std::errc::not_a_directory},
    {"the root is a file",
     [](const auto& folder, const auto&) { test::writeFile(folder.parent_path(), "not a folder"); },
     std::errc::not_a_directory},
    {"the device folder belongs to another user",
     [](const auto& folder, const auto&) {
       std::filesystem::create_directories(folder);
       // Changing the owner takes root, which is why this row sets needsRoot. Root's own ID is 0,
       // so the folder then belongs to someone else.
       ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
     },
     std::errc::operation_not_permitted, true},
};

TEST_F(ReportQueueTest, RefusesFoldersThatAreNotThisUsersOwn) {
  for (const auto& c : kUnsafeFolders) {
    SCOPED_TRACE(c.why);
    if (c.needsRoot && ::geteuid() != 0) continue;  // only root can give a folder away
    // Rebuilds both trees for each row, so a link or file left by the row before cannot affect
    // this one.
    std::filesystem::remove_all(home / "VESK Monitoring");
    std::filesystem::remove_all(home / "elsewhere");
    std::filesystem::create_directories(home / "VESK Monitoring/pending-reports");
    std::filesystem::create_directories(home / "elsewhere");
    // The wording of why steers the setup: a row that mentions the root has pending-reports
    // removed, so that spoil can put a link or a file in its place.
    if (std::string_view(c.why).find("root") != std::string_view::npos) {
      std::filesystem::remove(home / "VESK Monitoring/pending-reports");
    }
    c.spoil(folder, home / "elsewhere");

    // Creating must refuse a spoilt folder, not repair or replace it, and listing must fail with
    // the same code.
    const auto created = queue.createQueueFolder(folder);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().code, c.expected);
    const auto listed = queue.queuedReports(folder);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().code, c.expected);
    const auto queued = queue.enqueue(reportBytes(1), folder);
    ASSERT_FALSE(queued);
    EXPECT_EQ(queued.error().kind, PlatformError::Kind::fileSystem);
    // Nothing was written through a link.
    EXPECT_TRUE(std::filesystem::is_empty(home / "elsewhere"));
  }
}

}  // namespace
}  // namespace vesk
