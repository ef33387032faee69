/*
 * Decides where service sockets live and provides the low-level steps for both ends. A path is
 * built from a validated name inside a folder that only this user can enter. Connecting, reading
 * the peer's identity and writing are plain descriptor calls that report failure through their
 * return value.
 */
#include "platform/ipc/XPCSocket.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace XPCSocket {

namespace {

const QString kDomain = QStringLiteral("com.tavoquelsin.xpc");

bool ensurePrivateFolder(const QString &path, Error *error) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    Error::posix(errno, path).assignTo(error);
    return false;
  }
  struct stat info {};
  // mkdir also accepts an existing entry, so its type and owner are checked here. lstat does not
  // follow links, so a symbolic link fails the folder test.
  if (::lstat(native.constData(), &info) != 0) {
    Error::posix(errno, path).assignTo(error);
    return false;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    Error::withDescription(
        kDomain, 1, QStringLiteral("The socket folder %1 is not a private folder of this user.").arg(path))
        .assignTo(error);
    return false;
  }
  // An existing folder open to others is narrowed: 0755 & 0077 leaves 0055, so chmod sets 0700.
  if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) {
    Error::posix(errno, path).assignTo(error);
    return false;
  }
  return true;
}

} // namespace

QString socketDirectory(Error *error) {
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  QString folder;
  // An unset, relative or missing directory selects the folder under /tmp, for user 1000
  // /tmp/zembrix-xpc-1000. Client and service must see the same variable, or they arrive at
  // different sockets.
  if (!base.isEmpty() && QDir::isAbsolutePath(base) && QDir(base).exists()) {
    folder = QDir(base).filePath(QStringLiteral("zembrix-xpc"));
  } else {
    folder = QStringLiteral("/tmp/zembrix-xpc-%1").arg(::geteuid());
  }
  if (!ensurePrivateFolder(folder, error)) {
    return {};
  }
  return folder;
}

bool isValidServiceName(const QString &serviceName) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,99}$"));
  // The pattern permits dots after the first character, so "a..b" would pass without the second
  // test.
  return pattern.match(serviceName).hasMatch() && !serviceName.contains(QStringLiteral(".."));
}

QString socketPathForService(const QString &serviceName, Error *error) {
  if (!isValidServiceName(serviceName)) {
    Error::withDescription(kDomain, 2, QStringLiteral("“%1” is not a valid service name.").arg(serviceName))
        .assignTo(error);
    return {};
  }
  const QString folder = socketDirectory(error);
  if (folder.isEmpty()) {
    return {};
  }
  const QString path = folder + QLatin1Char('/') + serviceName;
  // One byte is kept for the terminating zero. With Linux's 108-byte sun_path and the folder
  // /run/user/1000/zembrix-xpc (26 bytes, plus a slash), names of up to 80 bytes fit, so a valid
  // name can still be too long.
  if (QFile::encodeName(path).size() >= static_cast<qsizetype>(sizeof(sockaddr_un::sun_path))) {
    Error::withDescription(kDomain, 3, QStringLiteral("The socket path %1 is too long.").arg(path))
        .assignTo(error);
    return {};
  }
  return path;
}

// Returns a descriptor the caller must close, or -1 with errno set.
int connectToPath(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (native.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(address.sun_path, native.constData(), native.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
    // close() may overwrite errno, and the caller needs the reason connect() failed.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool peerUserIdentifier(int fd, uid_t *uid, pid_t *pid) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof(credentials)) {
    return false;
  }
  if (uid) {
    *uid = credentials.uid;
  }
  if (pid) {
    *pid = credentials.pid;
  }
  return true;
}

// Only the exact same user passes; root is refused too when the service runs as user 1000.
bool isPeerAcceptable(uid_t peerUid) {
  return peerUid == ::geteuid();
}

// send() may take only part: of 10 bytes with 4 taken, the loop goes on with the remaining 6.
// MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE. After false, part of a
// frame may already be sent, so the stream cannot be continued.
bool writeAll(int fd, const char *data, qsizetype size) {
  while (size > 0) {
    const ssize_t written = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

} // namespace XPCSocket
