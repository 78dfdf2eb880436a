#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "permissions/permission_texts.h"
#include "platform/files.h"
#include "platform/private_folder.h"
#include "shell/app_delegate.h"
#include "shell/state_line.h"

namespace vessaro {
namespace {

using platform::Menu;
using platform::MenuAction;
using platform::MenuItem;
using platform::MenuTarget;

constexpr int menuBarIconPoints = 18;

std::shared_ptr<Menu> makeApplicationMenu() {
  auto applicationMenu = std::make_shared<Menu>(std::string(productName));
  applicationMenu->addItemWithTitle("About Vessaro", MenuAction::about, "");
  applicationMenu->addItem(MenuItem::separatorItem());
  applicationMenu->addItemWithTitle("Hide Vessaro", MenuAction::hide, "h");
  applicationMenu->addItem(MenuItem::separatorItem());
  applicationMenu->addItemWithTitle("Quit Vessaro", MenuAction::quit, "q");

  auto mainMenu = std::make_shared<Menu>();
  auto applicationItem = std::make_shared<MenuItem>("", MenuAction::none, "");
  applicationItem->setSubmenu(std::move(applicationMenu));
  mainMenu->addItem(std::move(applicationItem));
  return mainMenu;
}

// The template resource, or the system's symbol when the installation lacks it.
std::optional<platform::Image> menuBarImage(platform::Desktop& desktop) {
  if (auto icon = desktop.imageNamed("MenuBarIcon")) {
    icon->isTemplate = true;
    icon->width = menuBarIconPoints;
    icon->height = menuBarIconPoints;
    icon->accessibilityDescription = std::string(productName);
    return icon;
  }
  return desktop.systemSymbolImage("play.rectangle.fill", std::string(productName));
}

}  // namespace

void AppDelegate::refuseDataFolder() {
  // Whatever the show services or the log would write there, its owner could read or
  // replace: nothing is started, and the program ends once the person has read why.
  tell("Vessaro cannot use its data folder",
       "The folder " + paths.dataDir.string() +
           " belongs to another user. Move it away or have its owner remove it, then start "
           "Vessaro again.",
       [this] { desktop.terminate(); });
}

void AppDelegate::applicationDidFinishLaunching() {
  // A directory that cannot be made shows up later, when the log or the services need it.
  (void)platform::files::createDirectory(paths.dataDir, true, dataDirMode);
  if (platform::makeOwnFolderPrivate(paths.dataDir) == platform::FolderOwner::anotherUser) {
    refuseDataFolder();
    return;
  }
  // An import cut short (a crash, a kill, a power cut) is settled before the services see
  // the data; its leftovers go off the main thread.
  importRun.cleanUpImportLeftovers();

  desktop.setMainMenu(makeApplicationMenu());

  statusItem = desktop.createStatusItem();
  if (statusItem != nullptr) {
    statusItem->setShownHandler([controller = weak_from_this()] {
      if (auto self = controller.lock()) self->trayPresenceChanged();
    });
  }

  if (platform::StatusButton* button = statusItem ? statusItem->button() : nullptr) {
    button->setImage(menuBarImage(desktop));
    button->setToolTip(std::string(productName));
  }

  statusMenu = std::make_shared<Menu>();
  stateItem->setEnabled(false);
  statusMenu->addItem(stateItem);
  statusMenu->addItem(MenuItem::separatorItem());

  // The desktop may hold on to the menu for longer than the controller lives: items hold the
  // controller weakly and do nothing once it is gone.
  const auto addCommand = [&](std::string title, std::string key, void (AppDelegate::*command)()) {
    auto item = statusMenu->addItemWithTitle(std::move(title), MenuAction::command, std::move(key));
    item->setTarget(MenuTarget::controller, [controller = weak_from_this(), command] {
      if (auto self = controller.lock()) ((*self).*command)();
    });
    return item;
  };
  addCommand("Open Show Control", "o", &AppDelegate::openShowControl);
  addCommand("Open Cloud Workspace", "", &AppDelegate::openCloud);
  statusMenu->addItem(MenuItem::separatorItem());
  addCommand("Start Show Services", "", &AppDelegate::startFromMenu);
  addCommand(std::string(permissionTexts.menuEntry), "", &AppDelegate::openPermissions);
  addCommand("Show Data Folder", "", &AppDelegate::showData);
  addCommand("Show Log", "", &AppDelegate::showLog);
  addCommand("Import From Earlier Version\u2026", "", &AppDelegate::importEarlier);
  statusMenu->addItem(MenuItem::separatorItem());
  startAtLoginItem = addCommand("Start at Login", "", &AppDelegate::toggleStartAtLogin);
  startAtLoginItem->setCheckable(true);
  refreshStartAtLogin();
  // The entry may have been changed by hand since the menu was last open.
  statusMenu->setWillOpenHandler([controller = weak_from_this()] {
    if (auto self = controller.lock()) self->refreshStartAtLogin();
  });
  statusMenu->addItemWithTitle("Quit Vessaro", MenuAction::quit, "q")
      ->setTarget(MenuTarget::application);

  // Attached only once complete; only then may the services start and change the state line.
  if (statusItem != nullptr) statusItem->setMenu(statusMenu);
  desktop.dispatchAfter(missingTrayGrace, [controller = weak_from_this()] {
    if (auto self = controller.lock()) self->noticeMissingTray();
  });

  services.startServices();
  permissionWatch.checkAccessibility();
}

}  // namespace vessaro
