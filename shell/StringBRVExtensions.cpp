#include "shell/StringBRVExtensions.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/StandardPaths.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One writer at a time in this process; flock() keeps a second process from interleaving.
QMutex logMutex;

bool writeAll(int fd, const QByteArray &bytes) {
  const char *p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

// Appends "\n" + line (just the line when the file is empty), so earlier lines are never rewritten and
// none is lost to a concurrent writer. A failed write is cut back so no half line stays.
bool appendLine(const QString &path, const QString &line) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  bool ok = false;
  if (::flock(fd, LOCK_EX) == 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0) {
      const QByteArray bytes = (st.st_size > 0 ? QStringLiteral("\n") : QString()).toUtf8() + line.toUtf8();
      ok = writeAll(fd, bytes);
      if (!ok) {
        [[maybe_unused]] const int ignored = ::ftruncate(fd, st.st_size);
      }
    }
    ::flock(fd, LOCK_UN);
  }
  if (::close(fd) != 0) {
    ok = false;
  }
  return ok;
}

} // namespace

bool BRVExtensions::logToFile(const QString &message) {
  if (message.isNull()) {
    return false;
  }
  QMutexLocker locker(&logMutex);
  const QDateTime now = QDateTime::currentDateTime();
  const QString line = Format::string(QStringLiteral("%@ %@"), {now, message});

  const QString folder = StandardPaths::perApplicationSupportDirectory() + QStringLiteral("/Logs");
  if (!FileSystem::itemExists(folder)) {
    FileSystem::createDirectory(folder); // a failure shows in the write below
  }
  const QString fileName = Format::string(
      QStringLiteral("%@ %@.%@"), {QStringLiteral("Zembrix Log"),
                                   Format::date(now, QStringLiteral("yyyy-MM-dd")), QStringLiteral("log")});
  return appendLine(folder + QLatin1Char('/') + fileName, line);
}

bool BRVExtensions::logStringToFile(const QString &format, const QVariantList &arguments) {
  if (format.isNull()) {
    return false;
  }
  return logToFile(Format::string(format, arguments));
}
