/*
 * Checks the small-file readers against the kinds of entry a path can name: regular files just
 * below, at and just above an 8-byte cap, an empty file, a FIFO, a symbolic link, a directory and
 * nothing at all. Two table tests build each entry in a temporary folder through one shared helper
 * and compare the complete optional result, so that refusal and empty content stay distinct. The
 * other two tests take the open and read steps separately and compare the errno values they fail
 * with.
 */
#include "common/small_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace vesk {
namespace {

using test::TemporaryFolder;
using test::writeFile;

// The regular file contents in make() hold 7, 8 and 9 characters to sit around this value, so
// changing it means changing them and the expected strings as well.
constexpr std::size_t kCap = 8;

// What each kind of path is, made in a fresh folder.
enum class Entry { underCap, atCap, overCap, empty, fifo, linkToFile, directory, missing };

// Creates the entry under one fixed name and returns its path; for missing, nothing is created
// there. Because of the fixed name a second entry needs another folder.
std::filesystem::path make(const TemporaryFolder& folder, Entry entry) {
  const auto path = folder / "entry";
  switch (entry) {
    case Entry::underCap:
      writeFile(path, "1234567");
      break;
    case Entry::atCap:
      writeFile(path, "12345678");
      break;
    case Entry::overCap:
      writeFile(path, "123456789");
      break;
    case Entry::empty:
      writeFile(path, "");
      break;
    case Entry::fifo:
      // A plain blocking open of a FIFO without a writer waits, so a reader opening it that way
      // would hang here instead of failing. EXPECT is used because ASSERT returns no value and
      // this function must return a path.
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
      break;
    case Entry::linkToFile:
      writeFile(folder / "target", "linked");
      std::filesystem::create_symlink(folder / "target", path);
      break;
    case Entry::directory:
      std::filesystem::create_directory(path);
      break;
    case Entry::missing:
      break;
  }
  return path;
}

TEST(ReadFileUpTo, ReturnsOnlyRegularFilesWithinTheCap) {
  struct Case {
    const char* name;
    Entry entry;
    SymbolicLinks links;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"under the cap", Entry::underCap, SymbolicLinks::follow, "1234567"},
      {"at the cap", Entry::atCap, SymbolicLinks::follow, "12345678"},
      // refused whole, never cut
      {"over the cap", Entry::overCap, SymbolicLinks::follow, std::nullopt},
      {"empty", Entry::empty, SymbolicLinks::follow, ""},
      // opened without blocking, then refused for what it is
      {"fifo", Entry::fifo, SymbolicLinks::follow, std::nullopt},
      {"link followed", Entry::linkToFile, SymbolicLinks::follow, "linked"},
      {"link refused", Entry::linkToFile, SymbolicLinks::refuse, std::nullopt},
      {"directory", Entry::directory, SymbolicLinks::follow, std::nullopt},
      {"missing", Entry::missing, SymbolicLinks::follow, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    EXPECT_EQ(readFileUpTo(make(folder, c.entry), kCap, c.links), c.want);
  }
}

// Differs from the capped read for the overlong file: "123456789" gives its first 8 characters
// instead of nothing.
TEST(ReadFilePrefix, CutsLongFilesAtTheCap) {
  struct Case {
    const char* name;
    Entry entry;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"under the cap", Entry::underCap, "1234567"},
      {"at the cap", Entry::atCap, "12345678"},
      {"over the cap", Entry::overCap, "12345678"},
      {"empty", Entry::empty, ""},
      {"fifo", Entry::fifo, std::nullopt},
      {"link", Entry::linkToFile, "linked"},
      {"directory", Entry::directory, std::nullopt},
      {"missing", Entry::missing, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    EXPECT_EQ(readFilePrefix(make(folder, c.entry), kCap), c.want);
  }
}

TEST(OpenForReading, TellsWhyTheOpenFailed) {
  TemporaryFolder folder;
  const auto link = make(folder, Entry::linkToFile);
  const auto refused = openForReading(link, SymbolicLinks::refuse);
  ASSERT_FALSE(refused);
  // The link's target exists, as the followed open below shows, so this error comes from refusing
  // the link itself.
  EXPECT_EQ(refused.error(), ELOOP);
  const auto missing = openForReading(folder / "missing", SymbolicLinks::follow);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ENOENT);
  const auto followed = openForReading(link, SymbolicLinks::follow);
  ASSERT_TRUE(followed);
  EXPECT_TRUE(isRegularFile(*followed));
}

TEST(ReadUpTo, TellsAnOverlongFileFromAFailedRead) {
  TemporaryFolder folder;
  const auto atCap = openForReading(make(folder, Entry::atCap), SymbolicLinks::refuse);
  ASSERT_TRUE(atCap);
  EXPECT_EQ(*readUpTo(*atCap, kCap), "12345678");

  // A folder of its own, since make() would reuse the path of the file opened above.
  TemporaryFolder other;
  const auto overCap = openForReading(make(other, Entry::overCap), SymbolicLinks::refuse);
  ASSERT_TRUE(overCap);
  const auto tooLong = readUpTo(*overCap, kCap);
  ASSERT_FALSE(tooLong);
  // Nine bytes against a cap of 8: the length has its own error, distinct from the one a failing
  // read gives below.
  EXPECT_EQ(tooLong.error(), EFBIG);

  // A directory opens but cannot be read.
  TemporaryFolder third;
  const auto directory = openForReading(make(third, Entry::directory), SymbolicLinks::refuse);
  ASSERT_TRUE(directory);
  const auto unreadable = readUpTo(*directory, kCap);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), EISDIR);
}

}  // namespace
}  // namespace vesk
