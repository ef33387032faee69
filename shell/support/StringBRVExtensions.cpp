#include "shell/support/StringBRVExtensions.h"

#include "shell/support/FileManagerNLTExtensions.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

namespace {

// One writer at a time in this process; the file lock of appendRecord keeps other processes in step.
// Lines are appended ("\n" before all but the first), so earlier lines are never rewritten and none
// is lost to a concurrent writer.
QMutex logMutex;

} // namespace

bool BRVExtensions::logToFile(const QString &message) {
  if (message.isNull()) {
    return false;
  }
  QMutexLocker locker(&logMutex);
  const QDateTime now = QDateTime::currentDateTime();
  const QString line = Format::string(QStringLiteral("%@ %@"), {now, message});

  const QString folder = NLTExtensions::nlt_appSupportDirectory() + QStringLiteral("/Logs");
  if (!FileSystem::itemExists(folder)) {
    FileSystem::createDirectory(folder); // a failure shows in the write below
  }
  const QString fileName = Format::string(
      QStringLiteral("%@ %@.%@"), {QStringLiteral("Zembrix Log"),
                                   Format::date(now, QStringLiteral("yyyy-MM-dd")), QStringLiteral("log")});
  return FileSystem::appendRecord(folder + QLatin1Char('/') + fileName, "\n", line.toUtf8());
}

bool BRVExtensions::logStringToFile(const QString &format, const QVariantList &arguments) {
  if (format.isNull()) {
    return false;
  }
  return logToFile(Format::string(format, arguments));
}
