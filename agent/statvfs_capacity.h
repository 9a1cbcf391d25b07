#pragma once

#include <filesystem>
#include <optional>

#include "agent/storage.h"

namespace vesk {

// Available and total capacity of the volume holding `volume` from
// statvfs(3): available is f_bavail, as df's "Avail", what an unprivileged
// user may still write. A figure that overflows 64 bits is absent; nothing
// when statvfs fails.
std::optional<VolumeCapacity> statvfsCapacity(const std::filesystem::path& volume);

}  // namespace vesk
