/*
 * Keeps menu entries as plain data and reports edits to whoever displays them. An item's property
 * setters store the value and then call changed(), which runs the main observer first and the
 * numbered ones after it, all before the setter returns. Old and new values are not compared, so
 * an observer that calls such a setter on the same item starts another round.
 */
#include "platform/menu.h"

#include <utility>
#include <vector>

namespace vessaro::platform {

MenuItem::MenuItem(std::string title, MenuAction action, std::string keyEquivalent)
    : title_(std::move(title)), action_(action), keyEquivalent_(std::move(keyEquivalent)) {}

std::shared_ptr<MenuItem> MenuItem::separatorItem() {
  auto item = std::make_shared<MenuItem>("", MenuAction::none, "");
  item->separator_ = true;
  return item;
}

void MenuItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void MenuItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void MenuItem::setCheckable(bool checkable) {
  checkable_ = checkable;
  changed();
}

void MenuItem::setOn(bool on) {
  // Told even when unchanged: a desktop that flipped the mark itself puts it back.
  on_ = on;
  changed();
}

void MenuItem::setTarget(MenuTarget target, std::function<void()> handler) {
  target_ = target;
  handler_ = std::move(handler);
  changed();
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) {
  submenu_ = std::move(submenu);
  changed();
}

void MenuItem::performHandler() const {
  if (target_ == MenuTarget::controller && handler_) handler_();
}

void MenuItem::setChangeObserver(std::function<void(const MenuItem&)> observer) {
  observer_ = std::move(observer);
}

// Numbers start at 1 and are not reused after a removal, so an old number cannot remove a later
// observer.
int MenuItem::addChangeObserver(std::function<void(const MenuItem&)> observer) {
  moreObservers_.emplace_back(++lastObserver_, std::move(observer));
  return lastObserver_;
}

void MenuItem::removeChangeObserver(int observer) {
  std::erase_if(moreObservers_, [observer](const auto& entry) { return entry.first == observer; });
}

void MenuItem::changed() {
  if (observer_) observer_(*this);
  // A copy: an observer may remove itself (or another) while being told.
  const auto observers = moreObservers_;
  // An observer removed during this round is still called in it; one added here waits for the next
  // change.
  for (const auto& [number, observer] : observers) {
    if (observer) observer(*this);
  }
}

std::shared_ptr<MenuItem> Menu::addItemWithTitle(std::string title, MenuAction action,
                                                 std::string keyEquivalent) {
  // The item starts without a target, so performHandler() does nothing until the caller sets one
  // through the returned pointer.
  auto item = std::make_shared<MenuItem>(std::move(title), action, std::move(keyEquivalent));
  items_.push_back(item);
  return item;
}

}  // namespace vessaro::platform
