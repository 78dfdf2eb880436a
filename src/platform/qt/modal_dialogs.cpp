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
#include <utility>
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

// The message box of an alert, with its buttons in the order added.
class AlertBox {
 public:
  explicit AlertBox(const Alert& alert) {
    box_.setWindowTitle(QApplication::applicationName());
    box_.setIcon(QMessageBox::NoIcon);
    box_.setTextFormat(Qt::PlainText);
    box_.setText(QString::fromStdString(alert.messageText));
    box_.setInformativeText(QString::fromStdString(alert.informativeText));
    // Texts are shown as written: an error description or a child's output is never markup.
    for (auto* label : box_.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);

    if (alert.buttons.empty()) {
      buttons_.push_back(box_.addButton(QMessageBox::Ok));
    } else {
      for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        buttons_.push_back(box_.addButton(QString::fromStdString(alert.buttons[i]),
                                          roleOf(i, alert.buttons.size())));
      }
    }
    box_.setDefaultButton(qobject_cast<QPushButton*>(buttons_.front()));
    box_.setEscapeButton(buttons_.back());
  }

  QDialog& widget() { return box_; }

  int answerFor(int /*code*/) const {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      if (box_.clickedButton() == buttons_[i]) return alertFirstButtonReturn + static_cast<int>(i);
    }
    // The box ended without a click (the program is quitting).
    return alertFirstButtonReturn + static_cast<int>(buttons_.size()) - 1;
  }

 private:
  QMessageBox box_;
  std::vector<QAbstractButton*> buttons_;
};

// The folder dialog of an open panel, with the panel's message inside it.
class FolderDialog {
 public:
  explicit FolderDialog(const OpenPanel& panel)
      : dialog_(nullptr, QString::fromStdString(panel.message), QDir::homePath()) {
    // Qt's own dialog on every desktop, so the message can be shown inside it.
    dialog_.setOption(QFileDialog::DontUseNativeDialog);
    if (panel.canChooseDirectories) {
      dialog_.setFileMode(QFileDialog::Directory);
      dialog_.setOption(QFileDialog::ShowDirsOnly, !panel.canChooseFiles);
    } else {
      dialog_.setFileMode(QFileDialog::ExistingFile);
    }
    if (!panel.prompt.empty()) {
      dialog_.setLabelText(QFileDialog::Accept, QString::fromStdString(panel.prompt));
    }
    auto* grid = qobject_cast<QGridLayout*>(dialog_.layout());
    if (!panel.message.empty() && grid != nullptr) {
      message_ = std::make_unique<QLabel>(QString::fromStdString(panel.message));
      message_->setObjectName(QStringLiteral("message"));
      message_->setTextFormat(Qt::PlainText);
      message_->setWordWrap(true);
      message_->setAccessibleName(message_->text());
      putOnTop(*grid, *message_);
    }
  }

  QDialog& widget() { return dialog_; }

  OpenPanelResult answerFor(int code) const {
    OpenPanelResult result;
    if (code != QDialog::Accepted) return result;
    const QStringList chosen = dialog_.selectedFiles();
    if (chosen.isEmpty()) return result;
    result.response = modalResponseOK;
    result.url = std::filesystem::path(chosen.front().toStdString());
    return result;
  }

 private:
  QFileDialog dialog_;
  // Made after the dialog, so it goes first and leaves the dialog whole.
  std::unique_ptr<QLabel> message_;
};

// Owns the dialog it shows; its answer is told once, when the dialog finishes, and never
// while the dialog goes with this.
template <class Dialog>
class Shown : public ShownDialog {
 public:
  using Answer = decltype(std::declval<const Dialog&>().answerFor(0));

  template <class Input>
  Shown(const Input& input, bool bringToFront, std::function<void(Answer)> closed)
      : dialog_(input) {
    QDialog& window = dialog_.widget();
    finished_ = QObject::connect(&window, &QDialog::finished, &window,
                                 [this, closed = std::move(closed)](int code) {
                                   QObject::disconnect(finished_);
                                   closed(dialog_.answerFor(code));
                                 });
    // Modal for the whole program: the person answers it before anything else of ours. open()
    // would make it window-modal, which blocks nothing for a dialog without a parent.
    window.setWindowModality(Qt::ApplicationModal);
    if (bringToFront) bringToFrontWhenShown(window);
    window.show();
  }
  ~Shown() override { QObject::disconnect(finished_); }
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;

 private:
  Dialog dialog_;
  QMetaObject::Connection finished_;
};

}  // namespace

std::unique_ptr<ShownDialog> showAlertBox(const Alert& alert, bool bringToFront,
                                          std::function<void(int answer)> closed) {
  return std::make_unique<Shown<AlertBox>>(alert, bringToFront, std::move(closed));
}

std::unique_ptr<ShownDialog> showFolderDialog(const OpenPanel& panel, bool bringToFront,
                                              std::function<void(OpenPanelResult)> closed) {
  return std::make_unique<Shown<FolderDialog>>(panel, bringToFront, std::move(closed));
}

}  // namespace vessaro::platform::qt
