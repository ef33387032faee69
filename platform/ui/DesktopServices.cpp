#include "platform/ui/DesktopServices.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

DesktopServices *&installedServices() {
  static DesktopServices *services = nullptr;
  return services;
}

} // namespace

DesktopServices *DesktopServices::shared() {
  if (DesktopServices *services = installedServices()) {
    return services;
  }
  static DesktopServices desktop;
  return &desktop;
}

void DesktopServices::setShared(DesktopServices *services) {
  installedServices() = services;
}

bool DesktopServices::openURL(const QUrl &url) {
  return url.isValid() && QDesktopServices::openUrl(url);
}

bool DesktopServices::openFile(const QString &path) {
  return !path.isEmpty() && openURL(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool DesktopServices::activateFileViewerSelecting(const QStringList &paths) {
  if (paths.isEmpty()) {
    return false;
  }
  QStringList uris;
  QStringList folders;
  for (const QString &path : paths) {
    const QFileInfo info(path);
    uris.append(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded));
    if (!folders.contains(info.absolutePath())) {
      folders.append(info.absolutePath());
    }
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    return openFile(folders.first());
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << uris << QString();
  // Asynchronous: a file manager that is slow to start must not freeze the interface.
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), qApp);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [this, watcher, folders] {
    watcher->deleteLater();
    if (watcher->isError()) {
      // No file manager offers the interface: show the folders instead.
      for (const QString &folder : folders) {
        openFile(folder);
      }
    }
  });
  return true;
}

bool DesktopServices::selectFile(const QString &path, const QString &rootedAtPath) {
  if (path.isEmpty()) {
    return openFile(rootedAtPath);
  }
  return activateFileViewerSelecting({path});
}

bool DesktopServices::moveToTrash(const QString &path, QString *trashedPath, Error *error) {
  return FileSystem::moveToTrash(path, trashedPath, error);
}

QString DesktopServices::emailProgram() {
  return QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
}

QStringList DesktopServices::emailArguments(const EmailMessage &message) {
  QStringList arguments{QStringLiteral("--utf8")};
  if (!message.subject.isEmpty()) {
    arguments << QStringLiteral("--subject") << message.subject;
  }
  if (!message.body.isEmpty()) {
    arguments << QStringLiteral("--body") << message.body;
  }
  for (const QString &attachment : message.attachments) {
    // Absolute, so that no attachment can read as an option.
    arguments << QStringLiteral("--attach") << QFileInfo(attachment).absoluteFilePath();
  }
  for (const QString &recipient : message.recipients) {
    const QString address = recipient.trimmed();
    // An address never starts with "-"; such an argument would be taken as an option.
    if (!address.isEmpty() && !address.startsWith('-')) {
      arguments << address;
    }
  }
  return arguments;
}

bool DesktopServices::composeEmail(const EmailMessage &message, Error *error) {
  for (const QString &attachment : message.attachments) {
    if (!QFileInfo(attachment).isFile()) {
      Error::withDescription(ErrorCocoaDomain, 260,
                             localizedString(QStringLiteral("The attachment could not be found.")))
          .assignTo(error);
      return false;
    }
  }
  const QString program = emailProgram();
  if (program.isEmpty()) {
    Error::withDescription(
        ErrorCocoaDomain, 4,
        localizedString(QStringLiteral("No e-mail program could be started (xdg-email is missing).")))
        .assignTo(error);
    return false;
  }
  if (!QProcess::startDetached(program, emailArguments(message))) {
    Error::withDescription(ErrorCocoaDomain, 4,
                           localizedString(QStringLiteral("The e-mail program could not be started.")))
        .assignTo(error);
    return false;
  }
  return true;
}

void DesktopServices::composeEmail(const EmailMessage &message,
                                   std::function<void(bool composed, const Error &error)> completion,
                                   int settleMs) {
  const auto report = [completion](bool composed, const Error &error) {
    if (completion) {
      completion(composed, error);
    }
  };
  for (const QString &attachment : message.attachments) {
    if (!QFileInfo(attachment).isFile()) {
      report(false,
             Error::withDescription(ErrorCocoaDomain, 260,
                                    localizedString(QStringLiteral("The attachment could not be found."))));
      return;
    }
  }
  const QString program = emailProgram();
  if (program.isEmpty()) {
    report(false, Error::withDescription(ErrorCocoaDomain, 4,
                                         localizedString(QStringLiteral(
                                             "No e-mail program could be started (xdg-email is missing)."))));
    return;
  }
  // Spawned as a plain child, not a QProcess: a mail program that is still running when Zembrix quits
  // must not be killed with it. The child is reaped by polling.
  QList<QByteArray> args{QFile::encodeName(program)};
  for (const QString &argument : emailArguments(message)) {
    args.append(argument.toUtf8());
  }
  std::vector<char *> argv;
  for (QByteArray &argument : args) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    report(false, Error::withDescription(
                      ErrorCocoaDomain, 4,
                      localizedString(QStringLiteral("The e-mail program could not be started."))));
    return;
  }
  auto *timer = new QTimer(qApp);
  timer->setInterval(50);
  auto settled = std::make_shared<bool>(false);
  QElapsedTimer clock;
  clock.start();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pid, settled, report, clock, settleMs] {
    int status = 0;
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    if (reaped == pid || (reaped < 0 && errno != EINTR)) {
      if (!*settled) {
        *settled = true;
        const bool ok = reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        report(ok, ok ? Error()
                      : Error::withDescription(
                            ErrorCocoaDomain, 4,
                            localizedString(QStringLiteral("The e-mail program reported an error."))));
      }
      timer->deleteLater();
      return;
    }
    if (!*settled && clock.elapsed() >= settleMs) {
      *settled = true;
      report(true, Error());
      timer->setInterval(1000);
    }
  });
  timer->start();
}

void DesktopServices::beep() {
  QApplication::beep();
}
