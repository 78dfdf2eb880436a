#include "import/import_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_desktop.h"
#include "support/temp_dir.h"

namespace vessaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = ImportRun::State;
namespace fs = std::filesystem;

// The import on its own, with a host that notes what it is asked and keeps each dialog open
// until the test answers it, as a person would, through the part's answer events.
class ImportRunPart : public ::testing::Test, public ImportRun::Host {
 protected:
  ImportRunPart() {
    writeFile(earlier.path() / ".runtime" / "show.sqlite", "earlier db");
    writeFile(dataDir() / "show.sqlite", "current db");
    run = std::make_unique<ImportRun>(desktop, desktop, ImportRun::Paths{dataDir(), home.path()},
                                      *this);
  }
  ~ImportRunPart() override {
    desktop.runUntil([&] { return !run->works(); });
    run.reset();
  }

  void showAlert(platform::Alert alert, bool, std::function<void(int)> answered) override {
    asked.push_back("alert:" + alert.messageText);
    alertTexts.push_back(alert.informativeText);
    openAlerts.push_back(std::move(answered));
  }
  void showOpenPanel(platform::OpenPanel, bool /*bringToFront*/,
                     std::function<void(platform::OpenPanelResult)> answered) override {
    asked.push_back("panel");
    openPanels.push_back(std::move(answered));
  }
  bool servesShow() override { return serving; }
  bool holdsChild() override { return false; }
  void askServicesToStop(std::function<void(bool, std::string)> answer) override {
    asked.push_back("stop");
    stopAnswers.push_back(std::move(answer));
  }
  void startServices() override { asked.push_back("start"); }
  bool importSettled() override { return quitWaits; }
  void notice(std::string summary, std::string) override { asked.push_back("notice:" + summary); }

  fs::path dataDir() const { return home.path() / "Vessaro"; }
  // The person closes the oldest open alert with `answer`; its event comes on the main queue.
  void answerAlert(int answer = platform::alertFirstButtonReturn) {
    ASSERT_FALSE(openAlerts.empty());
    auto answered = std::move(openAlerts.front());
    openAlerts.erase(openAlerts.begin());
    answered(answer);
    desktop.drainMainQueue();
  }
  void answerPanel(platform::OpenPanelResult result) {
    ASSERT_FALSE(openPanels.empty());
    auto answered = std::move(openPanels.front());
    openPanels.erase(openPanels.begin());
    answered(std::move(result));
    desktop.drainMainQueue();
  }
  void chooseEarlier() { answerPanel({platform::modalResponseOK, earlier.path()}); }
  void waitForTheReport() {
    ASSERT_TRUE(desktop.runUntil([&] { return run->state() != State::working; }));
  }

  FakeDesktop desktop;
  TempDir home;
  TempDir earlier;
  bool serving = false;
  bool quitWaits = false;
  std::unique_ptr<ImportRun> run;
  std::vector<std::string> asked;
  std::vector<std::string> alertTexts;
  std::vector<std::function<void(int)>> openAlerts;
  std::vector<std::function<void(platform::OpenPanelResult)>> openPanels;
  std::vector<std::function<void(bool, std::string)>> stopAnswers;
};

// The panel, the confirmation and the result alert each wait for their answer; the services
// start again only once the person has read the resul
TEST_F(ImportRunPart, EachDialogsAnswerIsTheNextStep) {
  run->importEarlier();
  EXPECT_EQ(run->state(), State::choosing);
  // A second Import while the panel is open is left to i
  run->importEarlier();
  EXPECT_THAT(asked, ElementsAre("panel"));

  chooseEarlier();
  EXPECT_EQ(run->state(), State::confirming);
  EXPECT_THAT(asked, ElementsAre("panel", "alert:Import show data?"));

  answerAlert(platform::alertFirstButtonReturn);
  waitForTheReport();
  EXPECT_EQ(run->state(), State::reporting);
  EXPECT_THAT(asked, ElementsAre("panel", "alert:Import show data?", "alert:Import complete"));
  EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "earlier db");

  answerAlert();
  EXPECT_EQ(run->state(), State::idle);
  EXPECT_EQ(asked.back(), "start");
}

TEST_F(ImportRunPart, APanelOrConfirmationAnsweredNoEndsTheCommandWithNothingTouched) {
  const struct {
    const char* what;
    std::function<void()> answer;
    std::vector<std::string> asked;
  } cases[] = {
      {"panel cancelled",
       [this] {
         answerPanel({platform::modalResponseCancel, earlier.path()});
       },
       {"panel"}},
      {"no folder",
       [this] {
         answerPanel({platform::modalResponseOK, std::nullopt});
       },
       {"panel"}},
      {"no show data",
       [this] {
         answerPanel({platform::modalResponseOK, dataDir() / "x"});
       },
       {"panel", "alert:Nothing to import"}},
      {"confirmation declined",
       [this] {
         chooseEarlier();
         answerAlert(platform::alertSecondButtonReturn);
       },
       {"panel", "alert:Import show data?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asked.clear();
    serving = true;
    run->importEarlier();
    c.answer();
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(run->state(), State::idle);
    EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "current db");
    openAlerts.clear();
  }
}

// Serving services are asked first; their refusal postpones the import with their words.
TEST_F(ImportRunPart, AConfirmationWhileTheServicesServeAsksThemToStop) {
  serving = true;
  run->importEarlier();
  chooseEarlier();
  answerAlert();
  EXPECT_EQ(run->state(), State::stoppingServices);
  ASSERT_EQ(stopAnswers.size(), 1u);
  stopAnswers[0](false, "Main Hall is live");
  desktop.drainMainQueue();
  EXPECT_EQ(run->state(), State::idle);
  EXPECT_EQ(asked.back(), "alert:Import postponed");
  EXPECT_EQ(alertTexts.back(), "Main Hall is live");
  EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "current db");
}

// Answers that come after a quit was decided start nothing.
TEST_F(ImportRunPart, AnswersAfterAQuitWasDecidedStartNothing) {
  run->importEarlier();
  chooseEarlier();
  run->close();
  answerAlert();
  EXPECT_EQ(run->state(), State::closed);
  EXPECT_THAT(stopAnswers, IsEmpty());
  EXPECT_EQ(asked, (std::vector<std::string>{"panel", "alert:Import show data?"}));
  EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "current db");
}

// A quit that waited for the work goes on from its safe point: no result, no star
TEST_F(ImportRunPart, AQuitThatWaitedForTheWorkGetsNoReport) {
  quitWaits = true;
  run->performImport(earlier.path() / ".runtime");
  waitForTheReport();
  EXPECT_EQ(run->state(), State::idle);
  EXPECT_THAT(asked, IsEmpty());
  EXPECT_EQ(readFile(dataDir() / "show.sqlite"), "earlier db");
}

}  // namespace
}  // namespace vessaro::testing
