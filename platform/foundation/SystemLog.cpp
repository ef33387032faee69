/*
 * Sends each message either to a replaceable sink or to syslog, with one mutex guarding the sink,
 * the identifier and the open state. The syslog connection is opened by the first message that
 * needs it, and changing the identifier closes it so that the next message reopens it under the
 * new name.
 */
#include "SystemLog.h"

#include "Format.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include <syslog.h>

namespace {

QMutex logMutex;
SystemLog::Sink logSink;
QByteArray logIdentifier; // openlog keeps the pointer: this buffer must outlive every syslog call
bool logOpened = false;

void openIfNeeded() {
  if (logOpened) {
    return;
  }
  if (logIdentifier.isEmpty()) {
    logIdentifier = QCoreApplication::applicationName().toUtf8();
    if (logIdentifier.isEmpty()) {
      logIdentifier = "zembrix";
    }
  }
  ::openlog(logIdentifier.constData(), LOG_PID, LOG_USER);
  logOpened = true;
}

} // namespace

void SystemLog::write(const QString &message, Level level) {
  QMutexLocker locker(&logMutex);
  if (logSink) {
    // Copied and called with the mutex released, so a sink may itself log or replace the sink
    // without a deadlock.
    const Sink sink = logSink;
    locker.unlock();
    sink(level, message);
    return;
  }
  openIfNeeded();
  const QByteArray bytes = message.toUtf8();
  // The message is an argument, never the format.
  ::syslog(int(level), "%s", bytes.constData());
}

void SystemLog::log(const QString &format, const QVariantList &arguments, Level level) {
  write(Format::string(format, arguments), level);
}

void SystemLog::setIdentifier(const QString &identifier) {
  QMutexLocker locker(&logMutex);
  // Must close before the buffer changes below, since syslog still points into it.
  if (logOpened) {
    ::closelog();
    logOpened = false;
  }
  logIdentifier = identifier.toUtf8();
}

void SystemLog::setSink(Sink sink) {
  QMutexLocker locker(&logMutex);
  logSink = std::move(sink);
}
