/*
 * Drives the Qt tray icon, its menu and the application menu without a mouse or a real panel. A
 * test makes a QtDesktop, usually with a probe that says which tray host is present, creates a
 * status item from it, hands over a menu model or an image, and then reads back the QAction,
 * QSystemTrayIcon or picture that results. Clicks, menu openings and host changes are played by
 * triggering actions, emitting Qt's signals or calling the item directly. Handlers may run later
 * from the event loop, so tests wait for an effect with processEventsUntil. Palette and icon theme
 * belong to the whole process, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPalette>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/qt/icon_rendering.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/status_item.h"
#include "qt_test_support.h"
#include "support/status_menu_model.h"
#include "support/temp_dir.h"

namespace vessaro::platform::qt {
namespace {

using testing::DelegateStub;
using testing::processEventsUntil;

// The status menu as the launch sequence builds it, in small.
struct StatusMenu : testing::StatusMenuModel {
  // One extra entry and no login entry. The tests below count on the six actions this gives: state
  // line, separator, open, permission check, separator, quit.
  StatusMenu() : StatusMenuModel({"Check Key Press Permission\u2026"}, Login::without) {}
};

// The first action whose text is exactly the title, or nullptr. The action stays the menu's own,
// so the pointer is good only as long as the menu keeps that action.
QAction* actionTitled(QMenu& menu, const QString& title) {
  for (QAction* action : menu.actions()) {
    if (action->text() == title) return action;
  }
  return nullptr;
}

// Gives the tests the Qt side of an item: its tray icon, QMenu and host. The cast is to a
// reference, so an item of another type throws std::bad_cast instead of yielding a null to check.
QtStatusItem& asQt(StatusItem& item) {
  return dynamic_cast<QtStatusItem&>(item);
}

// A desktop whose tray host is whatever `host` says at the moment.
QtDesktop::Options withTrayHost(const TrayHost& host) {
  // The probe keeps a reference, not a copy, so a test can change its variable later and the probe
  // reports the new value. The variable must therefore outlive the desktop, and a temporary must
  // not be passed.
  QtDesktop::Options options;
  options.trayHostProbe = [&host] { return host; };
  return options;
}

// A named constant, because the probe refers to its argument: this one lives for the whole run,
// where a bare enumerator would be gone after the call.
const TrayHost xembedHost = TrayHost::xembed;

// The most a picture's colour differs in lightness (0-255) from a panel of the given colour,
// with the picture laid over the panel.
int contrastOn(const QImage& picture, const QColor& panel) {
  // Stays 0 for an empty or wholly transparent picture. One strong pixel is enough to raise it, so
  // this measures whether something stands out, not how much of the picture does.
  int most = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      const double a = c.alphaF();
      // Ordinary alpha blending on grey values. On a panel of grey 237, an opaque black pixel
      // gives 0 and so a difference of 237; at alpha 0.5 it gives 118.5, cut to 118; a clear pixel
      // gives the panel itself, so 0.
      const double lightness = a * qGray(c.rgb()) + (1 - a) * qGray(panel.rgb());
      most = std::max(most, static_cast<int>(std::abs(lightness - qGray(panel.rgb()))));
    }
  }
  return most;
}

Image menuBarIcon() {
  Image image;
  image.kind = Image::Kind::resource;
  image.name = "MenuBarIcon";
  // Read from the source tree by full path, since looking the picture up by name finds nothing in
  // this test program, as the last test shows.
  image.file = std::filesystem::path(VESSARO_SOURCE_DIR) / "resources" / "MenuBarIcon.svg";
  image.isTemplate = true;
  // The same 18 by 18 at which the tests ask for pixmaps, so the pixel positions they check are
  // positions in the picture.
  image.width = 18;
  image.height = 18;
  image.accessibilityDescription = "Vessaro";
  return image;
}

TEST(QtStatusMenu, ACheckableEntryShowsTheMarkItsHandlerLeavesAndIsReadBeforeOpening) {
  QtDesktop desktop("vessaro", withTrayHost(xembedHost));
  testing::StatusMenuModel model({}, testing::StatusMenuModel::Login::with);
  auto item = desktop.createStatusItem();
  item->setMenu(model.menu);
  QAction* action = actionTitled(*asQt(*item).menu(), "Start at Login");
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->isCheckable());
  EXPECT_FALSE(action->isChecked());

  // Qt flips the mark of a checkable action on trigger, before the handler has had its say. The
  // test therefore waits for the model to change and only then looks at the mark.
  action->trigger();
  ASSERT_TRUE(processEventsUntil([&] { return model.onDisk; }));
  EXPECT_TRUE(action->isChecked());

  // A handler that cannot change it puts back the mark Qt flipped on its own.
  model.refuse = true;
  action->trigger();
  // The condition is never true, so this just runs the event loop for 100 ms. There is nothing to
  // wait for: onDisk is already true and must stay so, and a wait on it would return at once.
  processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(model.onDisk);
  EXPECT_TRUE(action->isChecked());

  // Changed elsewhere: the menu reads it as it opens.
  model.onDisk = false;
  // Emitting the signal by hand plays the opening without showing the menu. No events are
  // processed before the checks, so the state has to be read while the signal is being delivered.
  emit asQt(*item).menu()->aboutToShow();
  EXPECT_EQ(model.menuOpenings, 1);
  EXPECT_FALSE(action->isChecked());
}

TEST(QtStatusMenu, ShowsTitlesSeparatorsDisabledItemsAndShortcuts) {
  QtDesktop desktop("vessaro", withTrayHost(xembedHost));
  StatusMenu model;
  auto item = desktop.createStatusItem();
  item->setMenu(model.menu);
  QMenu& menu = *asQt(*item).menu();

  const auto actions = menu.actions();
  // Fatal on a mismatch, because the lines below index the list up to 5.
  ASSERT_EQ(actions.size(), 6);
  EXPECT_EQ(actions[0]->text().toStdString(), "Starting\u2026");
  EXPECT_FALSE(actions[0]->isEnabled());
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), "Open Show Control");
  EXPECT_TRUE(actions[2]->isEnabled());
  EXPECT_EQ(actions[2]->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(actions[3]->text().toStdString(), "Check Key Press Permission\u2026");
  EXPECT_TRUE(actions[3]->shortcut().isEmpty());
  EXPECT_TRUE(actions[4]->isSeparator());
  EXPECT_EQ(actions[5]->text(), "Quit Vessaro");
  EXPECT_EQ(actions[5]->shortcut(), QKeySequence("Ctrl+Q"));

  // The state line follows its item.
  model.state->setTitle("Vessaro \u00B7 Running");
  // The list was taken before the title changed, so this also shows that the existing action is
  // updated in place, and at once, rather than replaced by a new one.
  EXPECT_EQ(actions[0]->text().toStdString(), "Vessaro \u00B7 Running");
  EXPECT_FALSE(actions[0]->isEnabled());
  model.open->setEnabled(false);
  EXPECT_FALSE(actions[2]->isEnabled());
}

TEST(QtStatusMenu, ChoosingAnItemRunsItsHandlerOnceTheMenuHasClosed) {
  QtDesktop desktop("vessaro");
  StatusMenu model;
  auto item = desktop.createStatusItem();
  item->setMenu(model.menu);
  QAction* open = actionTitled(*asQt(*item).menu(), "Open Show Control");
  ASSERT_NE(open, nullptr);
  // trigger() returns before the handler has run: opened is still 0 here and becomes 1 only when
  // the event loop turns.
  open->trigger();
  EXPECT_EQ(model.opened, 0) << "ran inside the menu's own event handling";
  EXPECT_TRUE(processEventsUntil([&] { return model.opened == 1; }));
}

TEST(QtStatusMenu, QuitItemAsksTheQuitGateThroughTheApplication) {
  QtDesktop desktop("vessaro", withTrayHost(xembedHost));
  DelegateStub delegate;
  // One scripted answer. With an empty list the stub would reply now, and the quit would not be
  // held back while the test goes on.
  delegate.gateAnswers = {TerminateReply::later};
  desktop.setDelegate(&delegate);
  StatusMenu model;
  auto item = desktop.createStatusItem();
  item->setMenu(model.menu);
  actionTitled(*asQt(*item).menu(), "Quit Vessaro")->trigger();
  EXPECT_TRUE(processEventsUntil([&] { return delegate.gateQuestions == 1; }));
  // The delegate is declared after the desktop and so destroyed before it; the desktop must let go
  // of the pointer first.
  desktop.setDelegate(nullptr);
}

TEST(QtStatusMenu, ClicksOnTheIconOpenTheMenuAndADoubleClickLeavesItOpen) {
  QtDesktop desktop("vessaro", withTrayHost(xembedHost));
  StatusMenu model;
  auto item = desktop.createStatusItem();
  item->setMenu(model.menu);
  auto& qtItem = asQt(*item);
  ASSERT_NE(qtItem.trayIcon(), nullptr);
  EXPECT_EQ(qtItem.trayIcon()->contextMenu(), qtItem.menu());  // the right click
  // Emitting activated stands in for a click, which needs a real tray to arrive.
  emit qtItem.trayIcon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(processEventsUntil([&] { return qtItem.menu()->isVisible(); }));
  emit qtItem.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
  // Gives a menu that wrongly reacted to the double click the chance to close before the check.
  QApplication::processEvents();
  EXPECT_TRUE(qtItem.menu()->isVisible());
  qtItem.menu()->hide();
  // From a closed menu the double click alone has to open it, so it is not simply ignored.
  emit qtItem.trayIcon()->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(processEventsUntil([&] { return qtItem.menu()->isVisible(); }));
  qtItem.menu()->hide();
}

// The keys shown beside "Open Show Control" and "Quit Vessaro" choose them while the menu that
// the program draws itself is open; a disabled entry's key does nothing.
TEST(QtStatusMenu, TheKeysShownBesideEntriesChooseThemWhileTheMenuIsOpen) {
  QtDesktop desktop("vessaro", withTrayHost(xembedHost));
  DelegateStub delegate;
  delegate.gateAnswers = {TerminateReply::later};
  desktop.setDelegate(&delegate);
  StatusMenu model;
  auto item = desktop.createStatusItem();
  item->setMenu(model.menu);
  auto& qtItem = asQt(*item);
  QMenu& menu = *qtItem.menu();
  // Opens the menu and reports whether it came into view. Each key press below closes it or needs
  // it open, so every step starts with this.
  const auto openMenu = [&] {
    qtItem.openMenu();
    return processEventsUntil([&] { return menu.isVisible(); });
  };

  ASSERT_TRUE(openMenu());
  QTest::keyClick(&menu, Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(processEventsUntil([&] { return model.opened == 1; }));
  EXPECT_FALSE(menu.isVisible());

  ASSERT_TRUE(openMenu());
  QTest::keyClick(&menu, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(processEventsUntil([&] { return delegate.gateQuestions == 1; }));
  EXPECT_FALSE(menu.isVisible());

  model.open->setEnabled(false);
  ASSERT_TRUE(openMenu());
  QTest::keyClick(&menu, Qt::Key_O, Qt::ControlModifier);
  // Nothing should happen, so there is no condition to wait for; the loop runs for 100 ms and
  // opened must still be 1, from the first key press.
  processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(model.opened, 1);
  menu.hide();
  desktop.setDelegate(nullptr);
}

// A StatusNotifierItem host draws the menu itself and keeps the keys pressed in it: no entry
// shows a key there, whether the menu came before the host or after.
TEST(QtStatusMenu, MenusThatATrayHostDrawsShowNoKeys) {
  TrayHost host = TrayHost::none;
  QtDesktop desktop("vessaro", withTrayHost(host));
  StatusMenu before;
  auto item = desktop.createStatusItem();
  item->setMenu(before.menu);
  // Without a host the keys are present, so their absence further down is due to the change of
  // host.
  EXPECT_EQ(actionTitled(*asQt(*item).menu(), "Quit Vessaro")->shortcut(), QKeySequence("Ctrl+Q"));
  // The variable behind the probe changes before the item is told, so that both sources name the
  // same host.
  host = TrayHost::statusNotifierItem;
  asQt(*item).trayHostChanged(host);
  ASSERT_TRUE(processEventsUntil([&] { return item->isShown(); }));
  StatusMenu after;
  for (const auto& model : {before.menu, after.menu}) {
    // The first round looks at the menu that was set before the host came; the second replaces it
    // with one set while the host is there.
    if (model == after.menu) item->setMenu(model);
    for (QAction* action : asQt(*item).menu()->actions()) {
      EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
  }
}

TEST(QtApplicationMenu, ShowsUnderTheApplicationsNameAndPerformsTheStandardActions) {
  QtDesktop desktop("vessaro");
  DelegateStub delegate;
  delegate.gateAnswers = {TerminateReply::later};
  desktop.setDelegate(&delegate);

  auto bar = std::make_shared<Menu>();
  auto applicationMenu = std::make_shared<Menu>();
  applicationMenu->addItemWithTitle("About Vessaro", MenuAction::about, "");
  applicationMenu->addItem(MenuItem::separatorItem());
  applicationMenu->addItemWithTitle("Hide Vessaro", MenuAction::hide, "h");
  applicationMenu->addItem(MenuItem::separatorItem());
  applicationMenu->addItemWithTitle("Quit Vessaro", MenuAction::quit, "q");
  // The entry in the bar has no title of its own, yet the menu is expected to be called "Vessaro"
  // below: the name comes from the application.
  bar->addItemWithTitle("", MenuAction::none, "")->setSubmenu(applicationMenu);
  desktop.setMainMenu(bar);

  QMenuBar* menuBar = desktop.mainMenuBar();
  ASSERT_NE(menuBar, nullptr);
  // The bar belongs to no window, so it does not depend on one being open.
  EXPECT_EQ(menuBar->parentWidget(), nullptr);
  ASSERT_EQ(menuBar->actions().size(), 1);
  QMenu* menu = menuBar->actions().front()->menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->title(), "Vessaro");
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->shortcut(), QKeySequence("Ctrl+H"));

  // Hide: the program's windows go out of sight.
  QWidget window;
  window.show();
  actions[2]->trigger();
  EXPECT_TRUE(processEventsUntil([&] { return !window.isVisible(); }));

  // About: a box with the name and version.
  QString aboutTitle, aboutText;
  // Set up before About is triggered, since a modal box may run its own event loop and hold up the
  // lines after it. The lambda refers to the two strings, so they must live until it has run; the
  // wait below sees to that.
  testing::answerNextModal([&](QWidget& dialog) {
    auto& box = dynamic_cast<QMessageBox&>(dialog);
    aboutTitle = box.windowTitle();
    aboutText = box.text();
    box.accept();
  });
  actions[0]->trigger();
  // The text doubles as the sign that the box was found and answered.
  EXPECT_TRUE(processEventsUntil([&] { return !aboutText.isEmpty(); }));
  EXPECT_TRUE(aboutTitle.contains("About Vessaro")) << aboutTitle.toStdString();
  EXPECT_TRUE(aboutText.contains("Vessaro"));
  EXPECT_TRUE(aboutText.contains(QCoreApplication::applicationVersion()));

  // Quit: the quit gate decides.
  actions[4]->trigger();
  EXPECT_TRUE(processEventsUntil([&] { return delegate.gateQuestions == 1; }));
  desktop.setDelegate(nullptr);
}

TEST(QtStatusButton, DrawsTheTemplateInTheTextColourOutlinedAndDimsIt) {
  QtDesktop desktop("vessaro", withTrayHost(xembedHost));
  auto item = desktop.createStatusItem();
  auto* button = dynamic_cast<QtStatusButton*>(item->button());
  ASSERT_NE(button, nullptr);

  // Colours unlike the picture's own black show that the template takes the desktop's.
  const QPalette original = QApplication::palette();
  QPalette reddish = original;
  reddish.setColor(QPalette::WindowText, QColor(200, 30, 30));
  reddish.setColor(QPalette::Window, QColor(240, 240, 200));
  QApplication::setPalette(reddish);
  // Set while the reddish palette is in force, which is put back straight after. The checks below
  // still expect the reddish colours, so the colours must be taken when the image is set.
  button->setImage(menuBarIcon());
  QApplication::setPalette(original);
  button->setToolTip("Vessaro");
  EXPECT_EQ(asQt(*item).trayIcon()->toolTip(), "Vessaro");

  // The ratio of 1.0 keeps the picture at 18 by 18 real pixels, whatever the screen's scale, so
  // the positions below hold.
  const QImage normal = button->shownIcon().pixmap(QSize(18, 18), 1.0).toImage();
  ASSERT_FALSE(normal.isNull());
  EXPECT_EQ(normal.size(), QSize(18, 18));
  // The screen's edge is drawn in the desktop's text colour, outlined in its window colour, and
  // the outline shows through the play triangle; the corners stay clear.
  EXPECT_EQ(normal.pixelColor(2, 9).rgb(), QColor(200, 30, 30).rgb());
  EXPECT_EQ(normal.pixelColor(2, 9).alpha(), 255);
  EXPECT_EQ(normal.pixelColor(0, 9).rgb(), QColor(240, 240, 200).rgb());
  EXPECT_GT(normal.pixelColor(0, 9).alpha(), 0);
  const QColor middle = normal.pixelColor(9, 9);  // blended with the edge a little
  // The outline colour has red 240 and blue 200, the text colour 200 and 30, which is a distance
  // of 40 + 170 = 210. A limit of 10 thus allows just under 5 percent of the text colour.
  EXPECT_LE(std::abs(middle.red() - 240) + std::abs(middle.blue() - 200), 10)
      << middle.name().toStdString();
  EXPECT_EQ(normal.pixelColor(0, 0).alpha(), 0);

  button->setAppearsDisabled(true);
  EXPECT_TRUE(button->appearsDisabled());
  const QImage dim = button->shownIcon().pixmap(QSize(18, 18), 1.0).toImage();
  // This pixel had alpha 255 before. The two limits ask for a clear fading that still leaves the
  // shape visible, without fixing the exact strength.
  EXPECT_LT(dim.pixelColor(2, 9).alpha(), 200) << "faded";
  EXPECT_GT(dim.pixelColor(2, 9).alpha(), 50) << "still there";
  EXPECT_EQ(dim.pixelColor(0, 0).alpha(), 0) << "dimmed, not redrawn";
  EXPECT_EQ(asQt(*item).trayIcon()->icon().pixmap(QSize(18, 18), 1.0).toImage(), dim);

  button->setAppearsDisabled(false);
  // The ordinary palette is back by now, so an equal picture also means that undimming returns to
  // the colours first taken.
  EXPECT_EQ(button->shownIcon().pixmap(QSize(18, 18), 1.0).toImage(), normal);

  button->setImage(std::nullopt);
  EXPECT_FALSE(asQt(*item).trayIcon()->icon().isNull()) << "falls back to the application icon";
}

// With either palette, the icon stands out on a dark and on a light panel, and the dimmed icon
// still shows on both while it reads as fainter.
TEST(QtStatusButton, ReadableOnDarkAndLightPanelsDimmedOrNot) {
  const QColor darkPanel(0x20, 0x20, 0x24), lightPanel(0xee, 0xee, 0xec);
  struct Case {
    const char* name;
    QColor text, window;
  };
  // In each palette one of the two colours lies far from either panel, whose greys are 32 and 237.
  // The light theme has text 0 and window 239, so up to 207 on dark and 237 on light; the dark
  // theme has 238 and 48, so up to 206 and 189.
  const Case palettes[] = {
      {"light theme", Qt::black, QColor(0xef, 0xef, 0xef)},
      {"dark theme", QColor(0xee, 0xee, 0xee), QColor(0x30, 0x30, 0x30)},
  };
  QtDesktop desktop("vessaro", withTrayHost(xembedHost));
  const QPalette original = QApplication::palette();
  for (const auto& c : palettes) {
    SCOPED_TRACE(c.name);
    QPalette palette = original;
    palette.setColor(QPalette::WindowText, c.text);
    palette.setColor(QPalette::Window, c.window);
    // Has to come before the image is set, because the picture is drawn in the palette of that
    // moment.
    QApplication::setPalette(palette);
    auto item = desktop.createStatusItem();
    auto* button = dynamic_cast<QtStatusButton*>(item->button());
    button->setImage(menuBarIcon());
    const QImage normal = button->shownIcon().pixmap(QSize(18, 18), 1.0).toImage();
    button->setAppearsDisabled(true);
    const QImage dim = button->shownIcon().pixmap(QSize(18, 18), 1.0).toImage();
    for (const QColor& panel : {darkPanel, lightPanel}) {
      SCOPED_TRACE(panel.name().toStdString());
      EXPECT_GE(contrastOn(normal, panel), 150);
      EXPECT_GE(contrastOn(dim, panel), 45);
      // Integer arithmetic from left to right: with a normal contrast of 200 the limit is 600 / 4
      // = 150, and the dimmed icon must stay below it.
      EXPECT_LT(contrastOn(dim, panel), contrastOn(normal, panel) * 3 / 4);
    }
  }
  // The palette is shared by the whole process, so later tests would otherwise draw in the last
  // one used here.
  QApplication::setPalette(original);
}

// A tray host that comes after the program gets the item with everything set meanwhile.
TEST(QtStatusItem, ATrayHostThatComesLaterShowsTheKeptState) {
  TrayHost host = TrayHost::none;
  QtDesktop desktop("vessaro", withTrayHost(host));
  StatusMenu model;
  auto item = desktop.createStatusItem();
  auto& qtItem = asQt(*item);
  EXPECT_FALSE(item->isShown());
  EXPECT_EQ(qtItem.trayIcon(), nullptr);

  auto* button = dynamic_cast<QtStatusButton*>(item->button());
  ASSERT_NE(button, nullptr) << "the button exists without a tray, so the state is kept";
  button->setImage(menuBarIcon());
  button->setToolTip("Vessaro \u00B7 Stopped");
  button->setAppearsDisabled(true);
  item->setMenu(model.menu);
  QApplication::processEvents();
  EXPECT_EQ(qtItem.trayIcon(), nullptr);

  int shownChanges = 0;
  item->setShownHandler([&] { ++shownChanges; });
  // The host is passed in directly while the probe's variable still says none, so what follows
  // comes from this call.
  qtItem.trayHostChanged(TrayHost::xembed);
  EXPECT_FALSE(item->isShown()) << "an X11 tray is given a moment to register on the bus too";
  ASSERT_TRUE(processEventsUntil([&] { return item->isShown(); }));
  EXPECT_EQ(shownChanges, 1);
  QSystemTrayIcon* icon = qtItem.trayIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(qtItem.host(), TrayHost::xembed);
  EXPECT_EQ(icon->toolTip().toStdString(), "Vessaro \u00B7 Stopped");
  EXPECT_EQ(icon->icon().pixmap(QSize(18, 18), 1.0).toImage(),
            button->shownIcon().pixmap(QSize(18, 18), 1.0).toImage());
  EXPECT_TRUE(button->appearsDisabled());
  EXPECT_EQ(icon->contextMenu(), qtItem.menu());
  ASSERT_NE(actionTitled(*qtItem.menu(), "Open Show Control"), nullptr);

  // Changes after that reach the icon directly.
  button->setAppearsDisabled(false);
  // No events are processed in between: once the tray icon exists, a change to the button shows on
  // it immediately.
  EXPECT_EQ(icon->icon().pixmap(QSize(18, 18), 1.0).toImage(),
            button->shownIcon().pixmap(QSize(18, 18), 1.0).toImage());
  button->setToolTip("Vessaro \u00B7 Running");
  EXPECT_EQ(icon->toolTip().toStdString(), "Vessaro \u00B7 Running");

  // The host goes and comes back: the same icon, which Qt hands to the new host.
  qtItem.trayHostChanged(TrayHost::none);
  EXPECT_FALSE(item->isShown());
  qtItem.trayHostChanged(TrayHost::xembed);
  // Shown at once this time, without the wait of the first X11 tray, since the icon is already
  // made and its kind settled.
  EXPECT_TRUE(item->isShown());
  EXPECT_EQ(qtItem.trayIcon(), icon);
  // One call for each change: first shown, host gone, host back.
  EXPECT_EQ(shownChanges, 3);
}

// A panel that hosts both kinds takes the X11 selection first and registers on the bus a
// moment later: the icon is made once, for the bus.
TEST(QtStatusItem, ABusHostThatFollowsAnX11TrayWinsTheIcon) {
  TrayHost host = TrayHost::none;
  QtDesktop desktop("vessaro", withTrayHost(host));
  auto item = desktop.createStatusItem();
  auto& qtItem = asQt(*item);
  qtItem.trayHostChanged(TrayHost::xembed);
  qtItem.trayHostChanged(TrayHost::statusNotifierItem);
  // The icon is there as soon as the bus host is known, with no events processed: only an X11 tray
  // is made to wait.
  ASSERT_NE(qtItem.trayIcon(), nullptr);
  QSystemTrayIcon* icon = qtItem.trayIcon();
  EXPECT_EQ(qtItem.host(), TrayHost::statusNotifierItem);
  // Twice the waiting time, so that a wait begun for the X11 tray would have run out by now and
  // shown itself by replacing the icon or its host.
  processEventsUntil([] { return false; },
                     std::chrono::milliseconds(2 * QtStatusItem::busRegistrationWaitMs));
  EXPECT_EQ(qtItem.trayIcon(), icon);
  EXPECT_EQ(qtItem.host(), TrayHost::statusNotifierItem);
}

// Where a StatusNotifierItem host draws the tray and the theme has the symbolic icon, the host
// gets its name to recolour while the program's own picture shows undimmed; dimmed, the drawn
// picture goes, since a name has no dimmed look.
TEST(QtStatusItem, SendsTheSymbolicIconNameToStatusNotifierHostsWhileUndimmed) {
  vessaro::testing::TempDir themes;
  const auto hicolor = themes.path() / "hicolor";
  std::filesystem::create_directories(hicolor / "symbolic" / "apps");
  // The stream is a temporary, closed at the end of the statement, so the index is completely
  // written before Qt looks the theme up.
  std::ofstream(hicolor / "index.theme")
      << "[Icon Theme]\nName=Hicolor\nDirectories=symbolic/apps\n\n"
         "[symbolic/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n";
  std::filesystem::copy_file(
      std::filesystem::path(VESSARO_SOURCE_DIR) / "resources/linux/vessaro-symbolic.svg",
      hicolor / "symbolic" / "apps" / "vessaro-symbolic.svg");
  // Search paths and theme name are settings of the whole process; both are kept here and put back
  // after the loop.
  const QStringList searchPaths = QIcon::themeSearchPaths();
  const QString themeName = QIcon::themeName();
  QIcon::setThemeSearchPaths({QString::fromStdString(themes.path().string())});
  QIcon::setThemeName(QStringLiteral("hicolor"));

  for (const TrayHost kind : {TrayHost::statusNotifierItem, TrayHost::xembed}) {
    // The theme holds the symbolic icon in both rounds, so only the kind of host decides whether
    // its name is used.
    const bool named = kind == TrayHost::statusNotifierItem;
    SCOPED_TRACE(named ? "StatusNotifierItem" : "XEmbed");
    QtDesktop desktop("vessaro", withTrayHost(kind));
    auto item = desktop.createStatusItem();
    QSystemTrayIcon* icon = asQt(*item).trayIcon();
    ASSERT_NE(icon, nullptr);
    item->button()->setImage(menuBarIcon());
    item->button()->setAppearsDisabled(false);
    // QIcon::name() is empty for an icon that was not taken from a theme, which is how a drawn
    // picture is told from a named one.
    EXPECT_EQ(icon->icon().name(), named ? "vessaro-symbolic" : "");
    item->button()->setAppearsDisabled(true);
    EXPECT_EQ(icon->icon().name(), "");
  }

  QIcon::setThemeSearchPaths(searchPaths);
  QIcon::setThemeName(themeName);
}

TEST(QtImages, SystemSymbolsMapToThemeIconsOrADrawnFallback) {
  QtDesktop desktop("vessaro");
  const auto symbol = desktop.systemSymbolImage("play.rectangle.fill", "Vessaro");
  ASSERT_TRUE(symbol.has_value());
  EXPECT_EQ(symbol->kind, Image::Kind::systemSymbol);
  EXPECT_EQ(symbol->accessibilityDescription, "Vessaro");
  // The mapping is checked by name alone, because whether the icon itself is found depends on the
  // theme of the machine.
  EXPECT_EQ(themeIconForSymbol("play.rectangle.fill"), "media-playback-start");
  EXPECT_FALSE(iconForImage(*symbol, Qt::black).pixmap(QSize(18, 18)).isNull());
  // Called directly, so the drawn fallback is tested even where the theme supplies the icon.
  EXPECT_FALSE(drawnPlaySymbol(Qt::black).pixmap(QSize(18, 18)).isNull());

  // An unknown symbol gives no image at all rather than an empty one, so the caller can tell and
  // choose something else.
  EXPECT_FALSE(desktop.systemSymbolImage("no.such.symbol", "Vessaro").has_value());
  // This test program has no resource folder beside it.
  EXPECT_FALSE(desktop.imageNamed("MenuBarIcon").has_value());
}

}  // namespace
}  // namespace vessaro::platform::qt
