#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "qt_test_support.h"
#include "support/process_stats.h"
#include "support/temp_dir.h"

#ifdef VESSARO_PROGRAM

namespace vessaro {
namespace {

namespace fs = std::filesystem;
using testing::HelperProcess;

// The vessaro program as built, with its own runtime and data folders.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
  }
  std::map<QString, QString> environment() const {
    return {{"XDG_RUNTIME_DIR", QString::fromStdString(runtime.string())},
            {"XDG_DATA_HOME", QString::fromStdString((temp.path() / "data").string())},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
  }
  testing::TempDir temp;
  fs::path runtime = temp.path() / "runtime";
  fs::path socket = runtime / ("vessaro-" + std::to_string(::getuid()) + ".sock");
};

TEST_F(ProgramTest, ASecondLaunchHandsOverAndTheFirstEndsOnSigtermLeavingNoSocket) {
  HelperProcess first("", environment(), VESSARO_PROGRAM);
  ASSERT_TRUE(testing::waitFor([&] { return fs::exists(socket); }, std::chrono::seconds(60)))
      << first.errors().toStdString();

  HelperProcess second("", environment(), VESSARO_PROGRAM, {"--ignored", "arguments"});
  EXPECT_EQ(second.finish(), 0) << second.errors().toStdString();

  first.terminate();
  EXPECT_EQ(first.finish(), 0) << first.errors().toStdString();
  EXPECT_FALSE(fs::exists(socket));
}

TEST_F(ProgramTest, ARelativeDataHomeIsIgnoredForTheHomesDefault) {
  const fs::path start = temp.path() / "start";
  const fs::path home = temp.path() / "home";
  fs::create_directories(start);
  fs::create_directories(home);
  auto settings = environment();
  settings["XDG_DATA_HOME"] = "relative-data";
  settings["HOME"] = QString::fromStdString(home.string());
  HelperProcess program("", settings, VESSARO_PROGRAM, {}, HelperProcess::User::same,
                        QString::fromStdString(start.string()));
  const fs::path expected = home / ".local" / "share" / "Vessaro";
  ASSERT_TRUE(testing::waitFor([&] { return fs::exists(expected); }, std::chrono::seconds(60)))
      << program.errors().toStdString();
  program.terminate();
  EXPECT_EQ(program.finish(), 0) << program.errors().toStdString();
  EXPECT_FALSE(fs::exists(start / "relative-data"));
}

TEST_F(ProgramTest, WithoutItsResourceFolderItSaysWhyAndEnds) {
  fs::create_directories(temp.path() / "bin");
  fs::copy_file(VESSARO_PROGRAM, temp.path() / "bin" / "vessaro");
  HelperProcess alone("", environment(),
                      QString::fromStdString((temp.path() / "bin" / "vessaro").string()));
  EXPECT_EQ(alone.finish(), 1);
  EXPECT_EQ(alone.errors().toStdString(),
            "Vessaro cannot start: its resource folder is missing from the installation.\n");
  EXPECT_FALSE(fs::exists(socket));
}

}  // namespace
}  // namespace vessaro

#endif
