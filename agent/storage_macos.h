#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/paths.h"
#include "agent/storage.h"
#include "agent/tool_runner.h"

namespace vesk {

// The "SMARTStatus" string of a `diskutil info -plist` property list, XML or
// binary; nothing when the bytes are no property list, the top level is not
// a dictionary, or the member is missing or not a string.
std::optional<std::string> diskutilSmartStatus(std::string_view plistBytes);

// The startup-disk facts of a Mac: the volume of "/" and
// `diskutil info -plist /`. `tools` must outlive the source.
class MacosStorageSource final : public StorageSource {
 public:
  MacosStorageSource(const Paths& paths, ToolRunner& tools);

  std::optional<VolumeCapacity> startupVolumeCapacity() override;
  // Nothing when diskutil did not start, exited non-zero or printed no
  // usable "SMARTStatus".
  std::optional<std::string> smartStatusText() override;

 private:
  Paths paths_;
  ToolRunner& tools_;
};

std::unique_ptr<StorageSource> makeMacosStorageSource(const Paths& paths, ToolRunner& tools);

}  // namespace vesk
