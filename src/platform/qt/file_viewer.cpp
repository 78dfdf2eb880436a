/*
 * Sends all the paths in one asynchronous ShowItems call on the session bus and returns without
 * waiting for the reply. The parent folders are opened through `openFolder` instead in two cases:
 * at once when the bus is not connected, or later when the reply is an error. An empty list does
 * nothing.
 */
#include "platform/qt/file_viewer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QStringList>
#include <QUrl>

namespace vessaro::platform::qt {
namespace {

void openParentFolders(const std::vector<std::filesystem::path>& paths,
                       const std::function<void(const QUrl&)>& openFolder) {
  // Items that share a parent open it once: /a/x, /a/y and /b/z open /a and then /b.
  QStringList opened;
  for (const auto& path : paths) {
    const QString parent = QString::fromStdString(path.parent_path().string());
    if (opened.contains(parent)) continue;
    opened << parent;
    openFolder(QUrl::fromLocalFile(parent));
  }
}

}  // namespace

void revealInFileViewer(const std::vector<std::filesystem::path>& paths,
                        std::function<void(const QUrl& folder)> openFolder) {
  if (paths.empty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openParentFolders(paths, openFolder);
    return;
  }
  QStringList uris;
  for (const auto& path : paths) {
    uris << QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded);
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << uris << QString();  // no start-up notification id
  auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call));
  QDBusPendingCallWatcher* pending = watcher.release();  // deletes itself when answered
  // The lambda keeps its own copies of the paths and the callback, because the reply comes after
  // this function has returned.
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending,
                   [paths, openFolder](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) openParentFolders(paths, openFolder);
                     finished->deleteLater();
                   });
}

}  // namespace vessaro::platform::qt
