/*
 * Plays the user in front of QtDesktop's alerts and folder panels and checks what each dialog
 * shows and answers. A test shows a dialog, picks it up as the active modal widget, copies what it
 * displays, then presses a button, sends Escape or closes it. The answer arrives through a
 * callback that runs later from the event loop, so the tests process events until a captured local
 * has been filled. Those locals are captured by reference and have to outlive the wait. The final
 * test destroys the desktop early and checks that its callbacks stay silent.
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
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/qt_desktop.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"

namespace vessaro::platform::qt {
namespace {

using testing::processEventsUntil;

// Qt marks a button's shortcut letter with an ampersand inside its text, so "&Cancel" becomes
// "Cancel" here. The parameter is a copy, so the widget's own text stays as it was.
QString plain(QString text) {
  return text.remove(QLatin1Char('&'));
}

// The title is compared after the shortcut marks are removed, so callers pass it without them.
// Hidden buttons are passed over, and the result is null when nothing visible matches.
QAbstractButton* buttonTitled(QWidget& dialog, const QString& title) {
  for (auto* button : dialog.findChildren<QAbstractButton*>()) {
    if (plain(button->text()) == title && button->isVisible()) return button;
  }
  return nullptr;
}

// The dialog that shows now, modal, if any.
QWidget* openModal() {
  QWidget* dialog = QApplication::activeModalWidget();
  return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
}

// Shows the alert, lets `answer` close the box that the call left open, and waits for the
// answer that comes back on the main queue.
int showAlertAnswering(QtDesktop& desktop, const Alert& alert,
                       const std::function<void(QMessageBox&)>& answer) {
  // Stays empty until the callback runs, which keeps "no answer yet" apart from whatever number
  // the answer may be.
  std::optional<int> told;
  desktop.showAlert(alert, false, [&](int given) { told = given; });
  auto* box = qobject_cast<QMessageBox*>(openModal());
  EXPECT_NE(box, nullptr);
  // ASSERT_NE can't be used in a function that returns a value, so the check above records the
  // failure and this return keeps the null box from being used.
  if (box == nullptr) return -1;
  answer(*box);
  EXPECT_TRUE(processEventsUntil([&] { return told.has_value(); }));
  // If the wait gave up, -1 stands in for the missing answer and the failed expectation above is
  // already recorded.
  return told.value_or(-1);
}

// Copies taken while the box is open, so the checks made after the answer don't have to touch the
// box again.
struct SeenAlert {
  QString text;
  QString informativeText;
  std::vector<QString> buttons;
};

// Runs the alert and answers it with `press` (a button's title, or "Escape" / "close").
int runAlertAnswering(QtDesktop& desktop, const Alert& alert, const QString& press,
                      SeenAlert& seen) {
  return showAlertAnswering(desktop, alert, [&](QMessageBox& box) {
    seen.text = box.text();
    seen.informativeText = box.informativeText();
    for (auto* button : box.buttons()) seen.buttons.push_back(plain(button->text()));
    if (press == "Escape") {
      // The key press goes straight to the box and is handled before sendEvent returns, so the
      // test doesn't depend on the window system giving the window keyboard focus.
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(&box, &escape);
    } else if (press == "close") {
      box.close();
    } else {
      QAbstractButton* button = buttonTitled(box, press);
      // A failed ASSERT leaves just this lambda. The caller still waits for an answer afterwards,
      // so a mistyped title also shows up as a failed wait.
      ASSERT_NE(button, nullptr) << press.toStdString();
      button->click();
    }
  });
}

// One row of a table: the titles passed to the alert, how it is answered, and the code expected
// back. An empty list of titles is allowed and stands for the alert that gets a plain OK.
struct AlertCase {
  std::vector<std::string> buttons;
  QString press;
  int expected;
};

// Escape and the window's close button must give the same code as the last title. With "Open
// Accessibility Settings" and "Later" that is the second code; with "Restart Now" alone, or with
// no titles, it is the first.
TEST(QtAlert, AnswersByTheOrderButtonsWereAddedAndEscapeActsAsTheLast) {
  const std::vector<std::string> two = {"Open Accessibility Settings", "Later"};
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
      // Looks for each title without regard to position, since a button box may lay its buttons
      // out in another order than they were added. Together with the equal counts above, this
      // rules out extra buttons.
      for (const auto& title : c.buttons) {
        EXPECT_NE(
            std::find(seen.buttons.begin(), seen.buttons.end(), QString::fromStdString(title)),
            seen.buttons.end());
      }
    }
  }
}

// Both texts carry markup such as <b> and a link. They have to come back character for character
// and sit in labels set to plain text, otherwise Qt could render the tags instead of showing them.
TEST(QtAlert, ShowsTheExactTextsAsPlainText) {
  QtDesktop desktop("vessaro");
  const std::string informative =
      "macOS sees each new version.\n\n1. Click \u2212 to remove it.\n2. System Settings \u2192 "
      "Privacy & Security\n<b>Error:</b> <a href=\"x\">spawn failed</a>";
  SeenAlert seen;
  std::vector<Qt::TextFormat> formats;
  showAlertAnswering(desktop, Alert{"Vessaro \u00B7 <i>Stopped</i>", informative, {}},
                     [&](QMessageBox& box) {
                       seen.text = box.text();
                       seen.informativeText = box.informativeText();
                       for (auto* label : box.findChildren<QLabel*>()) {
                         // A label without text, such as one that holds just an icon, says nothing
                         // about how text is shown and would upset the exact comparison below.
                         if (!label->text().isEmpty()) formats.push_back(label->textFormat());
                       }
                       // Closes the box without pressing a button. The answer is ignored here, but
                       // showAlertAnswering still waits for one to arrive.
                       box.accept();
                     });
  EXPECT_EQ(seen.text.toStdString(), "Vessaro \u00B7 <i>Stopped</i>");
  EXPECT_EQ(seen.informativeText.toStdString(), informative);
  // Exactly two labels may carry text, the main one and the informative one. A third, or one left
  // on automatic format detection, fails this comparison.
  EXPECT_EQ(formats, (std::vector<Qt::TextFormat>{Qt::PlainText, Qt::PlainText}));
}

// What the panel showed before it was answered. The flags and the mode start at values other than
// those the tests expect, so a panel that wasn't read can't pass by accident.
struct SeenPanel {
  QString title;
  QString message;
  bool messageVisible = false;
  bool directoriesOnly = false;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  QString acceptLabel;
};

// Answers the folder panel: `choose` is typed into the name field and accepted, or, when
// empty, the panel is cancelled.
void answerPanel(QWidget& widget, const std::filesystem::path& startIn, const QString& choose,
                 SeenPanel& seen) {
  // The cast is to a reference, so a modal widget of another kind throws std::bad_cast here
  // instead of giving a null pointer to check.
  auto& dialog = dynamic_cast<QFileDialog&>(widget);
  seen.title = dialog.windowTitle();
  // The message label is found by its object name. Without it the message stays empty, and the
  // caller's comparison reports that.
  if (auto* label = dialog.findChild<QLabel*>("message")) {
    seen.message = label->text();
    seen.messageVisible = label->isVisible();
  }
  seen.directoriesOnly = dialog.testOption(QFileDialog::ShowDirsOnly);
  seen.mode = dialog.fileMode();
  seen.acceptLabel = dialog.labelText(QFileDialog::Accept);
  // This box and the name field further down are child widgets of Qt's own file dialog. A native
  // platform dialog would offer neither, and the ASSERT would stop the answer here.
  auto* box = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr);
  if (choose.isEmpty()) {
    box->button(QDialogButtonBox::Cancel)->click();
    return;
  }
  // The name typed below is relative, so the directory has to be set first: "Earlier Vessaro" then
  // means that folder inside startIn.
  dialog.setDirectory(QString::fromStdString(startIn.string()));
  auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  name->setText(choose);
  QAbstractButton* accept = buttonTitled(dialog, plain(seen.acceptLabel));
  ASSERT_NE(accept, nullptr);
  // Clicking a disabled button does nothing, so without this check a rejected name would surface
  // later as an unexplained timeout.
  ASSERT_TRUE(accept->isEnabled());
  accept->click();
}

// The panel's counterpart of showAlertAnswering. A panel that didn't open or didn't answer gives a
// default result along with a recorded failure.
OpenPanelResult runPanelChoosing(QtDesktop& desktop, const OpenPanel& panel,
                                 const std::filesystem::path& startIn, const QString& choose,
                                 SeenPanel& seen) {
  std::optional<OpenPanelResult> told;
  desktop.showOpenPanel(panel, false, [&](OpenPanelResult given) { told = std::move(given); });
  QWidget* dialog = openModal();
  EXPECT_NE(dialog, nullptr);
  if (dialog == nullptr) return {};
  answerPanel(*dialog, startIn, choose, seen);
  EXPECT_TRUE(processEventsUntil([&] { return told.has_value(); }));
  return told.value_or(OpenPanelResult{});
}

TEST(QtFolderPanel, ShowsTheMessageAndPromptAndAnswersTheChosenFolder) {
  testing::TempDir temp;
  // The panel is expected in Directory mode, which takes an existing folder, so the folder has to
  // be there before its name is typed.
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
  // Both sides are made canonical, so a symbolic link in the temporary path or a different
  // spelling of the same folder doesn't fail the test.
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

// Counts the answers, so that a second one shows up, and records whether the latest came on the
// thread the application object lives in.
struct Told {
  int count = 0;
  bool onMainThread = false;
  void note() {
    ++count;
    onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
  }
};

// Follows one alert through its stages: no answer when the call returns, none inside the click,
// one after events are processed, and still one after a further round. The dialog must also be
// gone before the next case begins.
TEST(QtShownAlert, ReturnsAtOnceAndAnswersFromTheMainQueueOnceClosed) {
  const std::vector<std::string> two = {"Quit Anyway", "Cancel"};
  const std::vector<AlertCase> cases = {
      {two, "Quit Anyway", alertFirstButtonReturn},
      {two, "Cancel", alertSecondButtonReturn},
      {two, "Escape", alertSecondButtonReturn},
      {{}, "OK", alertFirstButtonReturn},
  };
  QtDesktop desktop("vessaro");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press.toStdString());
    Told told;
    int answer = -1;
    desktop.showAlert(Alert{"Vessaro is still live", "Put it on Standby.", c.buttons}, true,
                      [&](int given) {
                        told.note();
                        answer = given;
                      });
    auto* box = qobject_cast<QMessageBox*>(openModal());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->text(), "Vessaro is still live");
    EXPECT_EQ(told.count, 0);

    if (c.press == "Escape") {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(box, &escape);
    } else {
      QAbstractButton* button = buttonTitled(*box, c.press);
      ASSERT_NE(button, nullptr);
      button->click();
    }
    EXPECT_EQ(told.count, 0);  // not inside the click
    ASSERT_TRUE(processEventsUntil([&] { return told.count > 0; }));
    EXPECT_EQ(answer, c.expected);
    EXPECT_TRUE(told.onMainThread);
    // Gives a mistaken second answer the chance to arrive before the count is checked again.
    QApplication::processEvents();
    EXPECT_EQ(told.count, 1);
    EXPECT_EQ(openModal(), nullptr);
  }
}

TEST(QtShownFolderPanel, AnswersTheChoiceOrACancelFromTheMainQueue) {
  testing::TempDir temp;
  std::filesystem::create_directories(temp.path() / "Earlier Vessaro");
  QtDesktop desktop("vessaro");
  for (const QString& choose : {QString("Earlier Vessaro"), QString()}) {
    SCOPED_TRACE(choose.isEmpty() ? "cancelled" : "chosen");
    Told told;
    // A cancelled panel also has no URL, so -1 in the response is what tells an untouched result
    // from one that the callback stored.
    OpenPanelResult result{-1, std::nullopt};
    desktop.showOpenPanel(OpenPanel{"Choose the folder", "Import", true, false}, false,
                          [&](OpenPanelResult given) {
                            told.note();
                            result = std::move(given);
                          });
    QWidget* dialog = openModal();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    SeenPanel seen;
    answerPanel(*dialog, temp.path(), choose, seen);
    EXPECT_EQ(seen.message, "Choose the folder");
    EXPECT_EQ(told.count, 0);
    ASSERT_TRUE(processEventsUntil([&] { return told.count > 0; }));
    EXPECT_TRUE(told.onMainThread);
    if (choose.isEmpty()) {
      EXPECT_EQ(result.response, modalResponseCancel);
      EXPECT_FALSE(result.url.has_value());
    } else {
      EXPECT_EQ(result.response, modalResponseOK);
      ASSERT_TRUE(result.url.has_value());
      EXPECT_EQ(std::filesystem::canonical(*result.url),
                std::filesystem::canonical(temp.path() / "Earlier Vessaro"));
    }
  }
}

// At a quit the desktop goes with a dialog open, or with an answer still queued: neither
// answer is told to a part that may be gone, and nothing crashes.
TEST(QtShownAlert, ADesktopThatGoesTellsNoAnswer) {
  // The first round destroys the desktop with its dialogs unanswered. The second closes the one on
  // top first and runs no events before the reset, so an answer given from the queue is still
  // waiting there.
  for (const bool answeredFirst : {false, true}) {
    SCOPED_TRACE(answeredFirst ? "answer queued" : "dialog open");
    // Declared before the desktop, so the callbacks' reference to it stays valid even if one of
    // them runs during destruction.
    int told = 0;
    auto desktop = std::make_unique<QtDesktop>("vessaro");
    desktop->showAlert(Alert{"Vessaro is still live", "", {"Quit Anyway", "Cancel"}}, false,
                       [&](int) { ++told; });
    desktop->showOpenPanel(OpenPanel{"Choose the folder", "Import", true, false}, false,
                           [&](OpenPanelResult) { ++told; });
    if (answeredFirst) {
      auto* panel = openModal();
      ASSERT_NE(panel, nullptr);
      panel->close();
    }
    desktop.reset();
    EXPECT_EQ(openModal(), nullptr);
    QApplication::processEvents();
    // A second round also runs whatever the first one posted, so a late answer can't slip past the
    // check.
    QApplication::processEvents();
    EXPECT_EQ(told, 0);
  }
}

}  // namespace
}  // namespace vessaro::platform::qt
