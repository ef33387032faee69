/*
 * Owns the listening Unix socket of one service name and turns accepted peers of the same user
 * into connections for the delegate to approve. start() takes a lock file, binds the socket and
 * runs acceptLoop() on a thread, which hands each descriptor to accepted(); resume() adds the main
 * event loop and a timer that ends an idle process. Both retire() and invalidate() join that
 * thread before closing the listening descriptor, and release the lock last. Closing connections
 * report back through the shared counters.
 */
#include "platform/ipc/XPCListener.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/ipc/XPCSocket.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kServiceIdleExitSeconds = 20;
constexpr int kLockWaitMs = 3000;
// After a failed accept (no descriptors or memory left) the listener waits this long before the next.
constexpr int kAcceptBackoffMs = 200;
// A peer that stops reading cannot hold a writer (and the queue it writes from) for longer than this.
constexpr int kSendTimeoutSeconds = 10;
const QString kDomain = QStringLiteral("com.tavoquelsin.xpc");

qint64 nowMs() {
  return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

struct XPCListener::Thread {
  std::thread thread;
};

XPCListener *XPCListener::serviceListener() {
  static XPCListener *listener = [] {
    auto *made = new XPCListener(Bundle::mainBundle().bundleIdentifier());
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ZEMBRIX_XPC_IDLE_EXIT_SECONDS", &ok);
    made->setIdleExitSeconds(ok && seconds > 0 ? seconds : kServiceIdleExitSeconds);
    return made;
  }();
  return listener;
}

XPCListener::XPCListener(const QString &serviceName, const QString &socketPath)
    : _serviceName(serviceName), _socketPath(socketPath) {}

XPCListener::~XPCListener() {
  invalidate();
}

bool XPCListener::start(Error *error) {
  if (_listenFd >= 0) {
    return true;
  }
  if (_socketPath.isEmpty()) {
    _socketPath = XPCSocket::socketPathForService(_serviceName, error);
    if (_socketPath.isEmpty()) {
      return false;
    }
  }
  const QByteArray native = QFile::encodeName(_socketPath);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (native.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
    Error::posix(ENAMETOOLONG, _socketPath).assignTo(error);
    return false;
  }
  memcpy(address.sun_path, native.constData(), native.size());

  // One instance per service name: the lock is held while listening. An instance that is leaving lets go of
  // it within moments, so wait a little for it.
  const QByteArray lockPath = native + ".lock";
  // O_CLOEXEC keeps child programs from inheriting the descriptor, and the lock with it. The file
  // stays in place afterwards: if it were removed, two instances could each lock a different file
  // under one name.
  _lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool locked = _lockFd >= 0 && ::flock(_lockFd, LOCK_EX | LOCK_NB) == 0;
  int lockError = locked ? 0 : errno;
  // Retries only while another holder is the reason, every 50 ms for at most 3000 / 50 = 60 tries;
  // any other error ends the wait at once.
  for (int waited = 0; !locked && lockError == EWOULDBLOCK && waited < kLockWaitMs; waited += 50) {
    ::usleep(50 * 1000);
    locked = ::flock(_lockFd, LOCK_EX | LOCK_NB) == 0;
    lockError = locked ? 0 : errno;
  }
  if (!locked) {
    const int saved = lockError;
    if (_lockFd >= 0) {
      ::close(_lockFd);
      _lockFd = -1;
    }
    Error::withDescription(kDomain, saved, QStringLiteral("Another instance serves %1.").arg(_serviceName))
        .assignTo(error);
    return false;
  }
  ::unlink(native.constData()); // a socket left by an instance that died
  // bind() fails on a path that exists, so the old file had to go first. That removal belongs
  // under the lock, since without it the file could be a running instance's socket.
  _listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (_listenFd < 0 || ::bind(_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
      ::chmod(native.constData(), 0600) != 0 || ::listen(_listenFd, 64) != 0 ||
      ::pipe2(_wakeFds, O_CLOEXEC) != 0) {
    // errno is read before invalidate(), whose own system calls could change it. invalidate()
    // copes with a half-made listener by skipping descriptors that are still -1.
    Error::posix(errno, _socketPath).assignTo(error);
    invalidate();
    return false;
  }
  // Without this the idle check would measure from zero and retire the service at its first tick.
  _counters->lastActivityMs = nowMs();
  _thread = std::make_unique<Thread>();
  _thread->thread = std::thread([this] { acceptLoop(); });
  return true;
}

void XPCListener::resume() {
  Error error;
  if (!start(&error)) {
    SystemLog::log(QStringLiteral("Unable to listen for connections: %@"), {error.description()},
                   SystemLog::Level::Error);
    ::_exit(1);
  }
  auto *idleTimer = new QTimer(QCoreApplication::instance());
  if (_idleExitSeconds > 0) {
    // Example with 20 seconds: no connection is open and the last one was accepted or closed at
    // 100000 ms, so the first tick at or after 120000 ms retires.
    QObject::connect(idleTimer, &QTimer::timeout, [this] {
      if (_listenFd >= 0 && _counters->active.load() == 0 &&
          nowMs() - _counters->lastActivityMs.load() >= _idleExitSeconds * 1000ll) {
        retire();
      }
      // Connections that came in while retiring are served to their end first.
      if (_listenFd < 0 && _counters->active.load() == 0) {
        QCoreApplication::exit(0);
      }
    });
    idleTimer->start(1000);
  }
  const int status = QCoreApplication::exec();
  // Connection threads may still be running: leave without tearing down the process's statics under them.
  ::_exit(status);
}

void XPCListener::retire() {
  if (_listenFd < 0) {
    return;
  }
  // From now on a client finds no socket and starts a new instance, which waits for our lock.
  ::unlink(QFile::encodeName(_socketPath).constData());
  stopAccepting();
  ::fcntl(_listenFd, F_SETFL, O_NONBLOCK);
  // Clients that connected before the unlink may still be queued. The descriptor is non-blocking
  // now, so accept4 returns -1 on an empty queue and the loop ends.
  for (int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0;
       fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC)) {
    accepted(fd);
  }
  ::close(_listenFd);
  // With -1 here a later invalidate() does not unlink the path again; by then it may be the new
  // instance's socket.
  _listenFd = -1;
  closeDescriptors();
}

// Wakes the accept thread through the pipe and joins it; does nothing if none was started. Must
// not be called on the accept thread itself, where the delegate's callback usually runs.
void XPCListener::stopAccepting() {
  if (_wakeFds[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(_wakeFds[1], &byte, 1);
  }
  if (_thread && _thread->thread.joinable()) {
    _thread->thread.join();
  }
  _thread.reset();
}

void XPCListener::closeDescriptors() {
  for (int &fd : _wakeFds) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (_lockFd >= 0) {
    ::close(_lockFd);
    _lockFd = -1;
  }
}

// The socket is unlinked while the lock is still held. The other way round, this could delete the
// socket of an instance that had just taken over.
void XPCListener::invalidate() {
  stopAccepting();
  if (_listenFd >= 0) {
    ::unlink(QFile::encodeName(_socketPath).constData());
    ::close(_listenFd);
    _listenFd = -1;
  }
  closeDescriptors();
}

void XPCListener::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{_listenFd, POLLIN, 0}, {_wakeFds[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // The stop signal is tested before the socket, so a waiting client stays queued for retire()
    // to take. The byte is never read, which keeps the pipe readable for the pause below too.
    if (fds[1].revents != 0) {
      return;
    }
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        accepted(fd);
      } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The peer stays queued and the socket readable: pause instead of retrying at full speed.
        if (_counters->acceptFailures.fetch_add(1) == 0) {
          SystemLog::log(QStringLiteral("Unable to accept a connection: %@"),
                         {QString::fromLocal8Bit(::strerror(errno))}, SystemLog::Level::Warning);
        }
        pollfd wake = {_wakeFds[0], POLLIN, 0};
        if (::poll(&wake, 1, kAcceptBackoffMs) > 0) {
          return;
        }
      }
    }
  }
}

// Connections are appended as they arrive, so the first idle one found is the oldest. With a limit
// of 32, 31 open connections leave room at once, and at 32 that idle one is closed.
bool XPCListener::makeRoomForConnection() {
  std::shared_ptr<XPCConnection> oldestIdle;
  {
    std::lock_guard lock(_counters->mutex);
    int open = 0;
    for (const std::weak_ptr<XPCConnection> &weak : _counters->connections) {
      auto connection = weak.lock();
      if (!connection || !connection->isValid()) {
        continue;
      }
      ++open;
      if (!oldestIdle && !connection->hasCallsInProgress()) {
        oldestIdle = connection;
      }
    }
    if (open < _maximumConnectionCount) {
      return true;
    }
  }
  if (!oldestIdle) {
    return false;
  }
  // Done after the lock is released, because the invalidation handler set in accepted() takes the
  // same mutex.
  oldestIdle->invalidate();
  return true;
}

void XPCListener::accepted(int fd) {
  uid_t uid = 0;
  pid_t pid = 0;
  // Tested before makeRoomForConnection(), so a peer of another user cannot push out an open
  // connection.
  if (!XPCSocket::peerUserIdentifier(fd, &uid, &pid) || !XPCSocket::isPeerAcceptable(uid)) {
    ++_counters->refused;
    SystemLog::log(QStringLiteral("Refused a connection from user %@"), {static_cast<qlonglong>(uid)},
                   SystemLog::Level::Warning);
    ::close(fd);
    return;
  }
  if (!makeRoomForConnection()) {
    ++_counters->refused;
    ::close(fd);
    return;
  }
  const timeval sendTimeout{kSendTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout));
  auto connection = XPCConnection::acceptedConnection(fd, _serviceName, uid, pid);
  ++_counters->active;
  _counters->lastActivityMs = nowMs();
  {
    std::lock_guard lock(_counters->mutex);
    _counters->connections.push_back(connection);
  }
  // Installed after the count is raised and before the delegate is asked, so a connection the
  // delegate turns down is also taken off the count and the list.
  connection->setInvalidationHandler([counters = _counters] {
    counters->lastActivityMs = nowMs();
    --counters->active;
    std::lock_guard lock(counters->mutex);
    counters->connections.remove_if([](const std::weak_ptr<XPCConnection> &weak) {
      auto open = weak.lock();
      return !open || !open->isValid();
    });
  });
  if (!_delegate || !_delegate->shouldAcceptNewConnection(this, connection)) {
    connection->invalidate();
  }
}
