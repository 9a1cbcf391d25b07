// The volume capacities of a Mac as Foundation reports them: the URL
// resource values for available and total capacity, asked in one request.
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <string>

#include "agent/storage_capacity.h"

namespace vesk {
namespace {

std::optional<std::uint64_t> byteCount(CFDictionaryRef values, CFStringRef key) {
  const void* value = CFDictionaryGetValue(values, key);
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return std::nullopt;
  std::int64_t number = 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number) || number < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(number);
}

}  // namespace

std::optional<VolumeCapacity> volumeCapacity(const std::filesystem::path& volume) {
  const std::string path = volume.string();
  const CFURLRef url = CFURLCreateFromFileSystemRepresentation(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()), static_cast<CFIndex>(path.size()), true);
  if (url == nullptr) return std::nullopt;

  const void* keyList[] = {kCFURLVolumeAvailableCapacityKey, kCFURLVolumeTotalCapacityKey};
  const CFArrayRef keys = CFArrayCreate(kCFAllocatorDefault, keyList, 2, &kCFTypeArrayCallBacks);
  if (keys == nullptr) {
    CFRelease(url);
    return std::nullopt;
  }
  CFErrorRef error = nullptr;
  const CFDictionaryRef values = CFURLCopyResourcePropertiesForKeys(url, keys, &error);
  CFRelease(keys);
  CFRelease(url);
  if (error != nullptr) CFRelease(error);
  if (values == nullptr) return std::nullopt;

  VolumeCapacity capacity{byteCount(values, kCFURLVolumeAvailableCapacityKey),
                          byteCount(values, kCFURLVolumeTotalCapacityKey)};
  CFRelease(values);
  return capacity;
}

}  // namespace vesk
