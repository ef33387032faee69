/*
 * Carries method calls between two processes as framed messages over a Unix-domain socket, with
 * one thread per connection that connects, reads and tears down. A client call is entered in a
 * pending table and its frame written, or queued until the socket is up; the reply is matched to
 * it by call id. On the service side a call frame is checked against the exported interface,
 * entered in a served table and handed to the exported object, whose answer returns through
 * sendReply(). Both sides end in finish(). Interfaces, exported object and handlers belong before
 * resume(), because the thread uses them from then on.
 */
#include "platform/ipc/XPCConnection.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Progress.h"
#include "platform/ipc/XPCMessage.h"
#include "platform/ipc/XPCServiceLocator.h"
#include "platform/ipc/XPCSocket.h"

#include <QElapsedTimer>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long a client waits for a service it has just started to listen.
constexpr int kServiceStartTimeoutMs = 10000;
// Pause between attempts while a started service is not listening yet: 10000 ms of waiting at 20
// ms each gives at most about 500 tries.
constexpr int kConnectRetryMs = 20;

Error connectionError(qint64 code) {
  return Error::withDescription(ErrorCocoaDomain, code,
                                code == XPCConnectionInvalid
                                    ? QStringLiteral("The connection to the service was invalidated.")
                                    : QStringLiteral("The connection to the service was interrupted."));
}

} // namespace

// `mutex` guards the state below it; `writeMutex` keeps frames whole on the socket and stops the
// descriptor from being closed during a write. Where both are needed, `writeMutex` is taken first;
// the reverse order could deadlock. Neither is recursive, so handlers and exported objects are
// called with both released.
struct XPCConnection::Private {
  struct PendingCall {
    ReplyHandler reply;
    ErrorHandler error;
    std::shared_ptr<Progress> progress;
    // Copied from the interface when the call is sent, so replacing the interface later does not
    // change what this reply is checked against.
    int replyArgumentCount = 0;
  };
  struct ServedCall {
    std::shared_ptr<Progress> progress;
    // Link from the progress object's change signal to the frames sent to the caller; it is cut
    // when the call is answered or the connection ends.
    QMetaObject::Connection observer;
  };

  mutable std::mutex mutex;
  std::mutex writeMutex;
  int fd = -1;
  bool resumed = false;
  bool connected = false;
  // Set by invalidate() as a request, while `finished` is set by finish() once teardown has begun.
  // Between the two, the thread may still be running, and finish() reads this flag to choose the
  // error code.
  bool invalidatedHere = false;
  bool finished = false;
  QList<QByteArray> queuedFrames;
  qint64 nextCallId = 1;
  std::map<qint64, PendingCall> pending;
  std::map<qint64, ServedCall> served;
  XPCInterface remoteInterface;
  XPCInterface exportedInterface;
  std::shared_ptr<XPCExportedObject> exportedObject;
  std::function<void()> invalidationHandler;
};

XPCConnection::XPCConnection(const QString &serviceName, bool serviceSide)
    : _serviceName(serviceName), _serviceSide(serviceSide), d(std::make_unique<Private>()) {}

XPCConnection::~XPCConnection() {
  // The running thread holds a reference until finish() has closed the descriptor, so one is left
  // here only if an accepted connection was dropped without being resumed or invalidated.
  if (d->fd >= 0) {
    ::close(d->fd);
  }
}

std::shared_ptr<XPCConnection> XPCConnection::connectionWithServiceName(const QString &serviceName) {
  // The constructor is private, which rules out make_shared; the object must still be owned by a
  // shared_ptr because resume() calls shared_from_this().
  return std::shared_ptr<XPCConnection>(new XPCConnection(serviceName, false));
}

std::shared_ptr<XPCConnection> XPCConnection::acceptedConnection(int fd, const QString &serviceName,
                                                                 uid_t peerUid, pid_t peerPid) {
  auto connection = std::shared_ptr<XPCConnection>(new XPCConnection(serviceName, true));
  connection->d->fd = fd;
  // The socket is already up, so sendFrame() writes at once and the queue stays unused on this
  // side.
  connection->d->connected = true;
  connection->_peerUid = peerUid;
  connection->_peerPid = peerPid;
  return connection;
}

void XPCConnection::setRemoteObjectInterface(const XPCInterface &interface) {
  std::lock_guard lock(d->mutex);
  d->remoteInterface = interface;
}

XPCInterface XPCConnection::remoteObjectInterface() const {
  std::lock_guard lock(d->mutex);
  return d->remoteInterface;
}

void XPCConnection::setExportedInterface(const XPCInterface &interface) {
  std::lock_guard lock(d->mutex);
  d->exportedInterface = interface;
}

void XPCConnection::setExportedObject(const std::shared_ptr<XPCExportedObject> &object) {
  std::lock_guard lock(d->mutex);
  d->exportedObject = object;
}

void XPCConnection::setInvalidationHandler(std::function<void()> handler) {
  std::lock_guard lock(d->mutex);
  // finish() moves the handler out when it runs, so one set after that point is not called.
  d->invalidationHandler = std::move(handler);
}

bool XPCConnection::isValid() const {
  std::lock_guard lock(d->mutex);
  // Turns false as soon as invalidate() is called, even though the thread may not have closed the
  // socket yet.
  return !d->finished && !d->invalidatedHere;
}

void XPCConnection::resume() {
  {
    std::lock_guard lock(d->mutex);
    if (d->resumed) {
      return;
    }
    d->resumed = true;
  }
  // The thread keeps the connection alive until its socket has closed.
  std::thread([self = shared_from_this()] { self->run(); }).detach();
}

void XPCConnection::invalidate() {
  bool notStarted = false;
  {
    std::lock_guard lock(d->mutex);
    if (d->invalidatedHere || d->finished) {
      return;
    }
    d->invalidatedHere = true;
    // Without a thread there is nobody to run the teardown, so invalidate() does it itself on the
    // caller's thread. This is decided under the lock but carried out after it, since finish()
    // takes the same mutex.
    notStarted = !d->resumed;
    if (d->fd >= 0) {
      // Wakes the reading thread, which then tears the connection down.
      ::shutdown(d->fd, SHUT_RDWR);
    }
  }
  if (notStarted) {
    finish();
  }
}

bool XPCConnection::hasCallsInProgress() const {
  std::lock_guard lock(d->mutex);
  return !d->served.empty() || !d->pending.empty();
}

XPCRemoteProxy XPCConnection::remoteObjectProxyWithErrorHandler(ErrorHandler errorHandler) {
  return XPCRemoteProxy(shared_from_this(), std::move(errorHandler));
}

// Queues the handler instead of calling it, because sendCall() holds the mutex at that moment and
// a handler that made another call would block on it.
void XPCConnection::failAsync(const ErrorHandler &handler, qint64 code) {
  if (!handler) {
    return;
  }
  Dispatch::globalAsync(QualityOfService::UserInitiated, [handler, code] { handler(connectionError(code)); });
}

std::shared_ptr<Progress> XPCConnection::sendCall(const QString &selector, const QCborArray &arguments,
                                                  ReplyHandler reply, ErrorHandler errorHandler) {
  std::shared_ptr<Progress> progress;
  qint64 callId = 0;
  {
    std::lock_guard lock(d->mutex);
    const XPCMethod *method = d->remoteInterface.method(selector);
    // The progress is made before the call is checked, so the caller of a progress-returning
    // method gets an object even when the call fails at once.
    if (method && method->returnsProgress) {
      progress = std::make_shared<Progress>(0);
      progress->setCancellable(true);
    }
    if (!method || method->argumentCount != arguments.size() || d->finished || d->invalidatedHere) {
      failAsync(errorHandler, method ? XPCConnectionInvalid : XPCConnectionInterrupted);
      return progress;
    }
    callId = d->nextCallId++;
    // Registered before the frame is sent: the reply can arrive on the connection's thread before
    // sendFrame() returns, and a reply with an unknown id closes the connection.
    d->pending[callId] =
        Private::PendingCall{std::move(reply), std::move(errorHandler), progress, method->replyArgumentCount};
  }
  if (progress) {
    // A weak reference, because the connection owns the pending call, which owns the progress,
    // which owns this handler; a strong one would close the circle.
    std::weak_ptr<XPCConnection> weak = weak_from_this();
    progress->setCancellationHandler([weak, callId] {
      auto self = weak.lock();
      if (!self) {
        return;
      }
      {
        std::lock_guard lock(self->d->mutex);
        // Once the call has been answered there is nothing left to cancel. The lock is released
        // before sending, as sendFrame() takes it again.
        if (!self->d->pending.count(callId)) {
          return;
        }
      }
      XPCMessage cancel;
      cancel.kind = XPCMessage::Kind::Cancel;
      cancel.callId = callId;
      self->sendFrame(cancel.encodeFrame());
    });
  }
  XPCMessage message;
  message.kind = XPCMessage::Kind::Call;
  message.callId = callId;
  message.selector = selector;
  message.arguments = arguments;
  // The progress is returned only after this, so a cancel by the caller cannot overtake its own
  // call frame.
  sendFrame(message.encodeFrame());
  return progress;
}

// Writes, queues or drops one frame; the caller must hold neither mutex. A failed write only shuts
// the socket down, which ends recv() in the reading thread, and that thread then does the teardown
// and fails the pending calls.
void XPCConnection::sendFrame(const QByteArray &frame) {
  std::lock_guard writeLock(d->writeMutex);
  int fd = -1;
  {
    std::lock_guard lock(d->mutex);
    // Tested before `connected`, which stays true after teardown although the descriptor is then
    // -1.
    if (d->finished) {
      return;
    }
    if (!d->connected) {
      d->queuedFrames.append(frame);
      return;
    }
    fd = d->fd;
  }
  if (!XPCSocket::writeAll(fd, frame.constData(), frame.size())) {
    ::shutdown(fd, SHUT_RDWR);
  }
}

void XPCConnection::run() {
  if (!_serviceSide) {
    Error error;
    if (!connectToService(&error)) {
      // connectToService() also returns false without filling in an error when this side
      // invalidated the connection, and that is not worth a warning.
      if (error) {
        qWarning("XPC: cannot connect to %s: %s", qPrintable(_serviceName), qPrintable(error.description()));
      }
      finish();
      return;
    }
  }
  readLoop();
  finish();
}

bool XPCConnection::connectToService(Error *error) {
  const QString path = XPCSocket::socketPathForService(_serviceName, error);
  if (path.isEmpty()) {
    return false;
  }
  // A service that is already listening is used as it is; only a failed first attempt starts its
  // executable.
  int fd = XPCSocket::connectToPath(path);
  if (fd < 0) {
    if (!XPCServiceLocator::launchService(_serviceName, error)) {
      return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (fd < 0 && waited.elapsed() < kServiceStartTimeoutMs) {
      {
        std::lock_guard lock(d->mutex);
        // There is no descriptor yet for invalidate() to shut down, so the wait has to look at the
        // flag on every round.
        if (d->invalidatedHere) {
          return false;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kConnectRetryMs));
      fd = XPCSocket::connectToPath(path);
    }
    if (fd < 0) {
      Error::posix(errno, path).assignTo(error);
      return false;
    }
  }
  // The peer is checked before any queued frame is written, so waiting calls do not reach a
  // service that is refused.
  uid_t uid = 0;
  pid_t pid = 0;
  // Talk only to a service of our own user.
  if (!XPCSocket::peerUserIdentifier(fd, &uid, &pid) || !XPCSocket::isPeerAcceptable(uid)) {
    ::close(fd);
    Error::withDescription(ErrorCocoaDomain, XPCConnectionInterrupted,
                           QStringLiteral("The service runs as another user."))
        .assignTo(error);
    return false;
  }
  _peerUid = uid;
  _peerPid = pid;
  // Held until the queue has been written. Other senders wait here meanwhile, so a call made
  // during the flush goes out after the older ones.
  std::lock_guard writeLock(d->writeMutex);
  QList<QByteArray> queued;
  {
    std::lock_guard lock(d->mutex);
    // Tested under the same lock that publishes the descriptor: an earlier invalidate() is seen
    // here, and a later one finds the descriptor and shuts it down.
    if (d->invalidatedHere) {
      ::close(fd);
      return false;
    }
    d->fd = fd;
    d->connected = true;
    queued.swap(d->queuedFrames);
  }
  for (const QByteArray &frame : std::as_const(queued)) {
    // The remaining frames are dropped, but their calls are still pending. The method returns true
    // all the same; the read loop then meets the closed socket and finish() fails those calls.
    if (!XPCSocket::writeAll(fd, frame.constData(), frame.size())) {
      ::shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  return true;
}

void XPCConnection::readLoop() {
  int fd = -1;
  {
    std::lock_guard lock(d->mutex);
    fd = d->fd;
    // An invalidate() made before resume() may close the descriptor on its own thread. Past this
    // test only run() closes it, after the loop has returned, so the local copy stays usable.
    if (d->invalidatedHere) {
      return;
    }
  }
  XPCFrameReader reader;
  char buffer[65536];
  for (;;) {
    const ssize_t received = ::recv(fd, buffer, sizeof(buffer), 0);
    if (received < 0 && errno == EINTR) {
      continue;
    }
    if (received <= 0) {
      return;
    }
    reader.append(buffer, received);
    // One recv() may bring several frames or just part of one. Complete frames are all handled
    // before reading on, and a partial one stays in the reader until more bytes arrive.
    for (;;) {
      QByteArray payload;
      const XPCFrameReader::Result result = reader.next(&payload);
      if (result == XPCFrameReader::Result::NeedMoreData) {
        break;
      }
      if (result == XPCFrameReader::Result::Invalid || !handleFrame(payload)) {
        qWarning("XPC: closing a connection of %s after a malformed message", qPrintable(_serviceName));
        return;
      }
    }
  }
}

// Handles one message on the connection's thread; false makes the read loop stop and the
// connection close. A client accepts only replies and progress, a service only calls and cancels.
bool XPCConnection::handleFrame(const QByteArray &payload) {
  const std::optional<XPCMessage> message = XPCMessage::decodePayload(payload);
  if (!message) {
    return false;
  }
  if (_serviceSide) {
    if (message->kind == XPCMessage::Kind::Cancel) {
      std::shared_ptr<Progress> progress;
      {
        std::lock_guard lock(d->mutex);
        auto it = d->served.find(message->callId);
        // An unknown id is not an error here, because a cancel can cross the reply to the same
        // call on the way.
        if (it != d->served.end()) {
          progress = it->second.progress;
        }
      }
      if (progress) {
        // Called without the mutex, since a change of the progress can send a frame and
        // sendFrame() locks it.
        progress->cancel();
      }
      return true;
    }
    if (message->kind != XPCMessage::Kind::Call) {
      return false;
    }
    std::shared_ptr<XPCExportedObject> object;
    {
      std::lock_guard lock(d->mutex);
      const XPCMethod *method = d->exportedInterface.method(message->selector);
      // A call id may not be reused while its first call is unanswered; sendReply() frees it
      // again.
      if (!method || method->argumentCount != message->arguments.size() || !d->exportedObject ||
          d->served.count(message->callId)) {
        return false;
      }
      object = d->exportedObject;
      // Entered before handleCall(), because the object may reply from inside it and sendReply()
      // drops replies for ids not in this table.
      d->served[message->callId] = Private::ServedCall{};
    }
    auto call = std::make_shared<XPCIncomingCall>(weak_from_this(), message->callId, message->selector);
    return object->handleCall(message->selector, message->arguments, call);
  }

  switch (message->kind) {
  case XPCMessage::Kind::Reply: {
    Private::PendingCall pendingCall;
    {
      std::lock_guard lock(d->mutex);
      auto it = d->pending.find(message->callId);
      // On a wrong argument count the entry stays in the table, so finish() still ends the call
      // through its error handler.
      if (it == d->pending.end() || it->second.replyArgumentCount != message->arguments.size()) {
        return false;
      }
      // Taken out under the lock and run outside it, so the reply handler can make further calls
      // on this connection.
      pendingCall = std::move(it->second);
      d->pending.erase(it);
    }
    if (pendingCall.reply) {
      pendingCall.reply(message->arguments);
    }
    return true;
  }
  case XPCMessage::Kind::Progress: {
    std::shared_ptr<Progress> progress;
    {
      std::lock_guard lock(d->mutex);
      auto it = d->pending.find(message->callId);
      // Counts for a call no longer pending are ignored, unlike a reply with an unknown id, which
      // closes the connection.
      if (it != d->pending.end()) {
        progress = it->second.progress;
      }
    }
    if (progress) {
      progress->setUnitCounts(message->completedUnitCount, message->totalUnitCount);
    }
    return true;
  }
  default:
    return false;
  }
}

// Ends the connection once; later calls return at the flag. State is swapped out under both locks,
// then handlers run unlocked. As `finished` is already set, a call made from a handler is refused
// and a late reply finds no served entry.
void XPCConnection::finish() {
  std::map<qint64, Private::PendingCall> pending;
  std::map<qint64, Private::ServedCall> served;
  std::shared_ptr<XPCExportedObject> exported;
  std::function<void()> invalidationHandler;
  bool invalidatedHere = false;
  {
    // Waits for a write in progress, so the descriptor is not closed, and its number perhaps
    // reused, under a sender.
    std::lock_guard writeLock(d->writeMutex);
    std::lock_guard lock(d->mutex);
    if (d->finished) {
      return;
    }
    d->finished = true;
    invalidatedHere = d->invalidatedHere;
    pending.swap(d->pending);
    served.swap(d->served);
    exported = std::move(d->exportedObject);
    invalidationHandler = std::move(d->invalidationHandler);
    d->queuedFrames.clear();
    if (d->fd >= 0) {
      ::close(d->fd);
      d->fd = -1;
    }
  }
  const Error error = connectionError(invalidatedHere ? XPCConnectionInvalid : XPCConnectionInterrupted);
  for (auto &[callId, call] : pending) {
    if (call.error) {
      call.error(error);
    }
  }
  // Work still running for a peer that has gone is cancelled rather than left to finish unseen.
  for (auto &[callId, call] : served) {
    if (call.progress) {
      QObject::disconnect(call.observer);
      call.progress->cancel();
    }
  }
  exported.reset();
  if (invalidationHandler) {
    invalidationHandler();
  }
}

void XPCConnection::sendReply(qint64 callId, const QCborArray &arguments) {
  {
    std::lock_guard lock(d->mutex);
    auto it = d->served.find(callId);
    if (it == d->served.end()) {
      return;
    }
    QObject::disconnect(it->second.observer);
    // Removing the entry is what makes a second reply a no-op. The observer is cut first so that
    // later changes of the progress send nothing for an answered call.
    d->served.erase(it);
  }
  XPCMessage message;
  message.kind = XPCMessage::Kind::Reply;
  message.callId = callId;
  message.arguments = arguments;
  sendFrame(message.encodeFrame());
}

void XPCConnection::attachProgress(qint64 callId, const std::shared_ptr<Progress> &progress) {
  if (!progress) {
    return;
  }
  std::weak_ptr<XPCConnection> weak = weak_from_this();
  std::weak_ptr<Progress> weakProgress = progress;
  // Runs on whichever thread changes the progress. Both references are weak: the signal connection
  // stores this function, and a strong one would make the progress keep itself alive.
  auto sendCounts = [weak, weakProgress, callId] {
    auto self = weak.lock();
    auto counted = weakProgress.lock();
    if (!self || !counted) {
      return;
    }
    XPCMessage message;
    message.kind = XPCMessage::Kind::Progress;
    message.callId = callId;
    message.totalUnitCount = counted->totalUnitCount();
    message.completedUnitCount = counted->completedUnitCount();
    self->sendFrame(message.encodeFrame());
  };
  {
    std::lock_guard lock(d->mutex);
    auto it = d->served.find(callId);
    if (it == d->served.end() || it->second.progress) {
      return; // already replied
    }
    it->second.progress = progress;
    // Connected and stored under the lock, so sendReply() cannot remove the entry in between and
    // leave an observer nobody disconnects.
    it->second.observer = QObject::connect(progress.get(), &Progress::changed, sendCounts);
  }
}

XPCIncomingCall::XPCIncomingCall(std::weak_ptr<XPCConnection> connection, qint64 callId, QString selector)
    : _connection(std::move(connection)), _callId(callId), _selector(std::move(selector)) {}

void XPCIncomingCall::reply(const QCborArray &arguments) {
  // The exported object may keep the call longer than the connection lives; the reply then goes
  // nowhere.
  if (auto connection = _connection.lock()) {
    connection->sendReply(_callId, arguments);
  }
}

void XPCIncomingCall::setProgress(const std::shared_ptr<Progress> &progress) {
  if (auto connection = _connection.lock()) {
    connection->attachProgress(_callId, progress);
  }
}

std::shared_ptr<Progress> XPCRemoteProxy::call(const QString &selector, const QCborArray &arguments,
                                               XPCConnection::ReplyHandler reply) const {
  // A default-constructed proxy has no connection: the result is null and neither handler runs, so
  // callers should test isNull() first.
  if (!_connection) {
    return {};
  }
  // The error handler is copied for each call, so one proxy can make many.
  return _connection->sendCall(selector, arguments, std::move(reply), _errorHandler);
}
