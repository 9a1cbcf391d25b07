// Which keychain the application gets without a desktop: the Secret Service
// when one answers, the identity file otherwise.
#include <gtest/gtest.h>
#include <signal.h>

#include "app/reporting/identity_json.h"
#include "app/reporting/identity_store.h"
#include "app/reporting/keychain_linux.h"
#include "common/product_paths.h"
#include "private_secret_service.h"
#include "support/scoped_environment.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Identity someIdentity() {
  return {"https://reports.example.com", *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"),
          "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8", 3600};
}

class HeadlessKeychainTest : public ::testing::Test {
 protected:
  // Every folder lies inside the temporary one, so a test never touches the user's own files.
  // identityFile() below has to agree with applicationSupport, where the file is expected.
  UserFolders folders() const {
    return {.home = temp_.path(),
            .applicationSupport = temp_ / "share",
            .preferences = temp_ / "config",
            .agentState = temp_ / "state"};
  }
  fs::path identityFile() const { return temp_ / "share/VESK Monitoring/identity.json"; }

  test::TemporaryFolder temp_;
};

TEST_F(HeadlessKeychainTest, WithoutASessionBusTheIdentityGoesToItsFile) {
  // Nothing exists at this path, so connecting fails at once, and a bus that the machine may be
  // running is not used.
  const test::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS",
                                      "unix:path=" + (temp_ / "no-such-bus").string());
  const auto asked = std::chrono::steady_clock::now();
  const auto keychain = makeHeadlessKeychain(folders());
  // Nothing to wait for: the missing bus is known at once, not at the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, SecretServiceKeychain::kProbeTimeout);

  ASSERT_TRUE(storeIdentity(*keychain, someIdentity()));
  // The file's bytes also show which keychain was chosen, since an identity kept in the keyring
  // leaves no file.
  EXPECT_EQ(test::readFile(identityFile()), encodeIdentity(someIdentity()));
  const auto loaded = loadIdentity(*keychain);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, someIdentity());
}

// The tests below run on the process's private session bus.
class HeadlessKeychainOnABusTest : public HeadlessKeychainTest {
 protected:
  // Missing programs skip the test, but a bus that is installed and does not come up is a failure.
  void SetUp() override {
    auto& bus = test::PrivateSessionBus::instance();
    if (!bus.installed() || !test::KeyringDaemon::installed()) GTEST_SKIP() << "dbus-daemon or gnome-keyring missing";
    ASSERT_TRUE(bus.ready()) << bus.problem();
  }

  // Not running until a test calls start(), unlike the bus, which the whole process shares.
  test::KeyringDaemon keyring_;
};

TEST_F(HeadlessKeychainOnABusTest, WithoutASecretServiceTheIdentityGoesToItsFile) {
  // Here the bus does answer, but no secret service is on it, a different case from having no bus.
  EXPECT_FALSE(secretServiceReachable(5s));

  ASSERT_TRUE(storeIdentity(*makeHeadlessKeychain(folders()), someIdentity()));
  EXPECT_EQ(test::readFile(identityFile()), encodeIdentity(someIdentity()));
}

TEST_F(HeadlessKeychainOnABusTest, WithASecretServiceTheIdentityGoesToTheKeyring) {
  ASSERT_TRUE(keyring_.start(test::PrivateSessionBus::instance())) << keyring_.problem();
  EXPECT_TRUE(secretServiceReachable(5s));

  ASSERT_TRUE(storeIdentity(*makeHeadlessKeychain(folders()), someIdentity()));
  // Both checks are needed: the item is in the keyring, and no second copy of the secret lies on
  // disk.
  EXPECT_EQ(keyring_.itemsWith("kelmora.monitoring.reporting", "device").size(), 1u);
  EXPECT_FALSE(fs::exists(identityFile()));
}

TEST_F(HeadlessKeychainOnABusTest, AServiceThatNeverAnswersCountsAsNone) {
  ASSERT_TRUE(keyring_.start(test::PrivateSessionBus::instance())) << keyring_.problem();
  // A stopped daemon keeps its bus connection and its name, so calls reach it and go unanswered.
  // Killing it would release the name and test the case of no service instead.
  ASSERT_EQ(::kill(keyring_.pid(), SIGSTOP), 0);
  // Only the time limit can end the probe.
  const bool reachable = secretServiceReachable(500ms);
  ::kill(keyring_.pid(), SIGCONT);

  // Checked only after SIGCONT, so the daemon is running again by then; a stopped process does not
  // act on SIGTERM until it is continued.
  EXPECT_FALSE(reachable);
}

}  // namespace
}  // namespace vesk
