#include "platform/qt/modal_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <vector>

namespace vessaro::platform::qt {
namespace {

// Raises and activates the dialog as soon as its event loop runs, so it shows above other
// programs' windows.
void bringToFrontWhenShown(QDialog& dialog) {
  QTimer::singleShot(0, &dialog, [&dialog] {
    dialog.raise();
    dialog.activateWindow();
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    QApplication::setActiveWindow(&dialog);  // activateWindow() covers it from 6.5 on
#endif
  });
}

// Shows `widget` as a row of its own above everything the grid holds.
void putOnTop(QGridLayout& grid, QWidget& widget) {
  struct Placed {
    QLayoutItem* item;
    int row, column, rowSpan, columnSpan;
  };
  std::vector<Placed> placed;
  while (grid.count() > 0) {
    Placed p{nullptr, 0, 0, 0, 0};
    grid.getItemPosition(0, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
    p.item = grid.takeAt(0);
    placed.push_back(p);
  }
  grid.addWidget(&widget, 0, 0, 1, std::max(grid.columnCount(), 1));
  for (const auto& p : placed) grid.addItem(p.item, p.row + 1, p.column, p.rowSpan, p.columnSpan);
}

QMessageBox::ButtonRole roleOf(std::size_t index, std::size_t count) {
  if (index == 0) return QMessageBox::AcceptRole;
  if (index + 1 == count) return QMessageBox::RejectRole;
  return QMessageBox::ActionRole;
}

}  // namespace

int runAlertBox(const Alert& alert, bool bringToFront) {
  QMessageBox box;
  box.setWindowTitle(QApplication::applicationName());
  box.setIcon(QMessageBox::NoIcon);
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(alert.messageText));
  box.setInformativeText(QString::fromStdString(alert.informativeText));
  // Texts are shown as written: an error description or a child's output is never markup.
  for (auto* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);

  std::vector<QAbstractButton*> buttons;
  if (alert.buttons.empty()) {
    buttons.push_back(box.addButton(QMessageBox::Ok));
  } else {
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
      buttons.push_back(
          box.addButton(QString::fromStdString(alert.buttons[i]), roleOf(i, alert.buttons.size())));
    }
  }
  box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
  box.setEscapeButton(buttons.back());
  if (bringToFront) bringToFrontWhenShown(box);
  box.exec();

  const int lastAnswer = alertFirstButtonReturn + static_cast<int>(buttons.size()) - 1;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (box.clickedButton() == buttons[i]) return alertFirstButtonReturn + static_cast<int>(i);
  }
  return lastAnswer;  // the box ended without a click (the program is quitting)
}

OpenPanelResult runFolderDialog(const OpenPanel& panel, bool bringToFront) {
  QFileDialog dialog(nullptr, QString::fromStdString(panel.message), QDir::homePath());
  // Qt's own dialog on every desktop, so the message can be shown inside it.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (panel.canChooseDirectories) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, !panel.canChooseFiles);
  } else {
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  if (!panel.prompt.empty()) {
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(panel.prompt));
  }
  // Made after the dialog, so it goes first and leaves the dialog whole.
  std::unique_ptr<QLabel> message;
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (!panel.message.empty() && grid != nullptr) {
    message = std::make_unique<QLabel>(QString::fromStdString(panel.message));
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setAccessibleName(message->text());
    putOnTop(*grid, *message);
  }
  if (bringToFront) bringToFrontWhenShown(dialog);

  OpenPanelResult result;
  if (dialog.exec() != QDialog::Accepted) return result;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return result;
  result.response = modalResponseOK;
  result.url = std::filesystem::path(chosen.front().toStdString());
  return result;
}

}  // namespace vessaro::platform::qt
