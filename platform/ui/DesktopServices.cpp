/*
 * Hands addresses, files and e-mails to helper programs, and file selection to the file manager
 * over D-Bus. The calls with a completion check their input, find the program and start it through
 * startSettling(), which polls the child from a timer and reports once. The calls that return bool
 * only tell whether the request could be passed on. Timers and D-Bus replies hang on qApp, so the
 * application object must exist and its event loop must run for a result to arrive. Calls between
 * the methods are virtual, so a subclass installed with setShared() also receives the indirect
 * ones.
 */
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
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program; it is passed on so that the child inherits the
// environment.
extern char **environ;

namespace {

// Returns a reference to the pointer, so that shared() can read and setShared() can replace the
// same variable.
DesktopServices *&installedServices() {
  static DesktopServices *services = nullptr;
  return services;
}

// Starts `program` with `arguments` (no shell) as a plain child, not a QProcess: a program that is
// still running when Zembrix quits must not be killed with it; the child is reaped by polling. Returns
// false when it cannot start. Otherwise `settled` runs once on the main thread: true when the program
// ended with status 0 or is still running after `settleMs`, false when it ended otherwise.
bool startSettling(const QString &program, const QStringList &arguments, int settleMs,
                   std::function<void(bool succeeded)> settled) {
  // By convention the first argument is the program itself.
  QList<QByteArray> args{QFile::encodeName(program)};
  for (const QString &argument : arguments) {
    args.append(QFile::encodeName(argument));
  }
  // These pointers lead into the byte arrays of `args`, which must stay alive and unchanged until
  // posix_spawn has returned.
  std::vector<char *> argv;
  for (QByteArray &argument : args) {
    argv.push_back(argument.data());
  }
  // The null pointer marks the end of the argument array.
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads end-of-file at once instead of sharing the application's standard input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // Unlike posix_spawnp, this does not search PATH, so `program` has to be a path. The error
  // number is the return value, not errno.
  const int spawned = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return false;
  }
  auto *timer = new QTimer(qApp);
  timer->setInterval(50);
  // The lambda's captured copies are constant; the shared flag can still be changed from one tick
  // to the next.
  auto reported = std::make_shared<bool>(false);
  QElapsedTimer clock;
  clock.start();
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pid, reported, settled, clock, settleMs] {
    int status = 0;
    // With WNOHANG the call returns 0 at once while the child is running, so the interface is not
    // blocked.
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    // An interrupted wait is tried again at the next tick. Another error, such as no child left to
    // wait for, ends the polling and counts as failure if nothing was reported yet.
    if (reaped == pid || (reaped < 0 && errno != EINTR)) {
      if (!*reported) {
        *reported = true;
        // A child that exits with 0 after 120 ms is reported as true at about the 150 ms tick;
        // exit status 1 or death by a signal gives false. The flag is set before the call, so that
        // a callback running its own event loop cannot cause a second report.
        settled(reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      // The timer is still emitting its signal here, so it is deleted only once control is back in
      // the event loop.
      timer->deleteLater();
      return;
    }
    // With `settleMs` 3000, a child still running at the first tick from 3000 ms on counts as a
    // success. A later error status is no longer reported.
    if (!*reported && clock.elapsed() >= settleMs) {
      *reported = true;
      settled(true);
      // Polling goes on, more slowly, only to collect the exit status; without it the ended child
      // would stay behind as a zombie.
      timer->setInterval(1000);
    }
  });
  timer->start();
  return true;
}

using StartCompletion = std::function<void(bool started, const Error &error)>;

Error startError(const QString &why) {
  return Error::withDescription(ErrorCocoaDomain, 4, why);
}

// Always later, so that callers see the same order of events whatever the outcome.
void reportLater(const StartCompletion &completion, bool started, const Error &error) {
  // The lambda holds copies, because the caller's objects may be gone when the event loop gets to
  // it.
  QTimer::singleShot(0, qApp, [completion, started, error] {
    if (completion) {
      completion(started, error);
    }
  });
}

// Starts `program` and reports on the main thread whether it took `arguments`: with `reportedError`
// when it ended with an error status, with `notStarted` when it could not start.
void startReporting(const QString &program, const QStringList &arguments, int settleMs,
                    const StartCompletion &completion, const QString &reportedError,
                    const QString &notStarted) {
  // startSettling() does not run its callback when it returns false, so the completion is called
  // by one of the two ways, not both.
  const bool started =
      startSettling(program, arguments, settleMs, [completion, reportedError](bool succeeded) {
        if (completion) {
          completion(succeeded, succeeded ? Error() : startError(reportedError));
        }
      });
  if (!started) {
    reportLater(completion, false, startError(notStarted));
  }
}

} // namespace

DesktopServices *DesktopServices::shared() {
  // An installed instance takes precedence. The desktop's own is created at the first call that
  // finds none installed and is kept, so setShared(nullptr) leads back to the same object.
  if (DesktopServices *services = installedServices()) {
    return services;
  }
  static DesktopServices desktop;
  return &desktop;
}

// The caller keeps `services` alive for as long as it is installed.
void DesktopServices::setShared(DesktopServices *services) {
  installedServices() = services;
}

bool DesktopServices::openURL(const QUrl &url) {
  return url.isValid() && QDesktopServices::openUrl(url);
}

QString DesktopServices::openProgram() {
  return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

// An empty list means that the address is refused, and openURL() relies on that. A local file
// address with "%20" in its name gives a path with a plain space, while other addresses keep their
// encoding.
QStringList DesktopServices::openArguments(const QUrl &url) {
  if (!url.isValid() || url.isEmpty()) {
    return {};
  }
  // A local path is handed over as it is: xdg-open's own decoding of file: addresses is not safe for
  // every name. An absolute path never reads as an option.
  if (url.isLocalFile()) {
    return {QFileInfo(url.toLocalFile()).absoluteFilePath()};
  }
  const QString address = url.toString(QUrl::FullyEncoded);
  // xdg-open knows no "--": an argument starting with "-" is an option to it (--help, --version even
  // end it successfully), so such an address is refused.
  if (address.startsWith('-')) {
    return {};
  }
  return {address};
}

void DesktopServices::openURL(const QUrl &url,
                              std::function<void(bool opened, const Error &error)> completion, int settleMs) {
  // Input is checked first, then the program, and only then is anything started. The early
  // failures go through reportLater() to keep the completion out of this call.
  const QStringList arguments = openArguments(url);
  if (arguments.isEmpty()) {
    reportLater(completion, false, startError(localizedString(QStringLiteral("The address is not valid."))));
    return;
  }
  // Yields a full path or an empty string; the path is needed because startSettling() does not
  // search PATH.
  const QString program = openProgram();
  if (program.isEmpty()) {
    reportLater(completion, false,
                startError(localizedString(QStringLiteral(
                    "No program could be started to open the address (xdg-open is missing)."))));
    return;
  }
  startReporting(program, arguments, settleMs, completion,
                 localizedString(QStringLiteral("The program that opens the address reported an error.")),
                 localizedString(QStringLiteral("The program that opens the address could not be started.")));
}

// `program` is used as given, so a bare name is not looked up in PATH; the caller passes a path.
void DesktopServices::startProgram(const QString &program, const QStringList &arguments,
                                   std::function<void(bool started, const Error &error)> completion,
                                   int settleMs) {
  startReporting(program, arguments, settleMs, completion,
                 localizedString(QStringLiteral("The program reported an error.")),
                 localizedString(QStringLiteral("The program could not be started.")));
}

// A relative path is resolved against the current directory before it becomes an address.
bool DesktopServices::openFile(const QString &path) {
  return !path.isEmpty() && openURL(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

// The return value true after the D-Bus call means that the request was sent, not that the files
// are shown. For /a/x, /a/y and /b/z the request has three addresses, and the fallback has two
// folders, /a and /b.
bool DesktopServices::activateFileViewerSelecting(const QStringList &paths) {
  if (paths.isEmpty()) {
    return false;
  }
  QStringList uris;
  QStringList folders;
  for (const QString &path : paths) {
    const QFileInfo info(path);
    uris.append(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded));
    // Each folder is kept once, so that the fallback does not open it again for every file in it.
    if (!folders.contains(info.absolutePath())) {
      folders.append(info.absolutePath());
    }
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus only the folder of the first path is opened, and its result is returned.
  if (!bus.isConnected()) {
    return openFile(folders.first());
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  // ShowItems takes the list of addresses and then a startup ID, in this order.
  call << uris << QString();
  // Asynchronous: a file manager that is slow to start must not freeze the interface.
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), qApp);
  // The lambda uses `this`, so the instance has to live until the reply or the timeout.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [this, watcher, folders] {
    // Deletion is deferred because the watcher is emitting its signal; it can still be asked for
    // the error below.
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

// `rootedAtPath` is used only when `path` is empty; if both are empty, openFile() returns false.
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

// Options come first and recipients last. Each value is an argument of its own and needs no
// quoting: subject "Hi" without a body gives --utf8, --subject, Hi.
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
    // A folder is refused just like a missing path, and nothing has been started yet.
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
  // A detached program outlives the application, but its exit status is lost; true only means that
  // it started.
  if (!QProcess::startDetached(program, emailArguments(message))) {
    Error::withDescription(ErrorCocoaDomain, 4,
                           localizedString(QStringLiteral("The e-mail program could not be started.")))
        .assignTo(error);
    return false;
  }
  return true;
}

// Failures found before the program runs, and a failed start, call the completion before this
// method returns. The result of a started program comes later, from the polling timer.
void DesktopServices::composeEmail(const EmailMessage &message,
                                   std::function<void(bool composed, const Error &error)> completion,
                                   int settleMs) {
  // Holds its own copy of the completion and accepts an empty one; the callback below copies it
  // again, as it outlives this call.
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
  const bool started = startSettling(program, emailArguments(message), settleMs, [report](bool succeeded) {
    report(succeeded, succeeded ? Error()
                                : Error::withDescription(ErrorCocoaDomain, 4,
                                                         localizedString(QStringLiteral(
                                                             "The e-mail program reported an error."))));
  });
  // The callback above does not run in this case, so this is the only report.
  if (!started) {
    report(false, Error::withDescription(
                      ErrorCocoaDomain, 4,
                      localizedString(QStringLiteral("The e-mail program could not be started."))));
  }
}

void DesktopServices::beep() {
  QApplication::beep();
}
