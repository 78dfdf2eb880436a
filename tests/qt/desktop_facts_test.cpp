/*
 * Checks what QtDesktop reports about the session, its data folders and its place on disk. Session
 * facts are injected through a probe, and environment variables are changed for one scope at a
 * time. Installation layouts are tested by starting copies of this very test program in "layout"
 * mode and reading the lines they print, because a process cannot move its own executable.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include "qt_test_support.h"

#include "platform/qt/qt_desktop.h"
#include "support/temp_dir.h"

namespace vessaro::platform::qt {
namespace {

// The facts are copied into the probe, so it gives the same answer however often and however late
// the desktop asks.
SessionProbe fixed(SessionFacts facts) {
  return [facts] { return facts; };
}

TEST(QtTrust, TheDesktopAnswersFromItsSessionProbe) {
  struct Case {
    SessionFacts facts;
    bool trusted;
  };
  const Case cases[] = {
      {{"x11", "", ":0", false}, true},
      {{"wayland", "wayland-0", ":0", false}, false},
      {{"wayland", "wayland-0", ":0", true}, true},
      {{"", "", "", true}, false},
  };
  for (const auto& c : cases) {
    QtDesktop desktop("vessaro", QtDesktop::Options{fixed(c.facts), {}});
    EXPECT_EQ(desktop.isProcessTrusted(), c.trusted) << c.facts.sessionType;
  }
}

// Sets an environment variable for the length of a scope and then restores it. The name is kept as
// a bare pointer, so it must outlive the object, as a string literal does.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value)
      : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, QByteArray::fromStdString(value));
  }
  ~ScopedEnvironment() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  QByteArray old_;
  // Tells an unset variable from an empty one, since qgetenv returns an empty value for both.
  bool had_;
};

TEST(QtLocations, ApplicationDataIsTheXdgDataHome) {
  testing::TempDir temp;
  {
    ScopedEnvironment dataHome("XDG_DATA_HOME", (temp.path() / "data").string());
    QtDesktop desktop("vessaro");
    EXPECT_EQ(desktop.applicationSupportDirectories(),
              std::vector<std::filesystem::path>{temp.path() / "data"});
  }
  {
    // An empty XDG_DATA_HOME counts as unset, so the answer is .local/share under HOME. The
    // desktop is declared last, so both variables hold for its whole life.
    ScopedEnvironment noDataHome("XDG_DATA_HOME", "");
    ScopedEnvironment home("HOME", temp.path().string());
    QtDesktop desktop("vessaro");
    EXPECT_EQ(desktop.applicationSupportDirectories(),
              std::vector<std::filesystem::path>{temp.path() / ".local" / "share"});
  }
}

TEST(QtLocations, ThisTestProgramIsTheBundleAndHasNoResourceFolder) {
  QtDesktop desktop("vessaro");
  EXPECT_EQ(desktop.bundlePath(), std::filesystem::canonical("/proc/self/exe"));
  EXPECT_FALSE(desktop.resourceDirectory().has_value());
}

TEST(QtLocations, CommandLineArgumentsChangeNothing) {
  // Qt would act on these (another platform plugin, another program name) if they reached it.
  testing::HelperProcess copy("layout", {}, QCoreApplication::applicationFilePath(),
                              {"-platform", "no-such-platform", "-name", "other", "--help"});
  EXPECT_EQ(copy.finish(), 0) << copy.errors().toStdString();
  // This line shows that the layout report still ran, rather than "--help" or the unknown platform
  // taking over.
  EXPECT_TRUE(copy.lines().contains("resources none"));
}

// A copy of this program placed as bin/<name> of an installation finds share/vessaro, and the
// picture there when it can be drawn.
TEST(QtLocations, AnInstalledProgramFindsItsResourceFolderBesideItsBinFolder) {
  struct Case {
    const char* name;
    std::string picture;  // empty: the real MenuBarIcon
    bool found;
  };
  // The explicit length of 10 in the last row keeps its two NUL bytes, which would otherwise end
  // the string.
  const Case cases[] = {
      {"the real picture", "", true},
      {"a damaged picture", "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=", false},
      {"not a picture at all", std::string("\x89PNG\r\n\x1a\n\0\0", 10), false},
  };
  testing::TempDir temp;
  // The space in the folder name checks that paths are not split or escaped on the way.
  const auto prefix = temp.path() / "opt dir";
  const auto picture = prefix / "share" / "vessaro" / "MenuBarIcon.svg";
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / "share" / "vessaro");
  // The program is copied and not linked, because /proc/self/exe would lead through a symbolic
  // link back to the original place.
  std::filesystem::copy_file(std::filesystem::canonical("/proc/self/exe"),
                             prefix / "bin" / "vessaro");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // copy_file fails when its target exists, so the last row's picture goes first. On the first
    // pass there is nothing to remove, which is no error.
    std::filesystem::remove(picture);
    if (c.picture.empty()) {
      std::filesystem::copy_file(
          std::filesystem::path(VESSARO_SOURCE_DIR) / "resources" / "MenuBarIcon.svg", picture);
    } else {
      // The temporary stream closes at the end of this statement, so the picture is complete on
      // disk before the copy starts.
      std::ofstream(picture, std::ios::binary) << c.picture;
    }

    testing::HelperProcess copy("layout", {},
                                QString::fromStdString((prefix / "bin" / "vessaro").string()));
    EXPECT_EQ(copy.finish(), 0) << copy.errors().toStdString();
    // The added line break lets the last line match too, since the checks for resources and image
    // include the break to rule out longer paths.
    const QString output = copy.lines().join('\n') + '\n';
    const QString resources = QString::fromStdString((prefix / "share" / "vessaro").string());
    EXPECT_TRUE(output.contains("resources " + resources + "\n")) << output.toStdString();
    EXPECT_TRUE(
        output.contains("bundle " + QString::fromStdString((prefix / "bin" / "vessaro").string())))
        << output.toStdString();
    // A picture that cannot be drawn is reported as "none", while the resource folder around it
    // must still be found.
    const QString image = c.found ? resources + "/MenuBarIcon.svg" : QStringLiteral("none");
    EXPECT_TRUE(output.contains("image " + image + "\n")) << output.toStdString();
  }
}

}  // namespace
}  // namespace vessaro::platform::qt
