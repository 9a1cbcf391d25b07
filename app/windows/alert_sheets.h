#pragma once

#include <functional>

#include "app/core/uninstaller_seams.h"

class QMessageBox;
class QWidget;

namespace vesk {

// Opens `alert` as a window-modal sheet on `parent` (a QMessageBox opened
// with open(), never exec(), so the event loop goes on) and returns it; it
// deletes itself when closed. `chosen` (optional) gets the index of the
// pressed button in `alert.buttons`, or -1.
QMessageBox* openAlertSheet(QWidget& parent, const Alert& alert, std::function<void(int)> chosen);

// Alert sheets on the settings window.
class QtAlertSheets final : public AlertSheets {
 public:
  // `window` gives the settings window's widget, building it if needed, or
  // nullptr when there is none.
  explicit QtAlertSheets(std::function<QWidget*()> window);

  bool hasWindow() override;
  void show(const Alert& alert, std::function<void(int)> chosen) override;

 private:
  std::function<QWidget*()> window_;
};

}  // namespace vesk
