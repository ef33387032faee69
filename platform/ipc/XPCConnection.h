#pragma once

#include "platform/foundation/Error.h"
#include "platform/ipc/XPCInterface.h"

#include <QCborArray>
#include <QString>

#include <functional>
#include <memory>
#include <sys/types.h>

class Progress;
class XPCConnection;
class XPCRemoteProxy;

// Codes (in the Cocoa error domain) with which pending calls end when their connection goes away.
inline constexpr qint64 XPCConnectionInterrupted = 4097; // the peer went away or broke the protocol
inline constexpr qint64 XPCConnectionInvalid = 4099;     // this side invalidated the connection

// The service side of one call: the exported object replies through it, exactly once (later replies
// are dropped), and may hand it the progress object the caller mirrors.
class XPCIncomingCall {
public:
  XPCIncomingCall(std::weak_ptr<XPCConnection> connection, qint64 callId, QString selector);

  qint64 callId() const { return _callId; }
  QString selector() const { return _selector; }
  void reply(const QCborArray &arguments);
  // The caller's copy follows this object's unit counts; the caller's cancel cancels it.
  void setProgress(const std::shared_ptr<Progress> &progress);

private:
  std::weak_ptr<XPCConnection> _connection;
  qint64 _callId;
  QString _selector;
};

// What a service exports on a connection. Calls arrive one after another on the connection's own
// thread. Returning false (arguments of the wrong kinds) is a protocol violation: the connection closes.
class XPCExportedObject {
public:
  virtual ~XPCExportedObject() = default;
  virtual bool handleCall(const QString &selector, const QCborArray &arguments,
                          const std::shared_ptr<XPCIncomingCall> &call) = 0;
};

// One connection between the application and a service over a Unix-domain socket.
//
// Client side: made by service name; resume() connects in the background, starting the service's
// executable when nothing listens yet. Calls made before the connection is up are queued. Every call
// ends exactly once: by its reply, or through the error handler of the proxy that made it when the
// connection breaks or is invalidated first. Replies and error handlers run on the connection's own
// thread, never on the main thread.
//
// Service side: made by the listener for each accepted peer; the exported object gets the calls, in
// order, on the connection's thread. A malformed or unknown message closes this connection only.
class XPCConnection : public std::enable_shared_from_this<XPCConnection> {
public:
  using ErrorHandler = std::function<void(const Error &error)>;
  using ReplyHandler = std::function<void(const QCborArray &arguments)>;

  static std::shared_ptr<XPCConnection> connectionWithServiceName(const QString &serviceName);
  // Wraps a socket the listener accepted (takes ownership of `fd`).
  static std::shared_ptr<XPCConnection> acceptedConnection(int fd, const QString &serviceName, uid_t peerUid,
                                                           pid_t peerPid);
  ~XPCConnection();
  XPCConnection(const XPCConnection &) = delete;
  XPCConnection &operator=(const XPCConnection &) = delete;

  QString serviceName() const { return _serviceName; }
  bool isServiceSide() const { return _serviceSide; }
  uid_t effectiveUserIdentifier() const { return _peerUid; }
  pid_t processIdentifier() const { return _peerPid; }

  void setRemoteObjectInterface(const XPCInterface &interface);
  XPCInterface remoteObjectInterface() const;
  void setExportedInterface(const XPCInterface &interface);
  void setExportedObject(const std::shared_ptr<XPCExportedObject> &object);
  // Runs once when the connection has ended, for whatever reason.
  void setInvalidationHandler(std::function<void()> handler);

  // Starts the connection (once).
  void resume();
  // Ends the connection; pending calls end through their error handlers (code XPCConnectionInvalid).
  void invalidate();
  bool isValid() const;
  // Service side: whether a call of the peer is still unanswered.
  bool hasCallsInProgress() const;

  XPCRemoteProxy remoteObjectProxyWithErrorHandler(ErrorHandler errorHandler);

  // Sends one call (used by proxies). The returned progress is non-null for operations that return one.
  std::shared_ptr<Progress> sendCall(const QString &selector, const QCborArray &arguments, ReplyHandler reply,
                                     ErrorHandler errorHandler);

private:
  friend class XPCIncomingCall;
  struct Private;
  XPCConnection(const QString &serviceName, bool serviceSide);

  void run();
  bool connectToService(Error *error);
  void readLoop();
  bool handleFrame(const QByteArray &payload);
  void finish();
  void sendFrame(const QByteArray &frame);
  void sendReply(qint64 callId, const QCborArray &arguments);
  void attachProgress(qint64 callId, const std::shared_ptr<Progress> &progress);
  void failAsync(const ErrorHandler &handler, qint64 code);

  const QString _serviceName;
  const bool _serviceSide;
  uid_t _peerUid = 0;
  pid_t _peerPid = 0;
  std::unique_ptr<Private> d;
};

// The caller's handle on the remote object: every call made through it reports a broken connection to
// this proxy's error handler.
class XPCRemoteProxy {
public:
  XPCRemoteProxy() = default;
  XPCRemoteProxy(std::shared_ptr<XPCConnection> connection, XPCConnection::ErrorHandler errorHandler)
      : _connection(std::move(connection)), _errorHandler(std::move(errorHandler)) {}

  bool isNull() const { return !_connection; }
  std::shared_ptr<XPCConnection> connection() const { return _connection; }
  std::shared_ptr<Progress> call(const QString &selector, const QCborArray &arguments,
                                 XPCConnection::ReplyHandler reply) const;

private:
  std::shared_ptr<XPCConnection> _connection;
  XPCConnection::ErrorHandler _errorHandler;
};
