#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace vesk {

// An error that comes from the platform rather than from a component's own
// rules. It is passed through unchanged so callers can tell it apart from
// the component's own failures; `description` is the platform's own text.
struct PlatformError {
  enum class Kind {
    transport,     // time-outs, connection and TLS errors
    fileSystem,    // reading, writing or inspecting files and folders
    decoding,      // JSON that does not decode into the expected shape
    cryptography,  // the cryptography library refused an input
    process,       // a tool could not be started
    cancelled,     // the caller stopped the operation
  };

  Kind kind;
  std::string description;
  std::error_code code;  // the system error, where there is one

  // A failed operation on `path`: the path, then the system's message.
  static PlatformError fileSystem(const std::filesystem::path& path, std::error_code code) {
    return {Kind::fileSystem, path.string() + ": " + code.message(), code};
  }
};

}  // namespace vesk
