#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

enum class AlertButtonRole {
  normal,
  // Answers Escape.
  cancel,
  // Removes or destroys something; drawn as such where the style allows.
  destructive,
};

struct AlertButton {
  std::string title;
  AlertButtonRole role = AlertButtonRole::normal;
  // Answers Return.
  bool isDefault = false;
};

struct Alert {
  std::string message;
  // Empty: none.
  std::string informativeText{};
  // Empty: the toolkit's single default button.
  std::vector<AlertButton> buttons{};
  // The warning style, with its icon where the style has one.
  bool warning = false;
};

// Alerts shown as window-modal sheets on the settings window.
class AlertSheets {
 public:
  virtual ~AlertSheets() = default;
  // Whether the settings window has a window to carry a sheet; builds the
  // settings window if needed.
  virtual bool hasWindow() = 0;
  // Shows `alert` and returns at once; does nothing without a window.
  // `chosen` gets the index of the pressed button in `alert.buttons`, or
  // -1 when the sheet ended otherwise. Optional.
  virtual void show(const Alert& alert, std::function<void(int)> chosen) = 0;
};

// A program and its arguments, started without a shell.
struct ProcessCommand {
  std::string program;
  std::vector<std::string> arguments;
  friend bool operator==(const ProcessCommand&, const ProcessCommand&) = default;
};

// How the removal process ended.
struct RemovalExit {
  // Absent when the process could not start or did not exit by itself
  // (killed by a signal).
  std::optional<int> exitStatus;
  // Everything it wrote to its standard output, as bytes.
  std::string output{};
};

// Runs the privileged removal as a child process: standard output piped,
// standard error inherited, no standard input.
class RemovalProcess {
 public:
  virtual ~RemovalProcess() = default;
  // Starts `command` and returns at once; `finished` is called once, later,
  // on the main thread, also when the process could not start.
  virtual void start(const ProcessCommand& command, std::function<void(RemovalExit)> finished) = 0;
};

}  // namespace vesk
