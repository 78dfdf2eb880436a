#include "support/fake_desktop.h"

#include <algorithm>
#include <utility>

namespace vessaro::testing {

class FakeDesktop::FakeTimer : public Timer {
 public:
  FakeTimer(FakeDesktop& desktop, std::chrono::milliseconds interval, bool repeats,
            std::function<void(Timer&)> tick)
      : desktop_(&desktop),
        interval(interval),
        repeats(repeats),
        tick(std::move(tick)),
        due(desktop.virtualNow_ + interval) {
    desktop_->timers_.insert(this);
  }
  ~FakeTimer() override { invalidate(); }
  void invalidate() override {
    if (desktop_ != nullptr) desktop_->timers_.erase(this);
    desktop_ = nullptr;
  }
  bool isValid() const override { return desktop_ != nullptr; }

  FakeDesktop* desktop_;
  std::chrono::milliseconds interval;
  bool repeats;
  std::function<void(Timer&)> tick;
  std::chrono::milliseconds due;
};

FakeDesktop::FakeStatusItem::FakeStatusItem(bool withButton) {
  if (withButton) button_ = std::make_unique<FakeStatusButton>();
}

// The wall clock starts at 2024-03-05 14:07:09 UTC in every test, so texts and file names made
// from the time can be compared exactly.
FakeDesktop::FakeDesktop()
    : wallClockStart(std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} +
                     std::chrono::hours(14) + std::chrono::minutes(7) + std::chrono::seconds(9)),
      mainThread_(std::this_thread::get_id()),
      termination_(delegate_, [this] { ended = true; }) {}

FakeDesktop::~FakeDesktop() {
  // A timer may outlive the desktop. With its pointer cleared, its later invalidate() no longer
  // reaches into a set that is gone.
  for (FakeTimer* timer : timers_) timer->desktop_ = nullptr;
}

// Returns at once instead of looping: the test itself pumps the queue afterwards.
int FakeDesktop::run() {
  if (delegate_ != nullptr) delegate_->applicationDidFinishLaunching();
  return 0;
}

void FakeDesktop::record(std::string event) {
  events.push_back(std::move(event));
}

void FakeDesktop::terminate() {
  ++terminateRequests;
  record("terminate");
  const bool endedBefore = ended;
  termination_.terminate();
  // Recorded only on the change from running to ended, so a terminate() after the end adds no
  // second "ended".
  if (ended && !endedBefore) record("ended");
}

void FakeDesktop::replyToApplicationShouldTerminate(bool shouldTerminate) {
  record(shouldTerminate ? "reply:true" : "reply:false");
  // "ended" only when this reply ended the program: a reply after the end is ignored.
  const bool endedBefore = ended;
  termination_.reply(shouldTerminate);
  if (ended && !endedBefore) record("ended");
}

std::unique_ptr<platform::StatusItem> FakeDesktop::createStatusItem() {
  auto item = std::make_unique<FakeStatusItem>(statusItemHasButton);
  item->shown = statusItemShown;
  item->menuAttached = statusMenuAttached;
  lastStatusItem = item.get();
  return item;
}

void FakeDesktop::showMenuWindow(std::string title, std::shared_ptr<platform::Menu> menu) {
  menuWindowShown = true;
  menuWindowTitle = std::move(title);
  menuWindowMenu = std::move(menu);
  record("window:show");
}

void FakeDesktop::hideMenuWindow() {
  if (menuWindowShown) record("window:hide");
  menuWindowShown = false;
}

std::optional<platform::Image> FakeDesktop::imageNamed(const std::string& name) {
  if (!resourceImages.contains(name)) return std::nullopt;
  platform::Image image;
  image.kind = platform::Image::Kind::resource;
  image.name = name;
  if (resources) image.file = *resources / (name + ".svg");
  return image;
}

std::optional<platform::Image> FakeDesktop::systemSymbolImage(const std::string& name,
                                                              const std::string& description) {
  platform::Image image;
  image.kind = platform::Image::Kind::systemSymbol;
  image.name = name;
  image.accessibilityDescription = description;
  return image;
}

namespace {

class FakeProgressPanel : public platform::ProgressPanel {
 public:
  FakeProgressPanel(std::shared_ptr<FakeDesktop::ShownProgress> shown,
                    std::shared_ptr<FakeDesktop::ShownProgress>& slot)
      : shown_(std::move(shown)), slot_(slot) {}
  ~FakeProgressPanel() override {
    // Clears the desktop's slot only while it still shows this panel. If a second panel opened
    // before the first was destroyed, the slot already belongs to the second and must stay.
    if (slot_ == shown_) slot_.reset();
  }
  void setProgress(double fraction, std::string text) override {
    shown_->fraction = fraction;
    shown_->text = std::move(text);
  }
  void setCancelAllowed(bool allowed) override { shown_->cancelAllowed = allowed; }

 private:
  std::shared_ptr<FakeDesktop::ShownProgress> shown_;
  std::shared_ptr<FakeDesktop::ShownProgress>& slot_;
};

}  // namespace

std::unique_ptr<platform::ProgressPanel> FakeDesktop::showProgress(std::string title,
                                                                   std::function<void()> cancel) {
  record("progress:" + title);
  ++progressPanelsShown;
  progress = std::make_shared<ShownProgress>();
  progress->title = std::move(title);
  progress->cancel = std::move(cancel);
  // The same member goes in twice: once copied, as the panel's own share, and once by reference,
  // as the slot to clear. The desktop must therefore outlive the panel.
  return std::make_unique<FakeProgressPanel>(progress, progress);
}

bool FakeDesktop::cancelProgress() {
  if (progress == nullptr || !progress->cancelAllowed || !progress->cancel) return false;
  record("cancel-progress");
  // A copy, because the cancel action may close the panel and so destroy the function while it is
  // still running.
  auto cancel = progress->cancel;
  cancel();
  return true;
}

bool FakeDesktop::postNotification(platform::Notification notification) {
  if (!notificationService) return false;
  record("notify:" + notification.summary);
  notifications.push_back(std::move(notification));
  return true;
}

// As a desktop shows them: the alert or panel shows (and is recorded) in the call, which
// returns at once; the person answers it from a main-queue task of its own, which tells the
// answer.
void FakeDesktop::showAlert(platform::Alert alert, bool bringToFront,
                            std::function<void(int answer)> answered) {
  // The program comes to the front before the dialog shows.
  if (bringToFront) record("activate");
  alerts.push_back({alert, bringToFront});
  record("alert:" + alert.messageText);
  dispatchAsync([this, alert = std::move(alert), answered = std::move(answered)] {
    answered(answerAlert(alert));
  });
}

void FakeDesktop::showOpenPanel(platform::OpenPanel panel, bool bringToFront,
                                std::function<void(platform::OpenPanelResult)> answered) {
  if (bringToFront) record("activate");
  panels.push_back(panel);
  record("panel");
  dispatchAsync([this, answered = std::move(answered)] { answered(answerPanel()); });
}

int FakeDesktop::answerAlert(const platform::Alert& alert) {
  if (duringAlert) duringAlert(alert);
  if (!alertAnswers.empty()) {
    const int answer = alertAnswers.front();
    alertAnswers.pop_front();
    return answer;
  }
  return platform::alertFirstButtonReturn;
}

platform::OpenPanelResult FakeDesktop::answerPanel() {
  if (panelAnswers.empty()) return {};
  auto answer = panelAnswers.front();
  panelAnswers.pop_front();
  return answer;
}

void FakeDesktop::answerOpen(platform::OpenFailure& failed) {
  if (!openFailure || !failed) return;
  // The reason is copied now, so changing openFailure before the queue runs does not alter a
  // failure already on its way.
  dispatchAsync([failed = std::move(failed), reason = *openFailure] { failed(reason); });
}

void FakeDesktop::openURL(const std::string& address, platform::OpenFailure failed) {
  openedURLs.push_back(address);
  record("open:" + address);
  answerOpen(failed);
}

void FakeDesktop::activateFileViewerSelecting(const std::vector<std::filesystem::path>& paths,
                                              platform::OpenFailure failed) {
  revealed.push_back(paths);
  record("reveal:" + (paths.empty() ? std::string() : paths.front().string()));
  answerOpen(failed);
}

void FakeDesktop::showHowToAllowKeyPresses(platform::OpenFailure failed) {
  ++keyPressHelpShown;
  record("prompt");
  answerOpen(failed);
}

void FakeDesktop::dispatchAsync(std::function<void()> work) {
  // Notified under the lock: once the main thread has taken the work, the posting thread no
  // longer touches the desktop, so a test may let the desktop go right after the work ran.
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(work));
  queueChanged_.notify_all();
}

void FakeDesktop::dispatchAfter(std::chrono::milliseconds delay, std::function<void()> work) {
  // Even a delay of zero waits for the next advance(). The sequence number keeps items with equal
  // due times in the order they were added.
  delayed_.push_back({virtualNow_ + delay, sequence_++, std::move(work)});
}

std::unique_ptr<Timer> FakeDesktop::scheduledTimer(std::chrono::milliseconds interval, bool repeats,
                                                   std::function<void(Timer&)> tick) {
  return std::make_unique<FakeTimer>(*this, interval, repeats, std::move(tick));
}

std::chrono::system_clock::time_point FakeDesktop::now() {
  // Follows the virtual clock only: after advance(5s) on a new desktop it reads 14:07:14, however
  // long the test really took.
  return wallClockStart +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(virtualNow_);
}

bool FakeDesktop::runOneQueued() {
  std::function<void()> work;
  {
    std::lock_guard lock(queueMutex_);
    if (queue_.empty()) return false;
    // Taken out under the lock but run after its release, because the work may post more, and
    // dispatchAsync locking the same mutex on this thread would deadlock.
    work = std::move(queue_.front());
    queue_.pop_front();
  }
  work();
  return true;
}

void FakeDesktop::drainMainQueue() {
  // Work that queues more work is followed to the end, so work that always posts itself again
  // would never let this return.
  while (runOneQueued()) {
  }
}

// The condition is checked only after queued work has run, and once more at the limit. A condition
// that turns true without a post, such as a file appearing, is therefore noticed only at the next
// post or at the deadline.
bool FakeDesktop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    drainMainQueue();
    if (done()) return true;
    std::unique_lock lock(queueMutex_);
    if (!queueChanged_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
      // The lock must go first, since draining takes it again.
      lock.unlock();
      drainMainQueue();
      return done();
    }
  }
}

void FakeDesktop::runFor(std::chrono::milliseconds realTime) {
  // The condition never holds, so the full time passes; the virtual clock stays where it is.
  runUntil([] { return false; }, realTime);
}

void FakeDesktop::advance(std::chrono::milliseconds virtualTime) {
  const auto target = virtualNow_ + virtualTime;
  for (;;) {
    drainMainQueue();
    // The earliest due item: delayed work first at equal times, then timers.
    auto next =
        std::min_element(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
          return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
        });
    FakeTimer* nextTimer = nullptr;
    for (FakeTimer* timer : timers_) {
      // Among timers due at the same moment the set's order decides, which is by address, so tests
      // should not rely on it.
      if (nextTimer == nullptr || timer->due < nextTimer->due) nextTimer = timer;
    }
    const bool haveDelayed = next != delayed_.end() && next->due <= target;
    const bool haveTimer = nextTimer != nullptr && nextTimer->due <= target;
    if (!haveDelayed && !haveTimer) break;
    // At equal times delayed work goes before a timer. With work due at 100 ms and a timer at 100
    // ms, the work runs now and the timer on the next pass.
    if (haveDelayed && (!haveTimer || next->due <= nextTimer->due)) {
      // The maximum keeps the clock from going back for an item whose due time is already past.
      virtualNow_ = std::max(virtualNow_, next->due);
      auto work = std::move(next->work);
      // Moved out and erased before it runs: the work may call dispatchAfter, which can reallocate
      // the vector and leave the iterator invalid.
      delayed_.erase(next);
      work();
    } else {
      virtualNow_ = std::max(virtualNow_, nextTimer->due);
      if (nextTimer->repeats) {
        // Counted from the due time, not from the clock, so ticks do not drift: a 1000 ms timer
        // under advance(3500ms) ticks at 1000, 2000 and 3000, and is next due at 4000. A repeating
        // interval must be above zero, or the timer stays due and the loop goes on until it is
        // invalidated.
        nextTimer->due += nextTimer->interval;
      } else {
        // Before the tick, so a one-shot timer already reads as invalid inside its own callback.
        nextTimer->invalidate();
      }
      auto tick = nextTimer->tick;  // the tick may destroy the timer
      tick(*nextTimer);
    }
  }
  // The clock ends exactly at the target, also when nothing was due on the way.
  virtualNow_ = target;
  drainMainQueue();
}

void FakeDesktop::choose(const platform::MenuItem& item) {
  // An item aimed at the controller runs its own handler and records nothing here; the actions
  // below belong to the application.
  if (item.target() == platform::MenuTarget::controller) {
    item.performHandler();
    return;
  }
  switch (item.action()) {
    case platform::MenuAction::quit:
      terminate();
      break;
    case platform::MenuAction::hide:
      record("hide");
      break;
    case platform::MenuAction::about:
      record("about");
      break;
    case platform::MenuAction::none:
    case platform::MenuAction::command:
      break;
  }
}

std::size_t FakeDesktop::activeTimerCount() const {
  // Invalidated and destroyed timers have left the set, so this counts only those that can still
  // tick.
  return timers_.size();
}

}  // namespace vessaro::testing
