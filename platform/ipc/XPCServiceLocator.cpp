/*
 * Maps a service name to a program and starts it. A lookup tries the process-wide override table
 * first, then searches the program's folder and its parents for an installation prefix whose
 * bundles name the service. launchService() runs the result detached, so the service is not tied
 * to the caller's lifetime.
 */
#include "platform/ipc/XPCServiceLocator.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PathGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>

namespace {

QMutex overridesMutex;
QHash<QString, QString> &overrides() {
  static QHash<QString, QString> table;
  return table;
}

QString findInPrefix(const QString &prefix, const QString &serviceName) {
  const QDir share(prefix + QStringLiteral("/share/zembrix"));
  // Sorted by name, so when two bundles carry the same identifier the choice is stable: the first
  // one with a runnable program wins.
  const QStringList folders = share.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString &folder : folders) {
    const QString bundlePath = share.filePath(folder);
    if (!QFileInfo::exists(bundlePath + QStringLiteral("/Contents/Info.plist")) &&
        !QFileInfo::exists(bundlePath + QStringLiteral("/Info.plist"))) {
      continue;
    }
    const Bundle bundle(bundlePath);
    if (!bundle.isValid() || bundle.bundleIdentifier() != serviceName) {
      continue;
    }
    const QString executable = bundle.objectForInfoDictionaryKey(BundleExecutableKey).toString();
    // The name comes from the bundle's property list and is appended to a path below, so it has to
    // pass this check first. A failing bundle is skipped and the search goes on.
    if (!PathGuard::isSafeComponent(executable)) {
      continue;
    }
    const QFileInfo program(prefix + QStringLiteral("/libexec/zembrix/") + executable);
    if (program.isFile() && program.isExecutable()) {
      return program.absoluteFilePath();
    }
  }
  return {};
}

} // namespace

void XPCServiceLocator::setExecutableForService(const QString &serviceName, const QString &executable) {
  QMutexLocker lock(&overridesMutex);
  if (executable.isEmpty()) {
    overrides().remove(serviceName);
  } else {
    overrides().insert(serviceName, executable);
  }
}

QString XPCServiceLocator::executableForService(const QString &serviceName) {
  {
    // Held only for the lookup, not during the file system walk. An override is returned as it is,
    // without a test that the file exists.
    QMutexLocker lock(&overridesMutex);
    const auto it = overrides().constFind(serviceName);
    if (it != overrides().constEnd()) {
      return it.value();
    }
  }
  QDir dir(QCoreApplication::applicationDirPath());
  // Looks at the program's own folder and up to seven parents. For /opt/app/bin the second round
  // tests /opt/app/libexec/zembrix. A prefix without the service does not end the walk.
  for (int depth = 0; depth < 8; ++depth) {
    if (QFileInfo(dir.filePath(QStringLiteral("libexec/zembrix"))).isDir()) {
      const QString found = findInPrefix(dir.absolutePath(), serviceName);
      if (!found.isEmpty()) {
        return found;
      }
    }
    if (!dir.cdUp()) {
      break;
    }
  }
  return {};
}

// True means the process was started, not that it listens yet, so a caller may have to retry its
// connection.
bool XPCServiceLocator::launchService(const QString &serviceName, Error *error) {
  const QString executable = executableForService(serviceName);
  if (executable.isEmpty()) {
    Error::withDescription(ErrorCocoaDomain, 4099, QStringLiteral("No program serves %1.").arg(serviceName))
        .assignTo(error);
    return false;
  }
  QProcess process;
  process.setProgram(executable);
  process.setArguments({});
  // The service outlives the caller's output pipes (a test runner waits for them to close); it writes to
  // the system log instead.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  if (!process.startDetached()) {
    Error::withDescription(ErrorCocoaDomain, 4099, QStringLiteral("Unable to start %1.").arg(executable))
        .assignTo(error);
    return false;
  }
  return true;
}
