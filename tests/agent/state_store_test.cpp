#include "agent/state_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "support/test_support.h"

namespace vesk {
namespace {

using test::readFile;
using test::TemporaryFolder;
using test::writeFile;

class FileStateStoreTest : public ::testing::Test {
 protected:
  TemporaryFolder folder;
  std::filesystem::path file = folder / "state" / "VeskMonitoringAgent" / "state.json";
  FileStateStore store{file};
};

TEST_F(FileStateStoreTest, FreshStoreReadsEmptyAndWritesRoundTrip) {
  EXPECT_TRUE(store.readStrings(kKernelPanicSeenKey).empty());
  EXPECT_FALSE(store.readBool(kKernelPanicInitialScanDoneKey));
  EXPECT_TRUE(store.readSamples(kMemoryPressureSamplesKey).empty());

  store.writeStrings(kKernelPanicSeenKey, {"a.panic", "b.panic"});
  store.writeBool(kKernelPanicInitialScanDoneKey, true);
  const std::vector<MemorySample> samples = {{{"at", 1700000000.5}, {"free", 12}, {"compressed", 0}}};
  store.writeSamples(kMemoryPressureSamplesKey, samples);
  // Within the run a write reads back before anything is saved.
  EXPECT_TRUE(store.readBool(kKernelPanicInitialScanDoneKey));
  EXPECT_FALSE(std::filesystem::exists(file));
  store.save();

  // A second store on the same file (the next run) sees every key.
  FileStateStore nextRun(file);
  EXPECT_EQ(nextRun.readStrings(kKernelPanicSeenKey), (std::vector<std::string>{"a.panic", "b.panic"}));
  EXPECT_TRUE(nextRun.readBool(kKernelPanicInitialScanDoneKey));
  EXPECT_EQ(nextRun.readSamples(kMemoryPressureSamplesKey), samples);
}

TEST_F(FileStateStoreTest, RunThatStopsBeforeSavingKeepsThePreviousState) {
  store.writeStrings(kDiskIOSeenKey, {"first"});
  store.save();
  {
    FileStateStore stopped(file);
    stopped.writeStrings(kDiskIOSeenKey, {"second"});
    stopped.writeBool(kKernelPanicInitialScanDoneKey, true);
  }  // never saved
  FileStateStore nextRun(file);
  EXPECT_EQ(nextRun.readStrings(kDiskIOSeenKey), std::vector<std::string>{"first"});
  EXPECT_FALSE(nextRun.readBool(kKernelPanicInitialScanDoneKey));
}

TEST_F(FileStateStoreTest, FileIsReadOnceAndReplacedOnlyWhenWritten) {
  writeFile(file, R"({"diskIOSeen": ["a"]})");
  EXPECT_EQ(store.readStrings(kDiskIOSeenKey), std::vector<std::string>{"a"});
  // What others write to the file meanwhile is not read again,
  writeFile(file, R"({"diskIOSeen": ["b"]})");
  EXPECT_EQ(store.readStrings(kDiskIOSeenKey), std::vector<std::string>{"a"});
  // and a run that wrote nothing leaves the file as it is.
  store.save();
  EXPECT_EQ(readFile(file), R"({"diskIOSeen": ["b"]})");
}

TEST_F(FileStateStoreTest, FoldersAndFileArePrivate) {
  store.writeBool(kKernelPanicInitialScanDoneKey, true);
  store.save();
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(FileStateStoreTest, ForeignShapesReadAsEmptyAndAreReplaced) {
  struct Case {
    const char* document;
    const char* why;
  } cases[] = {
      {R"({"kernelPanicSeen": 3, "kernelPanicInitialScanDone": "yes", "memoryPressureSamples": {}})",
       "a number, a text and an object where lists and a boolean belong"},
      {R"({"kernelPanicSeen": ["a", 1], "memoryPressureSamples": [{"at": 1}, "x"]})",
       "lists with an element of another shape"},
      {R"({"memoryPressureSamples": [{"at": 1, "free": "12"}]})", "a sample with a text value"},
      {R"({"memoryPressureSamples": [{"at": 1, "free": true}]})", "a sample with a boolean value"},
      {"[1, 2, 3]", "a document that is not an object"},
      {"{\"kernelPanicSeen\": [\"a\"", "a truncated document"},
      {"\xff\xfe\x00garbage", "binary junk"},
  };
  for (const auto& c : cases) {
    writeFile(file, c.document);
    FileStateStore run(file);
    EXPECT_TRUE(run.readStrings(kKernelPanicSeenKey).empty()) << c.why;
    EXPECT_FALSE(run.readBool(kKernelPanicInitialScanDoneKey)) << c.why;
    EXPECT_TRUE(run.readSamples(kMemoryPressureSamplesKey).empty()) << c.why;

    run.writeStrings(kKernelPanicSeenKey, {"x.panic"});
    run.save();
    EXPECT_EQ(FileStateStore(file).readStrings(kKernelPanicSeenKey), std::vector<std::string>{"x.panic"})
        << c.why;
  }
}

TEST_F(FileStateStoreTest, SampleMissingAMemberIsStillASample) {
  writeFile(file, R"({"memoryPressureSamples": [{"at": 1700000000, "compressed": 0}]})");
  const auto samples = store.readSamples(kMemoryPressureSamplesKey);
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].count("free"), 0u);
}

TEST_F(FileStateStoreTest, UnwritableLocationIsNotAnError) {
  writeFile(folder / "blocker", "a file where the state folder should be");
  FileStateStore blocked(folder / "blocker" / "state.json");
  blocked.writeBool(kKernelPanicInitialScanDoneKey, true);
  blocked.save();  // must not throw or crash
  EXPECT_FALSE(FileStateStore(folder / "blocker" / "state.json").readBool(kKernelPanicInitialScanDoneKey));
}

TEST(UpdateSeenList, KeepsTheGreatestEntriesInAscendingOrder) {
  TemporaryFolder folder;
  FileStateStore store(folder / "state.json");
  std::vector<std::string> stored;
  for (int i = 0; i < 1000; ++i) {
    char digest[8];
    std::snprintf(digest, sizeof digest, "%04d", 2 * i + 1);  // odd numbers 0001..1999
    stored.push_back(digest);
  }
  store.writeStrings(kDiskIOSeenKey, stored);
  store.save();

  // Five new ones (two among the smallest, three among the greatest) and one
  // seen before.
  updateSeenList(store, kDiskIOSeenKey, {"0000", "0002", "1998", "2000", "9999", "1999"}, 1000);
  const auto after = store.readStrings(kDiskIOSeenKey);
  ASSERT_EQ(after.size(), 1000u);
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
  EXPECT_EQ(after.back(), "9999");
  EXPECT_EQ(std::count(after.begin(), after.end(), "1999"), 1);  // seen again, kept once
  // The five smallest of the 1005 go: 0000, 0001, 0002, 0003, 0005.
  EXPECT_EQ(after.front(), "0007");
}

}  // namespace
}  // namespace vesk
