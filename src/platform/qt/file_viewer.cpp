#include "platform/qt/file_viewer.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QStringList>
#include <QUrl>

namespace vessaro::platform::qt {
namespace {

void openParentFolders(const std::vector<std::filesystem::path>& paths) {
  QStringList opened;
  for (const auto& path : paths) {
    const QString parent = QString::fromStdString(path.parent_path().string());
    if (opened.contains(parent)) continue;
    opened << parent;
    QDesktopServices::openUrl(QUrl::fromLocalFile(parent));
  }
}

}  // namespace

void revealInFileViewer(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openParentFolders(paths);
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
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending,
                   [paths](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) openParentFolders(paths);
                     finished->deleteLater();
                   });
}

}  // namespace vessaro::platform::qt
