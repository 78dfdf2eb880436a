#include <string>
#include <vector>

#include "supervision/supervision_fixture.h"

namespace vessaro::testing {
namespace {

using ShowControlNews = ServicesTest;
using State = ShowServices::State;

const std::string movedLine =
    "The show-control address changed to http://127.0.0.1:40001/: http://127.0.0.1:40000/ is "
    "taken by another program, so pages and bookmarks of it no longer reach Vessaro.";
const std::string pageFailureLine =
    "Vessaro could not write the show-control page: /home/u/Downloads: Vessaro may not write "
    "in it; /home/u/.cache/vessaro: Vessaro may not write in it.";

// The first copy serves (printing `announcement` in one write) until dataDir/go appears; every
// later copy says another one serves, and prints `copyLine` on its standard error.
std::string servingScript(const std::string& announcement, const std::string& copyLine) {
  return "if mkdir \"$HALVEXO_DATA_DIR/serving\" 2>/dev/null; then\n"
         "  printf '%s' '" +
         announcement + "'\n" + waitForFile("go") +
         "else\n"
         "  printf 'Vessaro is already running at http://127.0.0.1:40001/\\n'\n"
         "  printf '%s\\n' '" +
         copyLine +
         "' >&2\n  touch \"$HALVEXO_DATA_DIR/copy-done\"\n"
         "fi\n";
}

// A new address is told once, the line as written without its line end; the log keeps the
// services' bytes as they were, and an announcement without the line tells nothing.
TEST_F(ShowControlNews, AnAddressThatChangedIsToldWithTheNewAddress) {
  struct Case {
    std::string announcement;
    std::vector<std::string> moved;
  };
  const std::string running = "Vessaro is running at http://127.0.0.1:40001/\n";
  const std::vector<Case> cases = {
      {movedLine + "\n" + running, {movedLine}},
      {movedLine + "\r\n" + running, {movedLine}},
      {running, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    std::filesystem::remove(dataDir() / "serving");
    std::filesystem::remove(dataDir() / "go");
    const std::size_t logged = log().size();
    moved.clear();
    install.setLaunchScript(servingScript(c.announcement, ""));

    services->startServices();
    ASSERT_TRUE(runUntilState(State::running));
    desktop.runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(log().substr(logged), c.announcement);
    EXPECT_TRUE(notOpened.empty());
    touch("go");
    ASSERT_TRUE(runUntilExitHandled());
  }
}

// Show control while the services serve: a page that could not be written is told with the
// folders and why, and what to do; a copy that had nothing to say tells nothing.
TEST_F(ShowControlNews, APageThatCouldNotBeWrittenIsTold) {
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails);
    std::filesystem::remove(dataDir() / "serving");
    std::filesystem::remove(dataDir() / "go");
    const std::size_t logged = log().size();
    notOpened.clear();
    desktop.consoleLines.clear();
    install.setLaunchScript(servingScript("Vessaro is running\n", fails ? pageFailureLine : ""));
    services->startServices();
    ASSERT_TRUE(runUntilState(State::running));
    const auto supervised = child();

    services->openShowControl();
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(dataDir() / "copy-done"); }));
    if (fails) {
      ASSERT_TRUE(desktop.runUntil([&] { return !notOpened.empty(); }));
      desktop.runFor(std::chrono::milliseconds(50));
      EXPECT_EQ(notOpened, std::vector<std::string>{
                               pageFailureLine +
                               " Make one of these folders yours and writable, then choose Open "
                               "Show Control again."});
    } else {
      desktop.runFor(std::chrono::milliseconds(200));
      EXPECT_TRUE(notOpened.empty());
    }
    // Its errors still reach the program's own standard error.
    EXPECT_EQ(desktop.consoleLines,
              fails ? std::vector<std::string>{pageFailureLine} : std::vector<std::string>{});
    EXPECT_EQ(child(), supervised);
    EXPECT_EQ(services->state(), State::running);
    EXPECT_EQ(log().substr(logged), "Vessaro is running\n");  // the copy's output is not logged
    std::filesystem::remove(dataDir() / "copy-done");
    touch("go");
    ASSERT_TRUE(runUntilExitHandled());
  }
}

}  // namespace
}  // namespace vessaro::testing
