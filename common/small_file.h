#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/expected.h"
#include "common/file_descriptor.h"

namespace vesk {

enum class SymbolicLinks { follow, refuse };

// Opens `file` for reading, close-on-exec and non-blocking, so a FIFO
// cannot hold up the open; with `refuse` a link in the last component
// fails with ELOOP. The open's errno on failure.
Expected<FileDescriptor, int> openForReading(const std::filesystem::path& file, SymbolicLinks links);

// Whether `fd` is a regular file, judged on what was opened.
bool isRegularFile(const FileDescriptor& fd);

// The rest of `fd`; the read's errno when reading fails, EFBIG when more
// than `maxBytes` follow (at most one byte past the cap is read, so a huge
// file costs no memory).
Expected<std::string, int> readUpTo(const FileDescriptor& fd, std::size_t maxBytes);

// At most the first `maxBytes` of what `fd` still holds, the rest left
// unread; the read's errno when reading fails.
Expected<std::string, int> readPrefix(const FileDescriptor& fd, std::size_t maxBytes);

// The whole of a regular file; nothing when it is missing, not a regular
// file, unreadable, or holds more than `maxBytes`.
std::optional<std::string> readFileUpTo(const std::filesystem::path& file, std::size_t maxBytes,
                                        SymbolicLinks links = SymbolicLinks::follow);

// The first `maxBytes` of a regular file, the rest left unread: for files
// whose useful part comes first. Nothing when it is missing, not a regular
// file or unreadable.
std::optional<std::string> readFilePrefix(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace vesk
