/*
 * Checks the command that services->node builds to run the launch script: its executable,
 * arguments, folder and environment. The parameterized test reads these from the task first, then
 * launches it and compares them with what a shell script in place of the launch script wrote to
 * the file "seen". parseSeen turns that file back into fields. The last test shows that building
 * the task alone starts no process.
 */
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "supervision/supervision_fixture.h"

namespace vessaro::testing {
namespace {

// The fixture child writes what it was given: its arguments, its working folder and its
// whole environment, one "KEY=value" per line.
const std::string reportingScript =
    "out=\"$HALVEXO_DATA_DIR/seen\"\n"
    "for a in \"$0\" \"$@\"; do printf 'arg:%s\\n' \"$a\"; done > \"$out.tmp\"\n"
    "printf 'cwd:%s\\n' \"$(pwd -P)\" >> \"$out.tmp\"\n"
    "env >> \"$out.tmp\"\n"
    "mv \"$out.tmp\" \"$out\"\n";

struct Seen {
  std::vector<std::string> arguments;
  std::string directory;
  std::map<std::string, std::string> environment;
};

// Reads the report line by line. Text after the last line feed is dropped, and so is a line that
// fits none of the three forms. A value that itself holds a line feed would be cut there.
Seen parseSeen(const std::string& text) {
  Seen seen;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    const std::string line = text.substr(begin, end - begin);
    if (line.starts_with("arg:")) {
      seen.arguments.push_back(line.substr(4));
    } else if (line.starts_with("cwd:")) {
      seen.directory = line.substr(4);
    } else if (const auto equals = line.find('='); equals != std::string::npos) {
      // Splits at the first equals sign only, so "SHOW_NAME=gala = night; $HOME" gives the key
      // SHOW_NAME and the value "gala = night; $HOME".
      seen.environment[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return seen;
}

struct EnvironmentCase {
  std::string name;
  platform::Environment inherited;
  std::optional<std::string> agentMode;  // what the child must see
};

class NodeEnvironment : public ServicesTest,
                        public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(NodeEnvironment, TheChildGetsTheFixedSettingsAndEverythingElseInherited) {
  const EnvironmentCase& c = GetParam();
  makeServices(c.inherited);
  install.setLaunchScript(reportingScript);

  const auto task = services->node({"stop", "two words"});
  const ServicesPaths& paths = install.paths();
  EXPECT_EQ(task->executable(), paths.nodeBinary);
  EXPECT_EQ(task->arguments(),
            (std::vector<std::string>{paths.launchScript.string(), "stop", "two words"}));
  EXPECT_EQ(task->currentDirectory(), paths.appRoot);

  platform::Environment expected = c.inherited;
  expected["HALVEXO_DATA_DIR"] = paths.dataDir.string();
  // Only an absent mode falls back to "native". An empty string is a value of its own and stays
  // empty.
  expected["AGENT_MODE"] = c.agentMode.value_or("native");
  expected["HOST"] = "0.0.0.0";
  expected["NODE_ENV"] = "production";
  expected["PATH"] = "/usr/bin:/bin:/usr/sbin:/sbin";
  // Compares whole maps, so a setting too many fails as well as one missing or changed.
  EXPECT_EQ(task->environment(), expected);

  ASSERT_TRUE(task->launch());
  // The script writes to "seen.tmp" and renames it at the end, so once "seen" exists it is
  // complete.
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(dataDir() / "seen"); }));
  const Seen seen = parseSeen(readFile(dataDir() / "seen"));
  EXPECT_EQ(seen.arguments,
            (std::vector<std::string>{paths.launchScript.string(), "stop", "two words"}));
  // The script prints its folder with pwd -P, which resolves symbolic links, so the expected path
  // must be resolved too.
  EXPECT_EQ(seen.directory, std::filesystem::canonical(paths.appRoot).string());
  // Looks only for the expected keys, as a shell may add variables of its own, such as PWD.
  for (const auto& [key, value] : expected) {
    ASSERT_TRUE(seen.environment.contains(key)) << key;
    EXPECT_EQ(seen.environment.at(key), value) << key;
  }
  // Waits for the child to end, so that it doesn't outlive the test case.
  ASSERT_TRUE(waitFor([&] { return !task->isRunning(); }));
}

// The last argument names each test after its case, so the names must be unique and hold only
// letters and digits, or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeEnvironment,
    ::testing::Values(
        EnvironmentCase{
            "AgentModeAbsent", {{"HOME", "/home/op"}, {"LANG", "C.UTF-8"}}, std::nullopt},
        EnvironmentCase{"AgentModeInherited", {{"AGENT_MODE", "cloud"}, {"LANG", "C"}}, "cloud"},
        EnvironmentCase{"AgentModeInheritedEmpty", {{"AGENT_MODE", ""}}, ""},
        EnvironmentCase{"FixedSettingsReplaceInheritedOnes",
                        {{"HOST", "127.0.0.1"},
                         {"NODE_ENV", "development"},
                         {"PATH", "/opt/evil/bin"},
                         {"HALVEXO_DATA_DIR", "/somewhere/else"},
                         {"SHOW_NAME", "gala = night; $HOME"}},
                        std::nullopt}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; });

using Node = ServicesTest;

TEST_F(Node, NoExtraArgumentsGiveTheScriptPathAlone) {
  const auto task = services->node({});
  EXPECT_EQ(task->arguments(), std::vector<std::string>{paths().launchScript.string()});
}

TEST_F(Node, ADataDirectoryWithSpacesReachesTheChildAsPlainText) {
  ServicesPaths layout = install.paths();
  layout.dataDir = install.root() / "Show Data 100% (main)";
  // The folder must exist before the launch, as the script creates its report inside it.
  std::filesystem::create_directories(layout.dataDir);
  makeServices(platform::Environment{{"HOME", "/home/op"}}, layout);
  install.setLaunchScript(reportingScript);

  const auto task = services->node({});
  ASSERT_TRUE(task->launch());
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(layout.dataDir / "seen"); }));
  const Seen seen = parseSeen(readFile(layout.dataDir / "seen"));
  EXPECT_EQ(seen.environment.at("HALVEXO_DATA_DIR"), layout.dataDir.string());
  ASSERT_TRUE(waitFor([&] { return !task->isRunning(); }));
}

TEST_F(Node, BuildingLaunchesNothing) {
  // Would leave a file named "ran" in the data folder if the script were ever run, which the
  // empty-folder check below would catch.
  install.setLaunchScript("touch \"$HALVEXO_DATA_DIR/ran\"\n");
  const auto childrenBefore = childProcesses().size();

  const auto task = services->node({"stop"});
  EXPECT_FALSE(task->isRunning());
  EXPECT_EQ(task->processIdentifier(), 0);
  EXPECT_FALSE(services->holdsChild());
  EXPECT_EQ(childProcesses().size(), childrenBefore);
  // Gives a child started by mistake 100 ms to leave its mark before the folder and the states are
  // checked.
  desktop.runFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(std::filesystem::is_empty(dataDir()));  // no file touched, no child ran
  EXPECT_TRUE(states.empty());
}

}  // namespace
}  // namespace vessaro::testing
