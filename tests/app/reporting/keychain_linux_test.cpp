#include "app/reporting/keychain_linux.h"

#include <gtest/gtest.h>

#include "app/reporting/identity_json.h"
#include "app/reporting/identity_store.h"
#include "private_secret_service.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kFirstSecret = "5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";
constexpr const char* kSecondSecret = "a665a45920422f9d417e4867efdc4fb8a04a1f3fff1fa07e998e86f7f7a27ae3";
const KeychainQuery kOtherAccount{KeychainItemClass::genericPassword, "kelmora.monitoring.reporting", "other"};

Identity identityWith(const char* secret) {
  return {"https://reports.example.com", *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"), secret, 3600};
}

bool isKeychainFailure(const ReportError& error) {
  const auto* failure = std::get_if<ReportFailure>(&error);
  return failure != nullptr && failure->kind == ReportFailure::Kind::keychain;
}

// Whether any file below `folder` holds `text` in the clear.
bool anyFileContains(const fs::path& folder, const std::string& text) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && test::readFile(entry.path()).find(text) != std::string::npos) return true;
  }
  return false;
}

// Every test gets a fresh keyring on the process's private session bus.
class KeychainLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& bus = test::PrivateSessionBus::instance();
    if (!bus.installed() || !test::KeyringDaemon::installed()) GTEST_SKIP() << "dbus-daemon or gnome-keyring missing";
    ASSERT_TRUE(bus.ready()) << bus.problem();
    if (startKeyring()) {
      ASSERT_TRUE(keyring_.start(bus)) << keyring_.problem();
    }
  }

  virtual bool startKeyring() const { return true; }

  std::vector<std::string> deviceItems() const { return keyring_.itemsWith("kelmora.monitoring.reporting", "device"); }

  SecretServiceKeychain keychain_{5s};
  test::KeyringDaemon keyring_;
};

TEST_F(KeychainLinuxTest, StoresTheIdentityInTheLoginKeyringAndLoadsIt) {
  const auto absent = loadIdentity(keychain_);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());

  ASSERT_TRUE(storeIdentity(keychain_, identityWith(kFirstSecret)));
  const auto loaded = loadIdentity(keychain_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, identityWith(kFirstSecret));

  // One item, in the collection the default alias names: the login keyring.
  EXPECT_EQ(keyring_.defaultCollection(), test::kLoginCollection);
  const auto items = deviceItems();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items.front().rfind(std::string(test::kLoginCollection) + "/", 0), 0u) << items.front();
  // Neither the keyring's files nor the daemon's log hold the secret in the clear.
  EXPECT_FALSE(anyFileContains(keyring_.folder(), kFirstSecret));
}

TEST_F(KeychainLinuxTest, SavingAgainReplacesTheItemInPlace) {
  ASSERT_TRUE(storeIdentity(keychain_, identityWith(kFirstSecret)));
  const auto first = deviceItems();
  ASSERT_TRUE(storeIdentity(keychain_, identityWith(kSecondSecret)));

  EXPECT_EQ(deviceItems(), first);
  const auto loaded = loadIdentity(keychain_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, identityWith(kSecondSecret));
}

TEST_F(KeychainLinuxTest, DeletesTheItem) {
  ASSERT_TRUE(storeIdentity(keychain_, identityWith(kFirstSecret)));
  ASSERT_TRUE(storeIdentity(*makeUserKeychain(), identityWith(kFirstSecret)));  // the shipped default, same item
  ASSERT_EQ(deviceItems().size(), 1u);
  deleteIdentity(keychain_);

  EXPECT_TRUE(deviceItems().empty());
  const auto loaded = loadIdentity(keychain_);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->has_value());
  EXPECT_EQ(keychain_.remove(deviceQuery()), KeychainStatus::itemNotFound);
}

TEST_F(KeychainLinuxTest, AnswersEachCallAsTheSeamPromises) {
  EXPECT_EQ(keychain_.find(deviceQuery()).status, KeychainStatus::itemNotFound);
  EXPECT_EQ(keychain_.update(deviceQuery(), "x"), KeychainStatus::itemNotFound);
  EXPECT_EQ(keychain_.remove(deviceQuery()), KeychainStatus::itemNotFound);

  // Items differ by account; data comes back byte for byte.
  const std::string data("not JSON \0 with a zero byte", 27);
  ASSERT_EQ(keychain_.add(deviceQuery(), data), KeychainStatus::success);
  ASSERT_EQ(keychain_.add(kOtherAccount, "other data"), KeychainStatus::success);
  const auto found = keychain_.find(deviceQuery());
  EXPECT_EQ(found.status, KeychainStatus::success);
  EXPECT_EQ(found.data, data);
  EXPECT_EQ(keychain_.find(kOtherAccount).data, "other data");

  // The device item holds no identity: a decoding error, not "no identity".
  const auto loaded = loadIdentity(keychain_);
  ASSERT_FALSE(loaded);
  ASSERT_TRUE(std::holds_alternative<PlatformError>(loaded.error()));
  EXPECT_EQ(std::get<PlatformError>(loaded.error()).kind, PlatformError::Kind::decoding);
}

TEST_F(KeychainLinuxTest, ALockedKeyringIsAKeychainFailureWithoutAPrompt) {
  ASSERT_TRUE(storeIdentity(keychain_, identityWith(kFirstSecret)));
  ASSERT_TRUE(keyring_.lockLogin());
  // With an hour's limit, a call waiting for an unlock prompt would hang
  // the test instead of coming back refused.
  SecretServiceKeychain patient(1h);

  const auto loaded = loadIdentity(patient);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(isKeychainFailure(loaded.error()));
  const auto stored = storeIdentity(patient, identityWith(kSecondSecret));
  ASSERT_FALSE(stored);
  EXPECT_TRUE(isKeychainFailure(stored.error()));
  // Nothing new goes into the locked keyring, and nothing leaves it.
  EXPECT_EQ(patient.add(kOtherAccount, "data"), KeychainStatus::error);
  EXPECT_EQ(patient.remove(deviceQuery()), KeychainStatus::error);
}

TEST_F(KeychainLinuxTest, AStuckServiceEndsAtTheTimeLimit) {
  SecretServiceKeychain impatient(1s);
  ASSERT_EQ(::kill(keyring_.pid(), SIGSTOP), 0);
  // The service never answers: only the time limit can end the call.
  const auto loaded = loadIdentity(impatient);
  ::kill(keyring_.pid(), SIGCONT);

  ASSERT_FALSE(loaded);
  EXPECT_TRUE(isKeychainFailure(loaded.error()));
}

// The same bus with no keyring on it: nobody offers the Secret Service and
// none is started on demand.
class KeychainWithoutServiceTest : public KeychainLinuxTest {
 protected:
  bool startKeyring() const override { return false; }
};

TEST_F(KeychainWithoutServiceTest, EveryCallIsAKeychainFailure) {
  const auto loaded = loadIdentity(keychain_);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(isKeychainFailure(loaded.error()));
  const auto stored = storeIdentity(keychain_, identityWith(kFirstSecret));
  ASSERT_FALSE(stored);
  EXPECT_TRUE(isKeychainFailure(stored.error()));
  EXPECT_EQ(keychain_.add(deviceQuery(), "data"), KeychainStatus::error);
  EXPECT_EQ(keychain_.remove(deviceQuery()), KeychainStatus::error);
}

}  // namespace
}  // namespace vesk
