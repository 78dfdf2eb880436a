#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "import_fixture.h"

namespace vessaro::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A copy that fails part-way for real: the import runs in a forked copy of this test whose
// file size limit is below the size of one file of the source, so the system refuses that
// write (the test runs as root, where permission bits would not stop anything).
class ImportFault : public ImportFixture {
 protected:
  static constexpr rlim_t sizeLimit = 1 << 20;

  // Runs performImport in a child process under the limit; returns the result alert's
  // message and informative text, one per line.
  std::string performImportUnderSizeLimit(const fs::path& source) {
    // A fork copies only the calling thread; let the helpers of earlier work finish first.
    waitFor([&] { return threadCount() <= threadsAtStart; });
    const auto outcome = root() / "outcome";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{sizeLimit, sizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      Access::performImport(*controller, source);
      int code = 0;
      if (desktop.alerts.size() != 1) code = 2;
      if (Access::launcher(*controller) == nullptr) code = 3;  // services not started
      if (code == 0) {
        writeFile(outcome, desktop.alerts[0].alert.messageText + "\n" +
                               desktop.alerts[0].alert.informativeText);
      }
      // The restarted services end at once; wait for that, so nothing of theirs is cut off.
      desktop.runUntil([&] { return Access::launcher(*controller) == nullptr; });
      // Leave without the exit checks of a sanitizer: in a forked copy it would count its
      // own helper threads as leaked.
      ::syscall(SYS_exit_group, code);
      ::_exit(code);  // not reached
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return readFile(outcome);
  }
};

TEST_F(ImportFault, ACopyThatFailsPartWayLeavesTheFailingEntryAsItWas) {
  const auto source = root() / "earlier";
  writeFile(dataDir() / "show.sqlite", "current db");
  for (int i = 0; i < 12; ++i) {
    const auto name = "entry" + std::to_string(i);
    writeFile(source / name / "part", "new " + name);
    writeFile(dataDir() / name / "part", "old " + name);
    writeFile(dataDir() / name / "only-old", "old " + name);
  }
  // The entry in the middle of the system's listing order gets a file over the limit,
  // behind a small one, so its copy fails after it has begun.
  std::vector<std::string> order;
  for (const auto& entry : fs::directory_iterator(source)) {
    order.push_back(entry.path().filename().string());
  }
  const std::size_t failing = order.size() / 2;
  writeFile(source / order[failing] / "a-small-one", "small");
  writeFile(source / order[failing] / "big", std::string(4 * sizeLimit, 'x'));
  const auto dataBefore = snapshot(dataDir());
  const auto sourceBefore = snapshot(source);

  const auto outcome = performImportUnderSizeLimit(source);

  EXPECT_THAT(outcome, ::testing::StartsWith("Import failed\n"));
  EXPECT_THAT(outcome, HasSubstr("too large"));
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    const auto entry = dataDir() / order[i];
    if (i < failing) {
      EXPECT_EQ(snapshot(entry), snapshot(source / order[i])) << "an earlier entry, replaced";
    } else {
      EXPECT_EQ(readFile(entry / "part"), "old " + order[i]) << "kept as it was";
      EXPECT_EQ(readFile(entry / "only-old"), "old " + order[i]);
      EXPECT_FALSE(fs::exists(entry / "big"));
    }
  }
  for (const auto& name : names(dataDir())) {
    EXPECT_THAT(name, Not(::testing::StartsWith(".vessaro-import"))) << "a temporary name stayed";
  }
  EXPECT_EQ(snapshot(appSupport() / "Vessaro backup 2024-03-05T14-07-09Z"), dataBefore);
  EXPECT_EQ(snapshot(source), sourceBefore);
}

}  // namespace
}  // namespace vessaro::testing
