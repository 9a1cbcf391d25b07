/*
 * Turns an alert description into a window-modal message box and reports the answer as a button
 * index. Opening returns at once; the answer comes later, through the box's finished signal.
 * QtAlertSheets asks for its parent window at each call and keeps no widget pointer.
 */
#include "app/windows/alert_sheets.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStyle>

#include <utility>
#include <vector>

namespace vesk {
namespace {

QMessageBox::ButtonRole roleOf(AlertButtonRole role) {
  switch (role) {
    case AlertButtonRole::normal:
      return QMessageBox::AcceptRole;
    case AlertButtonRole::cancel:
      return QMessageBox::RejectRole;
    case AlertButtonRole::destructive:
      return QMessageBox::DestructiveRole;
  }
  // Reached only by a value outside the enumerators; with no default label, compilers can warn
  // when a new role is not handled.
  return QMessageBox::AcceptRole;
}

}  // namespace

QMessageBox* openAlertSheet(QWidget& parent, const Alert& alert, std::function<void(int)> chosen) {
  auto* box = new QMessageBox(&parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(alert.warning ? QMessageBox::Warning : QMessageBox::NoIcon);
  box->setText(QString::fromStdString(alert.message));
  if (!alert.informativeText.empty()) box->setInformativeText(QString::fromStdString(alert.informativeText));

  std::vector<QAbstractButton*> buttons;
  for (const auto& button : alert.buttons) {
    QPushButton* added = box->addButton(QString::fromStdString(button.title), roleOf(button.role));
    if (button.role == AlertButtonRole::destructive) {
      // Not every style draws one.
      const QIcon warning = box->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, box);
      if (!warning.isNull()) added->setIcon(warning);
    }
    // Escape then counts as pressing this button, so `chosen` gets its index rather than -1.
    if (button.role == AlertButtonRole::cancel) box->setEscapeButton(added);
    if (button.isDefault) box->setDefaultButton(added);
    buttons.push_back(added);
  }
  // This OK button is not in `buttons`, so pressing it reports -1.
  if (buttons.empty()) box->setDefaultButton(box->addButton(QMessageBox::Ok));

  if (chosen) {
    // The list and the callback are captured by value because the box closes after this function
    // has returned.
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, chosen = std::move(chosen)] {
      int index = -1;
      for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i] == box->clickedButton()) index = static_cast<int>(i);
      }
      chosen(index);
    });
  }
  box->open();
  return box;
}

QtAlertSheets::QtAlertSheets(std::function<QWidget*()> window) : window_(std::move(window)) {}

bool QtAlertSheets::hasWindow() { return window_() != nullptr; }

void QtAlertSheets::show(const Alert& alert, std::function<void(int)> chosen) {
  // Without a window nothing opens and `chosen` is not called.
  if (QWidget* window = window_()) openAlertSheet(*window, alert, std::move(chosen));
}

}  // namespace vesk
