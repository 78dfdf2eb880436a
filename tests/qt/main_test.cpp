// The Qt test program's own main: one application object for every test, and a helper mode in
// which the same program plays one copy of the desktop program for the two-process tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

#include "platform/qt/qt_desktop.h"
#include "platform/qt/single_instance.h"
#include "qt_test_support.h"

namespace {

using vessaro::platform::qt::QtDesktop;
using vessaro::platform::qt::SingleInstance;

const char* claimWord(SingleInstance::Claim claim) {
  switch (claim) {
    case SingleInstance::Claim::first:
      return "first";
    case SingleInstance::Claim::handedOver:
      return "handed-over";
    case SingleInstance::Claim::noAnswer:
      return "no-answer";
    case SingleInstance::Claim::unavailable:
      return "unavailable";
  }
  return "?";
}

void say(const std::string& line) {
  std::cout << line << std::endl;  // flushed: the test reads it while this copy runs
}

// "single-instance": start as the program does (desktop, then the claim), report the claim
// and every reopen request on standard output, and run until SIGTERM.
int runSingleInstanceCopy(const char* programPath) {
  QtDesktop desktop(programPath);
  SingleInstance instance(std::getenv("VESSARO_TEST_SOCKET"));
  vessaro::testing::DelegateStub delegate;
  delegate.onReopen = [] { say("reopen"); };
  instance.setReopenHandler([&desktop] { desktop.handleReopen(); });
  const auto claim = instance.claim().claim;
  say(std::string("claim ") + claimWord(claim));
  if (claim != SingleInstance::Claim::first)
    return claim == SingleInstance::Claim::handedOver ? 0 : 1;
  desktop.setDelegate(&delegate);
  delegate.onLaunch = [] { say("running"); };
  const int status = desktop.run();
  desktop.setDelegate(nullptr);
  say("ended");
  return status;
}

// "layout": report where the desktop finds its resources, for a copy of this program placed in
// an installation layout.
int reportLayout(const char* programPath) {
  QtDesktop desktop(programPath);
  const auto resources = desktop.resourceDirectory();
  say("resources " + (resources ? resources->string() : std::string("none")));
  say("bundle " + desktop.bundlePath().string());
  const auto icon = desktop.imageNamed("MenuBarIcon");
  say("image " + (icon ? icon->file.string() : std::string("none")));
  return 0;
}

// "workspace": once launched, open an address, reveal a path or show the key-press help, as told by
// VESSARO_TEST_ACTION ("open <address>", "reveal <path>", "prompt"), and report a failure to open
// it ("failed <reason>"); run until SIGTERM. The desktop's opener is whichever xdg-open is first
// on PATH, given VESSARO_TEST_OPENER_PATIENCE_MS (when set) to answer.
int runWorkspaceAction(const char* programPath) {
  QtDesktop::Options options;
  if (const char* patience = std::getenv("VESSARO_TEST_OPENER_PATIENCE_MS")) {
    options.openerPatience = std::chrono::milliseconds(std::atoi(patience));
  }
  QtDesktop desktop(programPath, options);
  vessaro::testing::DelegateStub delegate;
  const std::string action = std::getenv("VESSARO_TEST_ACTION");
  const auto failed = [](std::string reason) { say("failed " + reason); };
  delegate.onLaunch = [&] {
    if (action.rfind("open ", 0) == 0) desktop.openURL(action.substr(5), failed);
    if (action.rfind("reveal ", 0) == 0) {
      desktop.activateFileViewerSelecting({action.substr(7)}, failed);
    }
    if (action == "prompt") desktop.showHowToAllowKeyPresses(failed);
    say("done");
  };
  desktop.setDelegate(&delegate);
  const int status = desktop.run();
  desktop.setDelegate(nullptr);
  return status;
}

// "quit-then-signals": quit at launch, then send itself SIGTERM and SIGINT while the program
// ends: after the loop has returned, and after the desktop is gone. Ends 0 when they are
// ignored.
int quitThenSignals(const char* programPath) {
  {
    QtDesktop desktop(programPath);
    vessaro::testing::DelegateStub delegate;
    delegate.onLaunch = [&desktop] { desktop.terminate(); };
    desktop.setDelegate(&delegate);
    const int status = desktop.run();
    desktop.setDelegate(nullptr);
    if (status != 0) return status;
    std::raise(SIGTERM);
    std::raise(SIGINT);
    say("loop ended");
  }
  std::raise(SIGTERM);
  std::raise(SIGINT);
  say("desktop gone");
  return 0;
}

// "broken-pipe": once launched, write to a pipe whose reader has gone and send itself SIGPIPE;
// report what the write answered and, from the next turn of the loop, that the program still
// runs and how often it was asked to quit; then end.
int writeToABrokenPipe(const char* programPath) {
  QtDesktop desktop(programPath);
  vessaro::testing::DelegateStub delegate;
  delegate.onLaunch = [&] {
    int ends[2];
    if (::pipe(ends) != 0) {
      say("no pipe");
      desktop.terminate();
      return;
    }
    ::close(ends[0]);
    const ssize_t written = ::write(ends[1], "x", 1);
    const int error = errno;
    ::close(ends[1]);
    say(written == -1 && error == EPIPE ? "write EPIPE" : "write " + std::to_string(written));
    std::raise(SIGPIPE);
    desktop.dispatchAsync([&] {
      say("running, asked to quit " + std::to_string(delegate.gateQuestions) + " times");
      desktop.terminate();
    });
  };
  desktop.setDelegate(&delegate);
  const int status = desktop.run();
  desktop.setDelegate(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* helper = std::getenv("VESSARO_QT_TEST_HELPER")) {
    const std::string mode(helper);
    if (mode == "single-instance") return runSingleInstanceCopy(argv[0]);
    if (mode == "layout") return reportLayout(argv[0]);
    if (mode == "workspace") return runWorkspaceAction(argv[0]);
    if (mode == "quit-then-signals") return quitThenSignals(argv[0]);
    if (mode == "broken-pipe") return writeToABrokenPipe(argv[0]);
    std::cerr << "unknown helper mode: " << mode << '\n';
    return 2;
  }
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests at build time happens without a display too.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
