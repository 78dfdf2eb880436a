#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>

#include "platform/qt/qt_desktop.h"
#include "qt_test_support.h"

namespace vessaro::platform::qt {
namespace {

QProgressDialog* shownProgressDialog() {
  for (auto* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QProgressDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// The panel shows at once without blocking, follows the progress, stays open after Cancel
// (whoever runs the work closes it once the work has stopped), and closes when let go.
TEST(QtProgress, ShowsWithoutBlockingReportsCancelOnceAndClosesWhenLetGo) {
  QtDesktop desktop("vessaro");
  int cancels = 0;
  auto panel = desktop.showProgress("Importing show data", [&] { ++cancels; });

  QProgressDialog* dialog = shownProgressDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->windowTitle(), "Importing show data");

  panel->setProgress(0.25, "Copying\n1.0 MB of 4.0 MB");
  EXPECT_EQ(dialog->value(), dialog->maximum() / 4);
  auto* label = dialog->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Copying\n1.0 MB of 4.0 MB");

  auto* cancel = dialog->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  cancel->click();
  cancel->click();  // disabled after the first: one request only
  QApplication::processEvents();
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(cancel->isEnabled());

  panel.reset();
  QApplication::processEvents();
  EXPECT_EQ(shownProgressDialog(), nullptr);
}

}  // namespace
}  // namespace vessaro::platform::qt
