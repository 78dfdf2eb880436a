/*
 * Runs the desktop's alerts and folder panels for real and answers them the way a person would.
 * runModal returns only once the dialog has been answered, so each test first leaves a callback
 * with answerNextModal; that callback receives the open dialog, copies what it shows into a
 * SeenAlert or SeenPanel, and then presses a button, sends a key, closes it or types a name. The
 * return value and the copied texts are checked after runModal has come back, when the dialog is
 * no longer needed.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <string>
#include <vector>

#include "platform/qt/qt_desktop.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"

namespace vessaro::platform::qt {
namespace {

using testing::answerNextModal;
using testing::processEventsUntil;

// Removes every ampersand, since Qt or a platform theme may put shortcut marks into button texts.
// The text is taken by value because remove() changes it in place.
QString plain(QString text) {
  return text.remove(QLatin1Char('&'));
}

// Gives the first visible button with this title, or null. Hidden ones are passed over, as a
// person could not press them.
QAbstractButton* buttonTitled(QWidget& dialog, const QString& title) {
  for (auto* button : dialog.findChildren<QAbstractButton*>()) {
    if (plain(button->text()) == title && button->isVisible()) return button;
  }
  return nullptr;
}

struct SeenAlert {
  QString text;
  QString informativeText;
  std::vector<QString> buttons;
};

// Runs the alert and answers it with `press` (a button's title, or "Escape" / "close").
int runAlertAnswering(QtDesktop& desktop, const Alert& alert, const QString& press,
                      SeenAlert& seen) {
  // Has to come before runModal, which does not return until the dialog has been answered.
  answerNextModal([&](QWidget& dialog) {
    auto& box = dynamic_cast<QMessageBox&>(dialog);
    seen.text = box.text();
    seen.informativeText = box.informativeText();
    for (auto* button : box.buttons()) seen.buttons.push_back(plain(button->text()));
    if (press == "Escape") {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(&box, &escape);
    } else if (press == "close") {
      box.close();
    } else {
      QAbstractButton* button = buttonTitled(box, press);
      // A failed ASSERT leaves only this callback, not the function or the test around it.
      ASSERT_NE(button, nullptr) << press.toStdString();
      button->click();
    }
  });
  return desktop.runModal(alert);
}

struct AlertCase {
  // May be empty, in which case the alert is expected to show a single OK button.
  std::vector<std::string> buttons;
  QString press;
  int expected;
};

TEST(QtAlert, AnswersByTheOrderButtonsWereAddedAndEscapeActsAsTheLast) {
  const std::vector<std::string> two = {"Open Accessibility Settings", "Later"};
  // Escape and closing count as the last button: with two buttons that is the second, with one it
  // is the first, and with none it is the OK that stands in, which answers as the first.
  const std::vector<AlertCase> cases = {
      {two, "Open Accessibility Settings", alertFirstButtonReturn},
      {two, "Later", alertSecondButtonReturn},
      {two, "Escape", alertSecondButtonReturn},
      {two, "close", alertSecondButtonReturn},
      {{"Restart Now"}, "Restart Now", alertFirstButtonReturn},
      {{"Restart Now"}, "Escape", alertFirstButtonReturn},
      {{}, "OK", alertFirstButtonReturn},
      {{}, "Escape", alertFirstButtonReturn},
  };
  QtDesktop desktop("vessaro");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press.toStdString() + " of " + std::to_string(c.buttons.size()) + " buttons");
    SeenAlert seen;
    const int answer = runAlertAnswering(
        desktop, Alert{"Vessaro is still live", "Put it on Standby.", c.buttons}, c.press, seen);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(seen.text, "Vessaro is still live");
    EXPECT_EQ(seen.informativeText, "Put it on Standby.");
    if (c.buttons.empty()) {
      EXPECT_EQ(seen.buttons, std::vector<QString>{"OK"});
    } else {
      ASSERT_EQ(seen.buttons.size(), c.buttons.size());
      // Only the presence of each title is checked, not its place, and the size check before it
      // rules out extra buttons.
      for (const auto& title : c.buttons) {
        EXPECT_NE(
            std::find(seen.buttons.begin(), seen.buttons.end(), QString::fromStdString(title)),
            seen.buttons.end());
      }
    }
  }
}

TEST(QtAlert, ShowsTheExactTextsAsPlainText) {
  QtDesktop desktop("vessaro");
  // Line breaks, an ampersand, non-ASCII characters and markup in one text: read as rich text, the
  // tags would vanish and the link would become live.
  const std::string informative =
      "macOS sees each new version.\n\n1. Click \u2212 to remove it.\n2. System Settings \u2192 "
      "Privacy & Security\n<b>Error:</b> <a href=\"x\">spawn failed</a>";
  SeenAlert seen;
  std::vector<Qt::TextFormat> formats;
  answerNextModal([&](QWidget& dialog) {
    auto& box = dynamic_cast<QMessageBox&>(dialog);
    seen.text = box.text();
    seen.informativeText = box.informativeText();
    for (auto* label : box.findChildren<QLabel*>()) {
      // Labels without text, such as one that holds only an icon, are skipped. That leaves two,
      // the main and the informative text, and both must be plain.
      if (!label->text().isEmpty()) formats.push_back(label->textFormat());
    }
    // Closes the box without pressing a button; the answer does not matter in this test.
    box.accept();
  });
  desktop.runModal(Alert{"Vessaro \u00B7 <i>Stopped</i>", informative, {}});
  EXPECT_EQ(seen.text.toStdString(), "Vessaro \u00B7 <i>Stopped</i>");
  EXPECT_EQ(seen.informativeText.toStdString(), informative);
  EXPECT_EQ(formats, (std::vector<Qt::TextFormat>{Qt::PlainText, Qt::PlainText}));
}

// The defaults differ from what the panel test expects, so a value that was never filled in makes
// it fail.
struct SeenPanel {
  QString title;
  QString message;
  bool messageVisible = false;
  bool directoriesOnly = false;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  QString acceptLabel;
};

// Runs the folder panel; `choose` is typed into the name field and accepted, or, when empty,
// the panel is cancelled.
OpenPanelResult runPanelChoosing(QtDesktop& desktop, const OpenPanel& panel,
                                 const std::filesystem::path& startIn, const QString& choose,
                                 SeenPanel& seen) {
  answerNextModal([&](QWidget& widget) {
    auto& dialog = dynamic_cast<QFileDialog&>(widget);
    seen.title = dialog.windowTitle();
    // Looked up by object name, because the dialog has other labels of its own. If it is missing,
    // message stays empty and messageVisible false.
    if (auto* label = dialog.findChild<QLabel*>("message")) {
      seen.message = label->text();
      seen.messageVisible = label->isVisible();
    }
    seen.directoriesOnly = dialog.testOption(QFileDialog::ShowDirsOnly);
    seen.mode = dialog.fileMode();
    seen.acceptLabel = dialog.labelText(QFileDialog::Accept);
    auto* box = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    // Cancelling comes before the directory is set, so startIn has no effect on this path.
    if (choose.isEmpty()) {
      box->button(QDialogButtonBox::Cancel)->click();
      return;
    }
    // The name typed below is relative, so the dialog has to stand in startIn for it to be found.
    dialog.setDirectory(QString::fromStdString(startIn.string()));
    // This is the object name inside Qt's own file dialog; a native platform dialog would have no
    // such child.
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(choose);
    QAbstractButton* accept = buttonTitled(dialog, plain(seen.acceptLabel));
    ASSERT_NE(accept, nullptr);
    // click() does nothing on a disabled button, so without this check the panel would simply stay
    // open.
    ASSERT_TRUE(accept->isEnabled());
    accept->click();
  });
  return desktop.runModal(panel);
}

TEST(QtFolderPanel, ShowsTheMessageAndPromptAndAnswersTheChosenFolder) {
  testing::TempDir temp;
  std::filesystem::create_directories(temp.path() / "Earlier Vessaro");
  QtDesktop desktop("vessaro");
  const OpenPanel panel{"Choose the folder of the earlier Vessaro installation", "Import", true,
                        false};
  SeenPanel seen;
  const auto result = runPanelChoosing(desktop, panel, temp.path(), "Earlier Vessaro", seen);

  EXPECT_EQ(seen.message, "Choose the folder of the earlier Vessaro installation");
  EXPECT_TRUE(seen.messageVisible);
  EXPECT_EQ(seen.title, "Choose the folder of the earlier Vessaro installation");
  EXPECT_EQ(seen.mode, QFileDialog::Directory);
  EXPECT_TRUE(seen.directoriesOnly);
  EXPECT_EQ(seen.acceptLabel, "Import");
  EXPECT_EQ(result.response, modalResponseOK);
  ASSERT_TRUE(result.url.has_value());
  // Both sides are made canonical, so a temporary directory reached through a symbolic link still
  // compares equal. canonical() throws if the folder does not exist.
  EXPECT_EQ(std::filesystem::canonical(*result.url),
            std::filesystem::canonical(temp.path() / "Earlier Vessaro"));
}

TEST(QtFolderPanel, CancelAnswersZeroWithoutAFolder) {
  testing::TempDir temp;
  QtDesktop desktop("vessaro");
  SeenPanel seen;
  const auto result = runPanelChoosing(desktop, OpenPanel{"Choose a folder", "Import", true, false},
                                       temp.path(), "", seen);
  EXPECT_EQ(result.response, modalResponseCancel);
  EXPECT_FALSE(result.url.has_value());
}

}  // namespace
}  // namespace vessaro::platform::qt
