/*
 * Puts enrollment files of many shapes into temporary folders and checks how the reader classifies
 * them: a decoded record, nothing there, an invalid configuration or a platform error. The first
 * test is a table whose rows each build one file system state before the same read. The other two
 * change process-wide state, the folder's reader or the descriptor limit, and put it back before
 * they assert on the result.
 */
#include "app/reporting/enrollment_configuration.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "common/product_paths.h"
#include "support/test_support.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b";
// The raw literal stops after the token's opening quote, so the suffix supplies the closing quote
// and brace. Its first character must stay the opening brace: the row with an extra member cuts it
// off with substr(1) and writes its own.
const std::string kValidJson =
    std::string(R"({"serverUrl":"https://reports.example.com","enrollmentToken":")") + kToken + "\"}";

// The first two are successful results that differ in whether the optional holds a record. The
// last two are failures that differ in which alternative the error variant holds.
enum class Outcome { read, nothing, invalid, fileError };

void writeEnrollment(const fs::path& file, std::string_view contents, unsigned mode = 0600) {
  test::writeFile(file, contents, mode);
}

// Brings the text to exactly the given size while it stays valid JSON, so the rows with 4096 and
// 4097 bytes differ in size alone. The size must not be below the text's own length, or resize
// would cut it.
std::string padded(std::string json, std::size_t size) {
  json.resize(size, ' ');  // JSON allows trailing white space
  return json;
}

void bindSocket(const fs::path& file) {
  fs::create_directories(file.parent_path());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, because strcpy also writes the terminating zero into the fixed array. The
  // temporary folder's path must therefore be short.
  ASSERT_LT(file.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, file.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the socket file stays
}

TEST(EnrollmentConfigurationTest, AcceptsOnlyAPrivateSmallRegularFileThatDecodes) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas in the table capture nothing and work from the path
    // and the constants above.
    void (*setUp)(const fs::path& file);
    Outcome outcome;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"valid", [](const fs::path& f) { writeEnrollment(f, kValidJson); }, Outcome::read},
      // The upper size limit is inclusive.
      {"exactly 4096 bytes", [](const fs::path& f) { writeEnrollment(f, padded(kValidJson, 4096)); }, Outcome::read},
      // Members the record does not name are ignored.
      {"extra member", [](const fs::path& f) { writeEnrollment(f, R"({"note":"IT",)" + kValidJson.substr(1)); },
       Outcome::read},
      {"absent", [](const fs::path& f) { fs::create_directories(f.parent_path()); }, Outcome::nothing},
      {"no data folder", [](const fs::path&) {}, Outcome::nothing},
      // A file where the data folder should be: nothing can exist below it.
      {"data folder is a file", [](const fs::path& f) { test::writeFile(f.parent_path(), "x"); }, Outcome::nothing},
      // Its attributes cannot be read: the path itself does not resolve.
      {"data folder is a link loop",
       [](const fs::path& f) {
         // Creates the grandparent only, then makes the data folder a link to itself. Resolving
         // the path fails with a loop error, not with "not found", so the result is an error and
         // not an absent file.
         fs::create_directories(f.parent_path().parent_path());
         fs::create_symlink(f.parent_path(), f.parent_path());
       },
       Outcome::fileError},
      {"mode 0644", [](const fs::path& f) { writeEnrollment(f, kValidJson, 0644); }, Outcome::invalid},
      // Stricter is refused too: the mode must be exactly 0600.
      {"mode 0400", [](const fs::path& f) { writeEnrollment(f, kValidJson, 0400); }, Outcome::invalid},
      {"mode 0700", [](const fs::path& f) { writeEnrollment(f, kValidJson, 0700); }, Outcome::invalid},
      {"set-user-id", [](const fs::path& f) { writeEnrollment(f, kValidJson, 04600); }, Outcome::invalid},
      // Unreadable for an ordinary user, wrong mode for root.
      {"mode 0000",
       [](const fs::path& f) {
         writeEnrollment(f, kValidJson, 0);
         ::chmod(f.c_str(), 0);
       },
       Outcome::invalid},
      {"owned by another user",
       [](const fs::path& f) {
         writeEnrollment(f, kValidJson);
         // The contents and mode stay valid, so ownership is the one thing wrong. Giving a file
         // away needs root, hence the flag that ends this row.
         ASSERT_EQ(::chown(f.c_str(), 4242, 4242), 0);
       },
       Outcome::invalid, true},
      {"link to a valid file",
       [](const fs::path& f) {
         writeEnrollment(f.parent_path() / "real.json", kValidJson);
         // The relative target is resolved from the link's own folder and leads to a valid private
         // file, so the refusal is due to the link itself.
         fs::create_symlink("real.json", f);
       },
       Outcome::invalid},
      {"dangling link",
       [](const fs::path& f) {
         fs::create_directories(f.parent_path());
         // The name exists although its target does not, so this counts as invalid and not as
         // absent.
         fs::create_symlink("missing.json", f);
       },
       Outcome::invalid},
      // Opened without blocking, then refused by type.
      {"FIFO",
       [](const fs::path& f) {
         fs::create_directories(f.parent_path());
         // A blocking open for reading would wait for a writer, and none comes here, so such a
         // reader would hang the test.
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       },
       Outcome::invalid},
      {"directory",
       [](const fs::path& f) {
         // The enrollment path itself becomes a folder; with mode 0600 set below, its type is what
         // gets it refused.
         fs::create_directories(f);
         ::chmod(f.c_str(), 0600);
       },
       Outcome::invalid},
      {"socket", [](const fs::path& f) { bindSocket(f); }, Outcome::invalid},
      {"empty", [](const fs::path& f) { writeEnrollment(f, ""); }, Outcome::invalid},
      {"4097 bytes", [](const fs::path& f) { writeEnrollment(f, padded(kValidJson, 4097)); }, Outcome::invalid},
      // Sparse: large on paper, nothing read.
      {"one gigabyte",
       [](const fs::path& f) {
         writeEnrollment(f, kValidJson);
         ASSERT_EQ(::truncate(f.c_str(), off_t{1} << 30), 0);
       },
       Outcome::invalid},
      {"no token", [](const fs::path& f) { writeEnrollment(f, R"({"serverUrl":"https://reports.example.com"})"); },
       Outcome::invalid},
      {"no server",
       [](const fs::path& f) { writeEnrollment(f, std::string(R"({"enrollmentToken":")") + kToken + "\"}"); },
       Outcome::invalid},
      {"token not a string",
       [](const fs::path& f) { writeEnrollment(f, R"({"serverUrl":"https://a.example","enrollmentToken":7})"); },
       Outcome::invalid},
      {"array", [](const fs::path& f) { writeEnrollment(f, "[" + kValidJson + "]"); }, Outcome::invalid},
      {"not JSON", [](const fs::path& f) { writeEnrollment(f, "serverUrl=https://reports.example.com\n"); },
       Outcome::invalid},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && !root) {
      std::cout << "[ SKIPPED  ] " << c.name << ": changing a file's owner needs root\n";
      continue;
    }
    // A new folder for each row keeps files, links and modes of one row away from the next.
    test::TemporaryFolder temp;
    UserFolders folders;
    folders.applicationSupport = temp / "Application Support";
    const auto file = folders.enrollmentFile();
    // A fatal assertion in a setup lambda returns from that lambda only; the read below still runs
    // for the row.
    c.setUp(file);

    const auto result = readEnrollmentConfiguration(file);
    switch (c.outcome) {
      case Outcome::read:
        ASSERT_TRUE(result && result->has_value()) << c.name;
        // The first star unwraps the result, the second the optional inside it.
        EXPECT_EQ(**result, (Enrollment{"https://reports.example.com", kToken})) << c.name;
        break;
      case Outcome::nothing:
        ASSERT_TRUE(result) << c.name;
        EXPECT_FALSE(result->has_value()) << c.name;
        break;
      case Outcome::invalid: {
        ASSERT_FALSE(result) << c.name;
        const auto* failure = std::get_if<ReportFailure>(&result.error());
        ASSERT_NE(failure, nullptr) << c.name;
        EXPECT_EQ(failure->kind, ReportFailure::Kind::invalidConfiguration) << c.name;
        break;
      }
      case Outcome::fileError: {
        ASSERT_FALSE(result) << c.name;
        const auto* error = std::get_if<PlatformError>(&result.error());
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->kind, PlatformError::Kind::fileSystem) << c.name;
        EXPECT_TRUE(error->code) << c.name;
        break;
      }
    }
  }
}

TEST(EnrollmentConfigurationTest, UnreadableFolderIsAFileErrorForOrdinaryUsers) {
  test::TemporaryFolder temp;
  const auto file = temp / "locked" / "enrollment.json";
  writeEnrollment(file, kValidJson);
  // Without search permission on the folder, looking up the valid file inside it fails.
  ASSERT_EQ(::chmod(file.parent_path().c_str(), 0), 0);
  // Root reads every folder: read as an ordinary user, as the application
  // runs, and become root again afterwards.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    // Mode 0711 lets the other user pass through the temporary folder, so the denial comes from
    // the locked folder below it.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0711), 0);
    ASSERT_EQ(::seteuid(65534), 0);
  }
  const auto result = readEnrollmentConfiguration(file);
  // Root is restored before the result is asserted: a fatal assertion returns at once and would
  // leave later tests running as the other user.
  if (asRoot) {
    ASSERT_EQ(::seteuid(0), 0);
  }
  ASSERT_FALSE(result);
  ASSERT_TRUE(std::holds_alternative<PlatformError>(result.error()));
  EXPECT_EQ(std::get<PlatformError>(result.error()).code, std::errc::permission_denied);
}

TEST(EnrollmentConfigurationTest, RunningOutOfDescriptorsIsAFileError) {
  test::TemporaryFolder temp;
  const auto file = temp / "enrollment.json";
  // Written before the limit is lowered, since creating the file needs a descriptor too.
  writeEnrollment(file, kValidJson);

  // The next descriptor is the lowest free one; allow none beyond it.
  const int lowestFree = ::dup(STDIN_FILENO);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
  rlimit lowered = previous;
  // The limit is one above the highest descriptor allowed. If the lowest free one is 3, a limit of
  // 3 permits 0 to 2, and the next open fails. The hard limit stays as it was, so the soft one can
  // be raised again without privileges.
  lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const auto result = readEnrollmentConfiguration(file);
  ::setrlimit(RLIMIT_NOFILE, &previous);

  ASSERT_FALSE(result);
  ASSERT_TRUE(std::holds_alternative<PlatformError>(result.error()));
  EXPECT_EQ(std::get<PlatformError>(result.error()).code, std::errc::too_many_files_open);
}

}  // namespace
}  // namespace vesk
