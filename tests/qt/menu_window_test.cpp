#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/qt_desktop.h"
#include "qt_test_support.h"
#include "support/status_menu_model.h"

namespace vessaro::platform::qt {
namespace {

using testing::DelegateStub;
using testing::processEventsUntil;

// The status menu as the launch sequence builds it, in small, with its check box entry.
struct StatusMenu : testing::StatusMenuModel {
  StatusMenu() : StatusMenuModel({"Import From Earlier Version\u2026"}, Login::with) {}
};

// The window's controls in their order on screen.
std::vector<QWidget*> controls(QWidget& window) {
  // Separators count as controls here, so the indexes used in the tests shift when an entry or a
  // line is added to the menu.
  std::vector<QWidget*> found;
  // The cast to a reference throws std::bad_cast when the window is no QMainWindow, which fails
  // the test instead of going on with a null pointer.
  QLayout* layout = dynamic_cast<QMainWindow&>(window).centralWidget()->layout();
  for (int i = 0; i < layout->count(); ++i) {
    // Layout items without a widget, such as spacers, give null and are left out.
    if (QWidget* widget = layout->itemAt(i)->widget()) found.push_back(widget);
  }
  return found;
}

// Gives the name a screen reader would get, or a null string when the object has no accessible
// interface.
QString accessibleName(QObject* object) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
  return face == nullptr ? QString() : face->text(QAccessible::Name);
}

// The key goes to the window itself, not to the focused child, so what is tested is the window's
// own handling of Return and Escape. sendEvent delivers it before returning.
void press(QWidget& window, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(&window, &down);
}

TEST(QtMenuWindow, ShowsTheMenusEntriesInOrderAsLabelButtonsAndACheckBoxThatFollowTheItems) {
  QtDesktop desktop("vessaro");
  StatusMenu model;
  desktop.showMenuWindow("Vessaro", model.menu);
  QWidget* window = desktop.menuWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Vessaro");
  EXPECT_EQ(accessibleName(window), "Vessaro");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(window)->role(), QAccessible::Window);
  EXPECT_EQ(model.menuOpenings, 1) << "the items are brought up to date as the window shows";

  const auto shown = controls(*window);
  // From top to bottom: 0 the state label, 1 a line, 2 open, 3 import, 4 a line, 5 the login check
  // box, 6 quit.
  ASSERT_EQ(shown.size(), 7u);
  auto* state = qobject_cast<QLabel*>(shown[0]);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->text().toStdString(), "Starting\u2026");
  EXPECT_EQ(accessibleName(state).toStdString(), "Starting\u2026");
  EXPECT_EQ(qobject_cast<QFrame*>(shown[1])->frameShape(), QFrame::HLine);
  const std::vector<std::pair<int, std::string>> buttons = {
      {2, "Open Show Control"},
      {3, "Import From Earlier Version\u2026"},
      {5, "Start at Login"},
      {6, "Quit Vessaro"},
  };
  for (const auto& [index, title] : buttons) {
    SCOPED_TRACE(title);
    auto* button = qobject_cast<QAbstractButton*>(shown[index]);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), title);
    EXPECT_EQ(accessibleName(button).toStdString(), title);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->role(),
              index == 5 ? QAccessible::CheckBox : QAccessible::Button);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_NE(button->focusPolicy() & Qt::TabFocus, 0) << "reached with Tab";
  }
  EXPECT_NE(qobject_cast<QCheckBox*>(shown[5]), nullptr);
  EXPECT_EQ(qobject_cast<QFrame*>(shown[4])->frameShape(), QFrame::HLine);

  // Live: the state line, a title and the enabled state follow the items.
  model.state->setTitle("Vessaro \u00B7 Running");
  EXPECT_EQ(state->text().toStdString(), "Vessaro \u00B7 Running");
  EXPECT_EQ(accessibleName(state).toStdString(), "Vessaro \u00B7 Running");
  model.open->setEnabled(false);
  EXPECT_FALSE(shown[2]->isEnabled());
  model.open->setEnabled(true);
  EXPECT_TRUE(shown[2]->isEnabled());
  model.open->setTitle("Open Show Control & More");
  // Qt reads a single & in a button's text as the mark of a shortcut letter and && as a literal
  // one, so the title's one ampersand must arrive doubled.
  EXPECT_EQ(qobject_cast<QAbstractButton*>(shown[2])->text(), "Open Show Control && More")
      << "an ampersand shows as written";
}

TEST(QtMenuWindow, ButtonsActAsTheMenusEntriesDoAndTheCheckBoxShowsWhatTheHandlerLeft) {
  QtDesktop desktop("vessaro");
  DelegateStub delegate;
  // One reply is prepared for the quit button at the end, which is checked only by the question it
  // causes.
  delegate.gateAnswers = {TerminateReply::later};
  desktop.setDelegate(&delegate);
  StatusMenu model;
  desktop.showMenuWindow("Vessaro", model.menu);
  const auto shown = controls(*desktop.menuWindow());
  auto* open = qobject_cast<QAbstractButton*>(shown[2]);
  auto* login = qobject_cast<QCheckBox*>(shown[5]);
  auto* quit = qobject_cast<QAbstractButton*>(shown[6]);

  open->click();
  EXPECT_EQ(model.opened, 0) << "ran inside the click's own event handling";
  EXPECT_TRUE(processEventsUntil([&] { return model.opened == 1; }));

  EXPECT_FALSE(login->isChecked());
  login->click();
  ASSERT_TRUE(processEventsUntil([&] { return model.onDisk; }));
  EXPECT_TRUE(login->isChecked());
  // With refuse set, the click still unchecks the box at first, but onDisk stays true, so the box
  // has to return to checked.
  model.refuse = true;
  login->click();
  // A condition that never holds keeps the loop turning for the full 100 ms; there is no change to
  // wait for, so the result is ignored.
  processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(login->isChecked()) << "the mark Qt flipped by itself is put back";

  // Changed elsewhere: read again when the window comes to the front.
  model.onDisk = false;
  // No events are processed before the check, so showing the window again must reread the item's
  // state within the call.
  desktop.showMenuWindow("Vessaro", model.menu);
  EXPECT_FALSE(login->isChecked());

  // A screen reader's Toggle flips the box without a click: it acts all the same.
  model.refuse = false;
  QAccessible::queryAccessibleInterface(login)->actionInterface()->doAction(
      QAccessibleActionInterface::toggleAction());
  ASSERT_TRUE(processEventsUntil([&] { return model.onDisk; }));
  EXPECT_TRUE(login->isChecked());

  quit->click();
  EXPECT_TRUE(processEventsUntil([&] { return delegate.gateQuestions == 1; }));
  // The delegate is declared after the desktop and so destroyed before it; this takes the pointer
  // away while it is still valid.
  desktop.setDelegate(nullptr);
}

TEST(QtMenuWindow, KeysPressTheFocusedButtonAndClosingOnlyHidesTheWindow) {
  QtDesktop desktop("vessaro");
  StatusMenu model;
  desktop.showMenuWindow("Vessaro", model.menu);
  QWidget* window = desktop.menuWindow();
  const auto shown = controls(*window);

  shown[2]->setFocus();
  // focusWidget() is the window's own record of its focused child and does not depend on the
  // window being active on the display.
  ASSERT_EQ(window->focusWidget(), shown[2]);
  press(*window, Qt::Key_Return);
  EXPECT_TRUE(processEventsUntil([&] { return model.opened == 1; }));
  model.open->setEnabled(false);
  press(*window, Qt::Key_Return);
  // Gives a wrongly queued action time to run; without the wait the count would still be 1 even if
  // the disabled button had acted.
  processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(model.opened, 1) << "a disabled button does not act";

  press(*window, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(desktop.menuWindow(), window);
  desktop.showMenuWindow("Vessaro", model.menu);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(desktop.menuWindow(), window) << "closed, not destroyed";
  // The title changes while the window is hidden, and the label must be up to date when it shows
  // again.
  model.state->setTitle("Vessaro \u00B7 Stopped");
  desktop.showMenuWindow("Vessaro", model.menu);
  EXPECT_EQ(desktop.menuWindow(), window);
  // The controls are fetched again, so the test does not depend on the old widgets surviving a new
  // showing.
  EXPECT_EQ(qobject_cast<QLabel*>(controls(*window)[0])->text().toStdString(),
            "Vessaro \u00B7 Stopped");

  desktop.hideMenuWindow();
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace vessaro::platform::qt
