/*
 * Implements the keychain interface on the Security framework. Each operation builds a fresh
 * attribute dictionary from the query, adds the keys its SecItem call needs and folds the returned
 * OSStatus into a KeychainStatus. Nothing is kept between calls. Created Core Foundation objects
 * sit in an owning wrapper, so early returns release them too.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <memory>
#include <string>

#include "app/reporting/keychain.h"

namespace vesk {
namespace {

// Owns one Core Foundation reference (the result of a Create or Copy call).
template <typename Ref>
class CFOwned {
 public:
  CFOwned() = default;
  explicit CFOwned(Ref ref) : ref_(ref) {}
  ~CFOwned() {
    // CFRelease must not be given null, and an owner is empty after a failed Create call or a
    // move.
    if (ref_ != nullptr) CFRelease(ref_);
  }
  // Emptying the source leaves one owner, so each reference is released once.
  CFOwned(CFOwned&& other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }
  CFOwned& operator=(CFOwned&&) = delete;
  CFOwned(const CFOwned&) = delete;
  CFOwned& operator=(const CFOwned&) = delete;

  Ref get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  Ref ref_ = nullptr;
};

// Empty when the text is not valid UTF-8, which baseQuery turns into an empty query and its
// callers into `error`.
CFOwned<CFStringRef> makeString(const std::string& text) {
  return CFOwned<CFStringRef>(CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                                      static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

// Copies the bytes, so the view need only live for this call. Zero bytes give an empty data
// object, not null.
CFOwned<CFDataRef> makeData(std::string_view bytes) {
  return CFOwned<CFDataRef>(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                         static_cast<CFIndex>(bytes.size())));
}

// Capacity 0 sets no size limit. The type callbacks make the dictionary retain its values, so
// baseQuery can drop its own service and account references on return.
CFOwned<CFMutableDictionaryRef> makeDictionary() {
  return CFOwned<CFMutableDictionaryRef>(CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

CFStringRef classValue(KeychainItemClass itemClass) {
  switch (itemClass) {
    case KeychainItemClass::genericPassword:
      break;
  }
  return kSecClassGenericPassword;
}

// The base query: class, service and account, and nothing else, so
// accessibility and access group stay the platform defaults of the login
// keychain. Empty when Core Foundation could not allocate.
CFOwned<CFMutableDictionaryRef> baseQuery(const KeychainQuery& query) {
  auto dictionary = makeDictionary();
  const auto service = makeString(query.service);
  const auto account = makeString(query.account);
  if (!dictionary || !service || !account) return {};
  CFDictionarySetValue(dictionary.get(), kSecClass, classValue(query.itemClass));
  CFDictionarySetValue(dictionary.get(), kSecAttrService, service.get());
  CFDictionarySetValue(dictionary.get(), kSecAttrAccount, account.get());
  return dictionary;
}

// Only a missing item stays distinct. Adding an item that already exists, for example, yields
// errSecDuplicateItem and so `error`.
KeychainStatus statusOf(OSStatus status) {
  if (status == errSecSuccess) return KeychainStatus::success;
  if (status == errSecItemNotFound) return KeychainStatus::itemNotFound;
  return KeychainStatus::error;
}

// The user's keychains through the Security framework's SecItem calls.
class SecurityKeychain final : public Keychain {
 public:
  KeychainData find(const KeychainQuery& query) override {
    const auto dictionary = baseQuery(query);
    if (!dictionary) return {KeychainStatus::error, std::nullopt};
    // Asks for the item's data instead of its attributes, and for a single match, so the result is
    // one data object and not an array.
    CFDictionarySetValue(dictionary.get(), kSecReturnData, kCFBooleanTrue);
    CFDictionarySetValue(dictionary.get(), kSecMatchLimit, kSecMatchLimitOne);

    CFTypeRef result = nullptr;
    const OSStatus status = SecItemCopyMatching(dictionary.get(), &result);
    // Takes ownership before the status is looked at, so every return below releases the result.
    // The returned string is a copy and outlives it.
    const CFOwned<CFTypeRef> owned(result);
    if (status != errSecSuccess) return {statusOf(status), std::nullopt};
    // An answer that is not data gives `success` without a value, while a zero-length item below
    // gives `success` with an empty string.
    if (result == nullptr || CFGetTypeID(result) != CFDataGetTypeID()) {
      return {KeychainStatus::success, std::nullopt};
    }
    const auto data = static_cast<CFDataRef>(result);
    const CFIndex length = CFDataGetLength(data);
    if (length <= 0) return {KeychainStatus::success, std::string()};
    return {KeychainStatus::success,
            std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), static_cast<std::size_t>(length))};
  }

  KeychainStatus update(const KeychainQuery& query, std::string_view data) override {
    const auto dictionary = baseQuery(query);
    // The call takes two dictionaries: the query selects the items, and this one holds only what
    // changes, leaving service and account as they are.
    const auto changes = makeDictionary();
    const auto bytes = makeData(data);
    if (!dictionary || !changes || !bytes) return KeychainStatus::error;
    CFDictionarySetValue(changes.get(), kSecValueData, bytes.get());
    return statusOf(SecItemUpdate(dictionary.get(), changes.get()));
  }

  KeychainStatus add(const KeychainQuery& query, std::string_view data) override {
    const auto dictionary = baseQuery(query);
    const auto bytes = makeData(data);
    if (!dictionary || !bytes) return KeychainStatus::error;
    CFDictionarySetValue(dictionary.get(), kSecValueData, bytes.get());
    // The null result pointer means the new item is not handed back, so there is nothing to
    // release.
    return statusOf(SecItemAdd(dictionary.get(), nullptr));
  }

  KeychainStatus remove(const KeychainQuery& query) override {
    const auto dictionary = baseQuery(query);
    if (!dictionary) return KeychainStatus::error;
    return statusOf(SecItemDelete(dictionary.get()));
  }
};

}  // namespace

std::unique_ptr<Keychain> makeUserKeychain() { return std::make_unique<SecurityKeychain>(); }

// A Mac always has the user's keychain, desktop or not.
std::unique_ptr<Keychain> makeHeadlessKeychain(const UserFolders&) { return makeUserKeychain(); }

}  // namespace vesk
