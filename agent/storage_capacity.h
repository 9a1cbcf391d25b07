#pragma once

#include <filesystem>
#include <optional>

#include "agent/storage.h"

namespace vesk {

// Available and total capacity of the volume holding `volume`: the URL
// resource values on a Mac, statvfs elsewhere. Nothing when the request
// failed.
std::optional<VolumeCapacity> volumeCapacity(const std::filesystem::path& volume);

}  // namespace vesk
