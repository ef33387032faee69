/*
 * Tests the starting folder and up to seven parents, nearest first, and accepts a candidate only
 * when its Contents/Info.plist is a file.
 */
#include "downloader/ServiceBundleLocator.h"

#include <QDir>
#include <QFileInfo>

QString locateServiceBundle(const QString &executableFolder) {
  QDir dir(executableFolder);
  for (int depth = 0; depth < 8; ++depth) {
    const QString candidate = dir.filePath(QStringLiteral("share/zembrix/ZembrixVideoDownloader"));
    if (QFileInfo(candidate + QStringLiteral("/Contents/Info.plist")).isFile()) {
      return QDir::cleanPath(candidate);
    }
    if (!dir.cdUp()) {
      break;
    }
  }
  return {};
}
