#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vesk::test {

// Sets (or, given no value, clears) an environment variable for the
// lifetime of the object and puts the old value or its absence back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedEnvironment() { restore(); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void restore() {
    if (!name_) return;
    saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_);
    name_ = nullptr;
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// TZ set for the lifetime of the object: some logs stamp local time.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) : tz_("TZ", zone) { ::tzset(); }
  ~ScopedTimeZone() {
    tz_.restore();
    ::tzset();
  }

 private:
  ScopedEnvironment tz_;
};

}  // namespace vesk::test
