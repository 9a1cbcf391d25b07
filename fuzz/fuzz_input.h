#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vesk::fuzz {

// The bytes libFuzzer hands a harness, taken apart from the front: a
// selector byte choosing which parser a grouped harness feeds, small
// integers for fake sources, and texts ending at a NUL byte (or at the end).
// Running out of bytes gives zeros and empty texts, never an error, so every
// input means something.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // One of `count` choices.
  std::size_t choice(std::size_t count) { return byte() % count; }

  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  bool flag() { return (byte() & 1) != 0; }

  // The next sizeof(T) bytes as an integer (native byte order).
  template <typename T>
  T integer() {
    T value{};
    const std::size_t count = std::min(sizeof(T), rest_.size());
    std::memcpy(&value, rest_.data(), count);
    rest_.remove_prefix(count);
    return value;
  }

  // Up to the next NUL byte, which is consumed.
  std::string_view text() {
    const auto end = rest_.find('\0');
    const auto part = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return part;
  }

  // Everything left.
  std::string_view rest() {
    const auto all = rest_;
    rest_ = {};
    return all;
  }

  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// A grouped harness's input: which of `count` parsers it goes to, and the
// text that parser reads.
struct Selected {
  std::size_t selector;
  std::string_view text;
};
inline Selected selectedText(const std::uint8_t* data, std::size_t size, std::size_t count) {
  FuzzInput input(data, size);
  const auto selector = input.choice(count);
  return {selector, input.rest()};
}

// A property every answer of a parser must have; breaking it is a crash
// libFuzzer reports like any other.
inline void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace vesk::fuzz
