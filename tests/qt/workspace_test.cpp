#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "private_bus.h"
#include "qt_test_support.h"
#include "shell/path_layout.h"
#include "support/fake_desktop.h"
#include "support/temp_dir.h"

namespace vessaro::platform::qt {
namespace {

namespace fs = std::filesystem;
using testing::HelperProcess;
using testing::processEventsUntil;

// The helper copy reports what it hands to the desktop's opener ("opened <address>"); a private
// session bus lets a test play the file manager.
class WorkspaceTest : public ::testing::Test {
 protected:
  ~WorkspaceTest() override {
    if (fileManager_) fileManager_->unregisterObject("/org/freedesktop/FileManager1");
  }

  // Starts the private bus (no service is started on demand on it); its address, or empty.
  QString startBus() {
    bus_ = std::make_unique<testing::PrivateBus>();
    return bus_->address();
  }

  // Plays the file manager on the bus: records the items of each ShowItems call.
  class FileManager : public QDBusVirtualObject {
   public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
      if (message.member() != "ShowItems") return false;
      shown.push_back(message.arguments().value(0).toStringList());
      connection.send(message.createReply());
      return true;
    }
    QString introspect(const QString&) const override { return {}; }
    std::vector<QStringList> shown;
  };

  FileManager& playFileManager(const QString& address) {
    auto connection = QDBusConnection::connectToBus(address, "vessaro-test-file-manager");
    fileManager_ = std::make_unique<QDBusConnection>(connection);
    EXPECT_TRUE(fileManager_->isConnected());
    EXPECT_TRUE(fileManager_->registerService("org.freedesktop.FileManager1"));
    EXPECT_TRUE(fileManager_->registerVirtualObject("/org/freedesktop/FileManager1", &fileManager));
    return fileManager;
  }

  // The stand-in opener comes first on PATH.
  std::map<QString, QString> helperEnvironment(const QString& action,
                                               const QString& busAddress) const {
    return {{"VESSARO_TEST_ACTION", action},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress},
            {"PATH", QString(VESSARO_FIXTURE_DIR "/opener:") + qEnvironmentVariable("PATH")}};
  }

  testing::TempDir temp;
  FileManager fileManager;

 private:
  std::unique_ptr<testing::PrivateBus> bus_;
  std::unique_ptr<QDBusConnection> fileManager_;
};

// The addresses the copy handed to the opener, once it has reported `done` and the opener, when
// one is expected, has answered.
QStringList openedBy(HelperProcess& copy, bool expectOne = true) {
  EXPECT_TRUE(copy.waitForLine("done")) << copy.errors().toStdString();
  if (expectOne) {
    EXPECT_FALSE(copy.waitForLineStartingWith("opened ").isEmpty());
  }
  QStringList addresses;
  for (const QString& line : copy.lines()) {
    if (line.startsWith("opened ")) addresses << line.mid(7);
  }
  return addresses;
}

QString fileAddress(const fs::path& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded);
}

TEST_F(WorkspaceTest, OpeningAnAddressHandsItToTheDesktopsOpener) {
  HelperProcess copy("workspace", helperEnvironment("open https://cloud.example.com/workspace",
                                                    "unix:path=/nonexistent"));
  EXPECT_EQ(openedBy(copy), QStringList{"https://cloud.example.com/workspace"});
}

TEST_F(WorkspaceTest, RevealAsksTheFileManagerToShowTheItem) {
  const QString address = startBus();
  ASSERT_FALSE(address.isEmpty());
  auto& manager = playFileManager(address);
  const fs::path data = temp.path() / "Application Support" / "Vessaro";
  HelperProcess copy("workspace",
                     helperEnvironment("reveal " + QString::fromStdString(data.string()), address));
  ASSERT_TRUE(processEventsUntil([&] { return !manager.shown.empty(); }));
  EXPECT_EQ(manager.shown.front(), QStringList{fileAddress(data)});
  EXPECT_TRUE(openedBy(copy, false).isEmpty());
}

TEST_F(WorkspaceTest, RevealWithoutAFileManagerOpensTheParentFolder) {
  const QString address = startBus();  // a bus on which nobody plays the file manager
  ASSERT_FALSE(address.isEmpty());
  const fs::path data = temp.path() / "data home" / "Vessaro";
  for (const QString& bus : {address, QString("unix:path=/nonexistent")}) {
    SCOPED_TRACE(bus.toStdString());
    HelperProcess copy("workspace",
                       helperEnvironment("reveal " + QString::fromStdString(data.string()), bus));
    ASSERT_TRUE(copy.waitForLine("opened " + fileAddress(data.parent_path())))
        << copy.lines().join('\n').toStdString();
  }
}

TEST_F(WorkspaceTest, TheHelpPromptOpensTheHelpPagesAccessibilitySection) {
  // A copy of this program in an installation layout, so that it has a resource folder.
  const fs::path prefix = temp.path() / "opt vessaro";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "vessaro" / "help");
  fs::copy_file(fs::canonical("/proc/self/exe"), prefix / "bin" / "vessaro");
  HelperProcess copy("workspace", helperEnvironment("prompt", "unix:path=/nonexistent"),
                     QString::fromStdString((prefix / "bin" / "vessaro").string()));
  const QStringList opened = openedBy(copy);
  ASSERT_EQ(opened.size(), 1);
  const QUrl page(opened.front());
  EXPECT_EQ(page.scheme(), "file");
  EXPECT_EQ(page.toLocalFile().toStdString(),
            (prefix / "share" / "vessaro" / "help" / "permissions.html").string());
  EXPECT_EQ(page.fragment(), "accessibility");

  // The same address the controller knows as the Accessibility pane.
  testing::FakeDesktop fake;
  fake.supportDirectories = {temp.path()};
  fake.resources = prefix / "share" / "vessaro";
  const auto layout = makePathLayout(fake, "cloud.example.com");
  ASSERT_TRUE(layout) << layout.error().description;
  EXPECT_EQ(opened.front().toStdString(), layout.value().accessibilityPane);
}

// Whatever the opener could not open is reported once, with its reason in words: an opener that
// fails, none at all, and the real xdg-open on a desktop with no application for the file.
TEST_F(WorkspaceTest, AnAddressThatCannotBeOpenedIsReportedWithTheReason) {
  const fs::path emptyFolder = temp.path() / "empty";
  fs::create_directories(emptyFolder);
  const QString empty = QString::fromStdString(emptyFolder.string());
  const fs::path text = temp.path() / "app.log";
  std::ofstream(text) << "log\n";
  const QString textAddress = fileAddress(text);
  // No desktop: xdg-open's generic way, with no MIME settings and no browser to fall back on.
  const std::map<QString, QString> bareDesktop = {
      {"PATH", "/usr/bin:/bin"},   {"HOME", empty},
      {"XDG_DATA_HOME", empty},    {"XDG_CONFIG_HOME", empty},
      {"XDG_DATA_DIRS", empty},    {"XDG_CONFIG_DIRS", empty},
      {"XDG_CURRENT_DESKTOP", ""}, {"DISPLAY", ""},
      {"WAYLAND_DISPLAY", ""},     {"BROWSER", ""}};
  struct Case {
    const char* name;
    QString action;
    std::map<QString, QString> environment;
    QString reason;
  };
  const std::vector<Case> cases = {
      {"an opener that finds no application",
       "open " + textAddress,
       {{"VESSARO_TEST_OPENER_STATUS", "3"}},
       "No application on this desktop opens it (xdg-open ended with status 3)."},
      {"an application that fails",
       "open https://cloud.example.com/workspace",
       {{"VESSARO_TEST_OPENER_STATUS", "4"}},
       "The application that opens it failed (xdg-open ended with status 4)."},
      {"a folder that cannot be shown",
       "reveal " + QString::fromStdString(text.string()),
       {{"VESSARO_TEST_OPENER_STATUS", "3"}},
       "No application on this desktop opens it (xdg-open ended with status 3)."},
      {"no opener at all",
       "open " + textAddress,
       {{"PATH", empty}},
       "This desktop has no program to open it with (xdg-open is not installed)."},
      {"the real opener without an application for text", "open " + textAddress, bareDesktop,
       "No application on this desktop opens it (xdg-open ended with status 3)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.environment.count("HOME") != 0 && !QStandardPaths::findExecutable("w3m").isEmpty()) {
      continue;  // xdg-open would show the file in a text browser
    }
    auto environment = helperEnvironment(c.action, "unix:path=/nonexistent");
    for (const auto& [name, value] : c.environment) environment[name] = value;
    HelperProcess copy("workspace", environment);
    EXPECT_TRUE(copy.waitForLine("failed " + c.reason)) << copy.output().toStdString();
    copy.terminate();
    copy.finish();
    EXPECT_EQ(copy.lines().filter(QRegularExpression("^failed ")).size(), 1);
  }
}

// An opener still busy after its time is showing what it opens (xdg-open runs the application
// itself where no desktop takes over): it is neither stopped nor reported when it ends later.
TEST_F(WorkspaceTest, AnOpenerStillBusyAfterItsTimeIsTakenToShowIt) {
  auto environment =
      helperEnvironment("open https://cloud.example.com/workspace", "unix:path=/nonexistent");
  environment["VESSARO_TEST_OPENER_PATIENCE_MS"] = "200";
  environment["VESSARO_TEST_OPENER_SLEEP"] = "1";
  environment["VESSARO_TEST_OPENER_STATUS"] = "4";
  HelperProcess copy("workspace", environment);
  ASSERT_TRUE(copy.waitForLine("opener ended")) << copy.output().toStdString();
  processEventsUntil([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(copy.lines().filter(QRegularExpression("^failed ")).size(), 0)
      << copy.output().toStdString();
}

}  // namespace
}  // namespace vessaro::platform::qt
