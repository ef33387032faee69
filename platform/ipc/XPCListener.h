#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

class XPCConnection;
class XPCListener;

// Decides about each new connection: sets its exported interface and object and resumes it.
class XPCListenerDelegate {
public:
  virtual ~XPCListenerDelegate() = default;
  virtual bool shouldAcceptNewConnection(XPCListener *listener,
                                         const std::shared_ptr<XPCConnection> &newConnection) = 0;
};

// The service side: listens on the service's socket and hands every accepted peer of this user to the
// delegate as a new connection. Peers of another user are closed at once.
class XPCListener {
public:
  // The listener of a service program, serving the main bundle's identifier. It exits the process after
  // an idle period without connections.
  static XPCListener *serviceListener();

  explicit XPCListener(const QString &serviceName, const QString &socketPath = {});
  ~XPCListener();
  XPCListener(const XPCListener &) = delete;
  XPCListener &operator=(const XPCListener &) = delete;

  QString serviceName() const { return _serviceName; }
  QString socketPath() const { return _socketPath; }
  // Held weakly.
  void setDelegate(XPCListenerDelegate *delegate) { _delegate = delegate; }
  XPCListenerDelegate *delegate() const { return _delegate; }
  // 0 keeps the process alive (the default for listeners other than the service listener).
  void setIdleExitSeconds(int seconds) { _idleExitSeconds = seconds; }
  // At most this many connections at a time: a new one beyond it closes the oldest connection without
  // a call in progress, or is refused when every one has work running.
  void setMaximumConnectionCount(int count) { _maximumConnectionCount = count; }
  int maximumConnectionCount() const { return _maximumConnectionCount; }

  // Binds the socket and starts accepting on a thread of its own. False when another instance serves
  // the name already, or the socket cannot be made.
  bool start(Error *error = nullptr);
  // start(), then runs the main event loop for the life of the process; never returns.
  [[noreturn]] void resume();
  // Stops accepting and removes the socket; running connections go on.
  void invalidate();

  int activeConnectionCount() const { return _counters->active.load(); }
  int refusedConnectionCount() const { return _counters->refused.load(); }
  // Failed accepts (descriptors or memory ran out); each is followed by a pause.
  int acceptFailureCount() const { return _counters->acceptFailures.load(); }

private:
  // Gives the name up for a new instance (socket removed, lock released) after serving what is queued.
  void retire();
  void stopAccepting();
  void closeDescriptors();
  void acceptLoop();
  void accepted(int fd);
  // False when the connection limit is reached and every connection has a call in progress.
  bool makeRoomForConnection();

  const QString _serviceName;
  QString _socketPath;
  XPCListenerDelegate *_delegate = nullptr;
  int _idleExitSeconds = 0;
  int _maximumConnectionCount = 32;
  int _listenFd = -1;
  int _lockFd = -1;
  int _wakeFds[2] = {-1, -1};
  // Shared with the connections, which may outlive the listener.
  struct Counters {
    std::atomic<int> active{0};
    std::atomic<int> refused{0};
    std::atomic<qint64> lastActivityMs{0};
    std::atomic<int> acceptFailures{0};
    // The open connections, oldest first.
    std::mutex mutex;
    std::list<std::weak_ptr<XPCConnection>> connections;
  };
  std::shared_ptr<Counters> _counters = std::make_shared<Counters>();
  struct Thread;
  std::unique_ptr<Thread> _thread;
};
