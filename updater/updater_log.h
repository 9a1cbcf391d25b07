#pragma once

#include <string>
#include <string_view>

namespace vesk {

// Every line the updater writes: the fixed prefix, then the message.
std::string updaterLogLine(std::string_view message);

// Where the updater's messages go; the daemon writes to the system log.
class UpdaterLog {
 public:
  virtual ~UpdaterLog() = default;
  virtual void write(std::string_view message) = 0;
};

// syslog(3) under the ident "VeskMonitoringUpdater". The line is passed as
// data to a fixed "%s" format, so a message can never act as a format.
class SystemLog final : public UpdaterLog {
 public:
  SystemLog();
  void write(std::string_view message) override;
};

}  // namespace vesk
