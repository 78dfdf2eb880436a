#include "platform/qt/qt_desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QSessionManager>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <utility>

#include "platform/posix/key_sender_check.h"
#include "platform/posix/session_probe.h"
#include "platform/qt/file_viewer.h"
#include "platform/qt/icon_rendering.h"
#include "platform/qt/menu_builder.h"
#include "platform/qt/menu_window.h"
#include "platform/qt/modal_dialogs.h"
#include "platform/qt/progress_window.h"
#include "platform/qt/qt_timer.h"
#include "platform/qt/status_item.h"
#include "platform/task.h"

#ifndef VESSARO_VERSION
// Used when the build defines no version; the about box shows it.
#define VESSARO_VERSION "0"
#endif

namespace vessaro::platform::qt {
namespace {

const QString applicationName = QStringLiteral("Vessaro");

// The installation's share folder: the executable lives in <prefix>/bin.
QString shareFolder() {
  // The path is cleaned as text: /usr/bin/../share becomes /usr/share.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share"));
}

// Decodes the picture instead of only looking for the file, at a small size so that a large one
// costs little. A null image means that reading failed.
bool canDraw(const std::filesystem::path& file) {
  QImageReader reader(QString::fromStdString(file.string()));
  reader.setScaledSize(QSize(22, 22));
  return !reader.read().isNull();
}

// Tries the installed file, then the icon theme, then a drawn symbol, so there is an icon even
// when run outside an installation. The trial pixmap catches a file that exists but cannot be
// rendered.
QIcon applicationIcon() {
  const QString installed =
      shareFolder() + QStringLiteral("/icons/hicolor/scalable/apps/vessaro.svg");
  if (QFileInfo::exists(installed)) {
    QIcon icon(installed);
    if (!icon.pixmap(QSize(22, 22)).isNull()) return icon;
  }
  QIcon themed = QIcon::fromTheme(QStringLiteral("vessaro"));
  if (!themed.isNull()) return themed;
  return drawnPlaySymbol(QColor(0x2b, 0x5c, 0xb8));
}

}  // namespace

QtDesktop::QtDesktop(const char* programPath, Options options)
    : programPath_(programPath == nullptr ? "vessaro" : programPath),
      options_(std::move(options)),
      termination_(delegate_, [this] {
        signals_.ignoreQuitSignalsFromNowOn();
        QCoreApplication::exit(0);
      }) {
  argv_[0] = programPath_.data();
  if (QCoreApplication::instance() == nullptr) {
    ownApplication_ = std::make_unique<QApplication>(argc_, argv_);
  }
  QApplication::setApplicationName(applicationName);
  QApplication::setApplicationVersion(QStringLiteral(VESSARO_VERSION));
  QGuiApplication::setApplicationDisplayName(applicationName);
  QGuiApplication::setDesktopFileName(QStringLiteral("vessaro"));
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(applicationIcon());

  context_ = std::make_unique<QObject>();
  opener_ = std::make_shared<DesktopOpener>(options_.openerPatience);
  termination_.setOutcomeHandler([this](bool ends) {
    for (auto& reply : std::exchange(quitReplies_, {})) reply(ends);
  });
  if (!options_.sessionProbe) {
    options_.sessionProbe = [device = options_.uinputPath] {
      return device.empty() ? probeSession() : probeSessionWithDevice(device);
    };
  }

  signalWatch_ = std::make_unique<QSocketNotifier>(signals_.descriptor(), QSocketNotifier::Read);
  QObject::connect(signalWatch_.get(), &QSocketNotifier::activated, context_.get(),
                   [this] { onQuitSignal(); });

  QObject::connect(qApp, &QGuiApplication::commitDataRequest, context_.get(),
                   [this](QSessionManager& manager) {
                     if (manager.allowsInteraction()) {
                       if (!sessionMayEnd()) manager.cancel();
                       manager.release();
                     } else if (!sessionMayEnd()) {
                       manager.cancel();
                     }
                   });
}

QtDesktop::~QtDesktop() {
  // The Qt objects go first; the application object, declared before them, goes last.
  notifications_.reset();
  opener_.reset();
  signalWatch_.reset();
  menuWindow_.reset();
  // Open dialogs close without an answer: the queue their answer would go to goes next.
  openDialogs_.clear();
  menuBar_.reset();
  context_.reset();
}

int QtDesktop::run() {
  // An end that came before the loop started (exit() does nothing then) still ends the run.
  if (termination_.hasEnded()) return 0;
  // Queued, so the launch runs inside the event loop, where a quit during launch can end it.
  // launched_ keeps a second run() from launching again.
  QMetaObject::invokeMethod(
      context_.get(),
      [this] {
        if (launched_) return;
        launched_ = true;
        if (delegate_ != nullptr) delegate_->applicationDidFinishLaunching();
      },
      Qt::QueuedConnection);
  QApplication::exec();
  return 0;
}

void QtDesktop::setMainMenu(std::shared_ptr<Menu> menu) {
  // A bar of its own, without a window: it shows where the desktop has a global menu bar.
  menuBar_ = std::make_unique<QMenuBar>();
  // Without a menu the new bar stays empty, which also clears what the previous bar showed.
  if (menu) {
    fillMenuBar(*menuBar_, *menu, [this](MenuAction action) { performApplicationAction(action); });
  }
}

std::unique_ptr<StatusItem> QtDesktop::createStatusItem() {
  // Not QSystemTrayIcon::isSystemTrayAvailable(): asking Qt fixes its choice of tray protocol
  // for the rest of the run, even before any host exists.
  // Without a probe of the tests', the item watches the desktop for tray hosts.
  return std::make_unique<QtStatusItem>(
      [this](MenuAction action) { performApplicationAction(action); }, options_.trayHostProbe);
}

std::optional<Image> QtDesktop::imageNamed(const std::string& name) {
  const auto resources = resourceDirectory();
  // A name with a slash is refused, which keeps the lookup directly inside the resource folder.
  // For "play" the loop tries play.svg, then play.png.
  if (!resources || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  for (const char* extension : {".svg", ".png"}) {
    const auto file = *resources / (name + extension);
    // A picture that cannot be drawn (a damaged file, no image plugin for its format) counts
    // as missing, so that the caller falls back to another.
    if (std::filesystem::is_regular_file(file) && canDraw(file)) {
      Image image;
      image.kind = Image::Kind::resource;
      image.name = name;
      image.file = file;
      return image;
    }
  }
  return std::nullopt;
}

std::optional<Image> QtDesktop::systemSymbolImage(const std::string& name,
                                                  const std::string& accessibilityDescription) {
  // Only names that map to a theme icon give an image, so the caller can fall back for the others.
  if (themeIconForSymbol(name).isEmpty()) return std::nullopt;
  Image image;
  image.kind = Image::Kind::systemSymbol;
  image.name = name;
  image.accessibilityDescription = accessibilityDescription;
  return image;
}

void QtDesktop::showMenuWindow(std::string title, std::shared_ptr<Menu> menu) {
  // The window is kept while both the menu object and the title are the same, so showing it again
  // only brings it forward. A different menu object with equal entries still gets a new window,
  // since the controls follow the items of the old one.
  if (!menuWindow_ || menuWindow_->menu() != menu ||
      menuWindow_->windowTitle().toStdString() != title) {
    menuWindow_ = std::make_unique<MenuWindow>(
        title, std::move(menu), [this](MenuAction action) { performApplicationAction(action); });
  }
  menuWindow_->present();
}

void QtDesktop::hideMenuWindow() {
  if (menuWindow_) menuWindow_->hide();
}

QWidget* QtDesktop::menuWindow() {
  return menuWindow_.get();
}

void QtDesktop::showAlert(Alert alert, bool bringToFront,
                          std::function<void(int answer)> answered) {
  keepOpen([&](auto closed) { return showAlertBox(alert, bringToFront, closed); },
           std::move(answered));
}

void QtDesktop::showOpenPanel(OpenPanel panel, bool bringToFront,
                              std::function<void(OpenPanelResult)> answered) {
  keepOpen([&](auto closed) { return showFolderDialog(panel, bringToFront, closed); },
           std::move(answered));
}

template <class Show, class Answer>
void QtDesktop::keepOpen(Show show, std::function<void(Answer)> answered) {
  auto id = nextDialogId_++;
  // Told inside the dialog's signal: the answer and the dialog's end wait for the main queue,
  // so the part that asked hears it from a task of its own.
  auto closed = [this, id, answered = std::move(answered)](Answer answer) {
    dispatchAsync([this, id, answered, answer = std::move(answer)]() mutable {
      openDialogs_.erase(id);
      answered(std::move(answer));
    });
  };
  openDialogs_.emplace(id, show(std::function<void(Answer)>(std::move(closed))));
}

std::unique_ptr<ProgressPanel> QtDesktop::showProgress(std::string title,
                                                       std::function<void()> cancel) {
  return std::make_unique<ProgressWindow>(title, std::move(cancel));
}

void QtDesktop::openURL(const std::string& address, OpenFailure failed) {
  opener_->open(QUrl(QString::fromStdString(address)), std::move(failed));
}

void QtDesktop::activateFileViewerSelecting(const std::vector<std::filesystem::path>& paths,
                                            OpenFailure failed) {
  // Told once, however many parent folders fail to open.
  auto once = std::make_shared<OpenFailure>(std::move(failed));
  revealInFileViewer(paths,
                     [opener = std::weak_ptr<DesktopOpener>(opener_), once](const QUrl& folder) {
                       // Holds no ownership, so a late call after the desktop is gone finds no
                       // opener and does nothing.
                       auto current = opener.lock();
                       if (current == nullptr) return;
                       current->open(folder, [once](std::string reason) {
                         // All copies of the callback share one handler, and it is emptied before
                         // it is called. If three folders fail, the first failure is told and the
                         // other two find it empty.
                         if (auto tell = std::exchange(*once, nullptr)) tell(std::move(reason));
                       });
                     });
}

bool QtDesktop::postNotification(Notification notification) {
  // Created with the first notification, so the session bus is not used for notifications before
  // one is posted.
  if (!notifications_) notifications_ = std::make_unique<QtNotifications>();
  return notifications_->post(std::move(notification));
}

void QtDesktop::reportOnConsole(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void QtDesktop::dispatchAsync(std::function<void()> work) {
  // Queued even when called on the GUI thread, so the work starts after the caller has returned to
  // the event loop. This also makes it the way for other threads to reach the GUI thread.
  QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

void QtDesktop::dispatchAfter(std::chrono::milliseconds delay, std::function<void()> work) {
  // Precise: a coarse timer may fire up to 5% early, and delayed work must wait its delay.
  QTimer::singleShot(delay, Qt::PreciseTimer, context_.get(), std::move(work));
}

std::unique_ptr<Timer> QtDesktop::scheduledTimer(std::chrono::milliseconds interval, bool repeats,
                                                 std::function<void(Timer&)> tick) {
  return std::make_unique<QtTimer>(interval, repeats, std::move(tick));
}

std::chrono::system_clock::time_point QtDesktop::now() {
  return std::chrono::system_clock::now();
}

bool QtDesktop::keyPressesAllowed() {
  const SessionFacts facts = options_.sessionProbe();
  if (!options_.keyPressRule || !options_.keyPressRule(facts)) return false;
  // The rule cannot see everything that stops the sender (a display it cannot reach, a key
  // device that cannot be made), so the sender is asked. The poll asks every two seconds: the
  // sender runs again only when the facts change. Bounded, and a few milliseconds as a rule,
  // which the main thread can afford once per change.
  if (senderAnswer_ && senderAnswer_->facts == facts) return senderAnswer_->ready;
  posix::KeySenderAnswer answer;
  if (keySender_.empty()) {
    answer.reason = "Vessaro has no key sender to press keys with.";
  } else {
    answer = posix::askKeySender({keySender_, options_.uinputPath, facts});
  }
  if (!answer.ready) reportOnConsole(answer.reason);
  senderAnswer_ = SenderAnswer{facts, answer.ready};
  return answer.ready;
}

void QtDesktop::setKeySender(std::filesystem::path sender) {
  keySender_ = std::move(sender);
  senderAnswer_.reset();
}

void QtDesktop::showHowToAllowKeyPresses(OpenFailure failed) {
  // The help page that explains how to allow synthetic key presses on this desktop.
  const auto resources = resourceDirectory();
  if (!resources) {
    opener_->tell(std::move(failed), "The installation has no resource folder to hold it.");
    return;
  }
  QUrl page = QUrl::fromLocalFile(
      QString::fromStdString((*resources / "help" / "permissions.html").string()));
  page.setFragment(QStringLiteral("accessibility"));
  opener_->open(page, std::move(failed));
}

std::vector<std::filesystem::path> QtDesktop::applicationSupportDirectories() {
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // An empty name means that no such location could be determined; as a path it would stand for
  // the working directory.
  if (dataHome.isEmpty()) return {};
  return {std::filesystem::path(dataHome.toStdString())};
}

std::optional<std::filesystem::path> QtDesktop::userConfigurationDirectory() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (folder.isEmpty()) return std::nullopt;
  return std::filesystem::path(folder.toStdString());
}

std::optional<std::filesystem::path> QtDesktop::resourceDirectory() {
  const QString folder = shareFolder() + QStringLiteral("/vessaro");
  // Answers only with a folder that exists, so callers can take an empty answer as having no
  // resources at all.
  if (!QFileInfo(folder).isDir()) return std::nullopt;
  return std::filesystem::path(folder.toStdString());
}

std::filesystem::path QtDesktop::bundlePath() {
  // The system's own bytes: Qt's name of it is text, which loses any byte that is not UTF-8.
  if (auto own = currentExecutablePath(); !own.empty()) return own;
  return std::filesystem::path(QCoreApplication::applicationFilePath().toStdString());
}

void QtDesktop::handleReopen() {
  if (delegate_ != nullptr) delegate_->applicationShouldHandleReopen(false);
}

void QtDesktop::handleQuitRequest(std::function<void(bool ends)> reply) {
  // The outcome has already been given, so a reply queued now would wait for an announcement that
  // does not come.
  if (termination_.hasEnded()) {
    reply(true);
    return;
  }
  // Queued before terminate(), since the outcome may be settled inside that call. A request that
  // arrives while an answer is pending starts no second round: both replies get the same outcome.
  quitReplies_.push_back(std::move(reply));
  if (!termination_.isWaitingForReply()) terminate();
}

void QtDesktop::performApplicationAction(MenuAction action) {
  switch (action) {
    case MenuAction::quit:
      terminate();
      break;
    case MenuAction::hide:
      for (QWidget* window : QApplication::topLevelWidgets()) {
        // Covers the menu window and open dialogs alike; hidden ones are left untouched.
        if (window->isVisible()) window->hide();
      }
      break;
    case MenuAction::about:
      QMessageBox::about(
          nullptr, QStringLiteral("About ") + applicationName,
          applicationName + QStringLiteral("\nVersion ") + QCoreApplication::applicationVersion());
      break;
    case MenuAction::none:
    case MenuAction::command:
      break;
  }
}

bool QtDesktop::sessionMayEnd() {
  // terminate() can return while the delegate's answer is still pending; that counts as no, so the
  // session is not ended under an open question.
  terminate();
  return termination_.hasEnded();
}

void QtDesktop::onQuitSignal() {
  // A burst of signals is one quit request.
  if (signals_.takeSignals() > 0) terminate();
}

}  // namespace vessaro::platform::qt
