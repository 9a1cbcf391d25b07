#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/digest.h"
#include "common/expected.h"
#include "common/file_descriptor.h"

namespace vesk {

// A downloaded package's file while its bytes arrive: created in its final
// place exclusively (an entry already there, a link included, is an error
// and is left alone), mode 0600, written and hashed piece by piece, and
// removed again unless kept, so only a package judged whole stays.
class PackageFile {
 public:
  static Expected<PackageFile, std::error_code> create(std::filesystem::path path);

  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&&) = delete;
  ~PackageFile();

  // False when the write failed; error() says why.
  bool append(std::string_view bytes);
  std::uint64_t length() const { return length_; }
  // The digest of everything appended; ends the hashing.
  std::string finishDigestHex() { return digest_.finishHex(); }
  std::error_code error() const { return error_; }
  // Closes the file and leaves it in place.
  void keep();

 private:
  PackageFile(std::filesystem::path path, FileDescriptor fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  FileDescriptor fd_;
  Sha256Stream digest_;
  std::uint64_t length_ = 0;
  std::error_code error_;
  bool owned_ = true;
};

}  // namespace vesk
