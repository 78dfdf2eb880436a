/*
 * Shows the progress of running work in a dialog that stays open until its owner destroys this
 * object, whatever the value reached or the button pressed. Cancelling only disables the button
 * and passes the request on.
 */
#include "platform/qt/progress_window.h"

#include <QProgressDialog>
#include <QPushButton>
#include <algorithm>
#include <utility>

namespace vessaro::platform::qt {
namespace {

// The dialog counts in whole numbers, so a fraction of 0.25 becomes 250 of 1000.
constexpr int steps = 1000;

}  // namespace

ProgressWindow::ProgressWindow(const std::string& title, std::function<void()> cancel)
    : dialog_(std::make_unique<QProgressDialog>()) {
  dialog_->setWindowTitle(QString::fromStdString(title));
  dialog_->setRange(0, steps);
  // Otherwise reaching 1000 would reset and hide the dialog before the owner is done with it.
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  dialog_->setMinimumDuration(0);
  dialog_->setWindowModality(Qt::NonModal);
  dialog_->setMinimumWidth(420);
  // The default connection would hide the dialog at once; it stays until the work stops.
  QObject::disconnect(dialog_.get(), &QProgressDialog::canceled, nullptr, nullptr);
  QObject::connect(dialog_.get(), &QProgressDialog::canceled, dialog_.get(),
                   [this, cancel = std::move(cancel)] {
                     // Disabled before the callback runs, so a callback that allows cancelling
                     // again has the last word.
                     setCancelAllowed(false);
                     if (cancel) cancel();
                   });
  dialog_->show();
}

ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::setProgress(double fraction, std::string text) {
  dialog_->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * steps));
  dialog_->setLabelText(QString::fromStdString(text));
}

void ProgressWindow::setCancelAllowed(bool allowed) {
  for (auto* button : dialog_->findChildren<QPushButton*>()) button->setEnabled(allowed);
}

}  // namespace vessaro::platform::qt
