/*
 * Checks how an Identity is saved to, loaded from and deleted from a keychain, using one in memory
 * that records its calls and can be told to fail. Saving tries an update first and adds only if
 * there is no item, so saving again still leaves one. Loading keeps three outcomes apart: no item
 * is a success without an identity, data that cannot be decoded is a decoding error, and a refusal
 * by the keychain is a keychain failure.
 */
#include "app/reporting/identity_store.h"

#include <gtest/gtest.h>

#include "app/reporting/identity_json.h"
#include "support/memory_keychain.h"

namespace vesk {
namespace {

using test::MemoryKeychain;

constexpr const char* kFirstSecret = "1111111111111111111111111111111111111111111111111111111111111111";
constexpr const char* kSecondSecret = "2222222222222222222222222222222222222222222222222222222222222222";

Identity identityWith(const char* secret) {
  return {"https://reports.example.com", *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"), secret, 3600};
}

// get_if gives null when the error holds another type, so a PlatformError answers false here and
// does not throw.
bool isKeychainFailure(const ReportError& error) {
  const auto* failure = std::get_if<ReportFailure>(&error);
  return failure != nullptr && failure->kind == ReportFailure::Kind::keychain;
}

TEST(IdentityStoreTest, FindsTheItemByClassServiceAndAccount) {
  // The names are spelled out because stored items are found by them: after a change in
  // deviceQuery(), identities saved earlier would no longer be found.
  const KeychainQuery expected{KeychainItemClass::genericPassword, "kelmora.monitoring.reporting", "device"};
  EXPECT_EQ(deviceQuery(), expected);
}

TEST(IdentityStoreTest, SavingTwiceLeavesOneItemWithTheSecondIdentity) {
  MemoryKeychain keychain;
  ASSERT_TRUE(storeIdentity(keychain, identityWith(kFirstSecret)));
  ASSERT_TRUE(storeIdentity(keychain, identityWith(kSecondSecret)));

  ASSERT_EQ(keychain.items.size(), 1u);
  EXPECT_EQ(keychain.items.begin()->first, MemoryKeychain::keyOf(deviceQuery()));
  EXPECT_EQ(keychain.items.begin()->second, encodeIdentity(identityWith(kSecondSecret)));
  // The first save adds after the update found nothing; the second updates in place.
  EXPECT_EQ(keychain.calls, (std::vector<std::string>{"update", "add", "update"}));

  const auto loaded = loadIdentity(keychain);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, identityWith(kSecondSecret));
}

TEST(IdentityStoreTest, NoItemMeansNoIdentity) {
  MemoryKeychain keychain;
  const auto loaded = loadIdentity(keychain);
  // Two layers: the result says that the read worked, and the optional inside it says that there
  // was nothing to read.
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->has_value());
}

TEST(IdentityStoreTest, DataThatIsNotAnIdentityIsADecodingError) {
  // The item exists in each round, and even an empty one must not pass for a missing one. "{}" and
  // "[1,2]" are valid JSON, so parsing alone is not enough to accept them.
  for (const char* data : {"not json", "", "{}", "[1,2]"}) {
    MemoryKeychain keychain;
    keychain.items[MemoryKeychain::keyOf(deviceQuery())] = data;
    const auto loaded = loadIdentity(keychain);
    ASSERT_FALSE(loaded) << data;
    const auto* error = std::get_if<PlatformError>(&loaded.error());
    ASSERT_NE(error, nullptr) << data;
    EXPECT_EQ(error->kind, PlatformError::Kind::decoding) << data;
  }
}

TEST(IdentityStoreTest, KeychainRefusalsBecomeTheKeychainFailure) {
  struct Case {
    const char* name;
    void (*setUp)(MemoryKeychain&);
  };
  const Case readCases[] = {
      // Locked, denied or unreachable.
      {"find error", [](MemoryKeychain& k) { k.findAnswer = KeychainStatus::error; }},
      // Success, but the answer is not data.
      {"find without data", [](MemoryKeychain& k) { k.findWithoutData = true; }},
  };
  for (const auto& c : readCases) {
    MemoryKeychain keychain;
    // A valid identity is in place, so only the answer that the case sets up can make the load
    // fail.
    keychain.items[MemoryKeychain::keyOf(deviceQuery())] = encodeIdentity(identityWith(kFirstSecret));
    c.setUp(keychain);
    const auto loaded = loadIdentity(keychain);
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_TRUE(isKeychainFailure(loaded.error())) << c.name;
  }

  const Case writeCases[] = {
      // An update that fails for any reason but "not found" is not retried as an add.
      {"update error", [](MemoryKeychain& k) { k.updateAnswer = KeychainStatus::error; }},
      {"add error", [](MemoryKeychain& k) { k.addAnswer = KeychainStatus::error; }},
      {"add answers not found", [](MemoryKeychain& k) { k.addAnswer = KeychainStatus::itemNotFound; }},
  };
  for (const auto& c : writeCases) {
    // Starts empty, so the update answers "not found" unless the case overrides it, and the store
    // goes on to the add. That is how the two add cases reach their failure.
    MemoryKeychain keychain;
    c.setUp(keychain);
    const auto stored = storeIdentity(keychain, identityWith(kFirstSecret));
    ASSERT_FALSE(stored) << c.name;
    EXPECT_TRUE(isKeychainFailure(stored.error())) << c.name;
  }
  MemoryKeychain keychain;
  keychain.updateAnswer = KeychainStatus::error;
  static_cast<void>(storeIdentity(keychain, identityWith(kFirstSecret)));
  // The error looks the same whether or not an add was tried, so the list of calls has to show
  // that none was.
  EXPECT_EQ(keychain.calls, std::vector<std::string>{"update"});
}

TEST(IdentityStoreTest, DeletingRemovesTheItemAndIgnoresTheOutcome) {
  MemoryKeychain keychain;
  ASSERT_TRUE(storeIdentity(keychain, identityWith(kFirstSecret)));
  deleteIdentity(keychain);
  EXPECT_TRUE(keychain.items.empty());

  deleteIdentity(keychain);  // nothing left: no complaint
  keychain.removeAnswer = KeychainStatus::error;
  deleteIdentity(keychain);
  // deleteIdentity gives its caller no result, so the recorded call is the sign that it still
  // asked the keychain.
  EXPECT_EQ(keychain.calls.back(), "remove");
}

}  // namespace
}  // namespace vesk
