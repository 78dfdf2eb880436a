#include <filesystem>
#include <string>

#include "supervision/supervision_fixture.h"

namespace vessaro::testing {
namespace {

// Serves until told to stop; a second copy (show control) notes its start and ends at once.
const std::string cycleScript =
    "if [ -e \"$HALVEXO_DATA_DIR/serving\" ]; then echo >> \"$HALVEXO_DATA_DIR/copies\"; exit 0; "
    "fi\n"
    "touch \"$HALVEXO_DATA_DIR/serving\"\n"
    "printf 'Vessaro is running\\n'\n" +
    waitForFile("go") +
    "rm -f \"$HALVEXO_DATA_DIR/serving\" \"$HALVEXO_DATA_DIR/go\"\n"
    "exit 0\n";

std::size_t copiesStarted(const std::filesystem::path& dataDir) {
  const auto file = dataDir / "copies";
  return std::filesystem::exists(file) ? readFile(file).size() : 0;
}

class SupervisionCycles : public ServicesTest {
 protected:
  void runCycle() {
    const std::size_t copies = copiesStarted(dataDir());
    services->startServices();
    ASSERT_TRUE(desktop.runUntil([&] { return services->state() == State::running; },
                                 std::chrono::seconds(30)));
    services->openShowControl();  // an unwatched second copy, which must be reaped all the same
    ASSERT_TRUE(waitFor([&] { return copiesStarted(dataDir()) == copies + 1; }));
    touch("go");
    ASSERT_TRUE(
        desktop.runUntil([&] { return !services->holdsChild(); }, std::chrono::seconds(30)));
    ASSERT_EQ(services->state(), State::stopped);
  }
};

TEST_F(SupervisionCycles, ThreeHundredStartsLeaveNothingBehind) {
  install.setLaunchScript(cycleScript);
  // One cycle first, so that whatever the platform sets up once is in place.
  ASSERT_NO_FATAL_FAILURE(runCycle());
  // The copy's reader ends on its own thread just after the copy is reaped; the baseline is
  // taken once it has, or its thread and pipe would count as the idle state.
  ASSERT_TRUE(waitFor([] { return childProcesses().empty() && threadCount() == 1; },
                      std::chrono::seconds(30)));
  const int descriptors = openDescriptorCount();
  const int threads = threadCount();

  for (int cycle = 0; cycle < 300; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_NO_FATAL_FAILURE(runCycle());
    states.clear();
    ends.clear();
  }

  EXPECT_TRUE(waitFor([] { return childProcesses().empty(); }, std::chrono::seconds(30)))
      << "children left: " << childProcesses().size();
  EXPECT_TRUE(waitFor([&] { return threadCount() == threads; }, std::chrono::seconds(30)))
      << threadCount() << " threads, " << threads << " before";
  EXPECT_TRUE(
      waitFor([&] { return openDescriptorCount() == descriptors; }, std::chrono::seconds(30)))
      << openDescriptorCount() << " descriptors, " << descriptors << " before";
}

}  // namespace
}  // namespace vessaro::testing
