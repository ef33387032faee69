/*
 * Runs client connections against a listener in the same process, over a Unix socket, and checks
 * how calls, replies, progress and failures travel between them. The fixture starts the listener,
 * and its delegate gives each accepted connection its own exported object and keeps both, so a
 * test can reach the service side of a call. On the client side, handlers record into an Outcome
 * that the tests poll while the event loop runs, because results arrive later than the call. Some
 * tests write raw bytes to the socket instead. The last test needs no listener and feeds the frame
 * reader directly.
 */
#include "platform/ipc/XPCConnection.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Progress.h"
#include "platform/ipc/XPCListener.h"
#include "platform/ipc/XPCMessage.h"
#include "platform/ipc/XPCServiceLocator.h"
#include "platform/ipc/XPCSocket.h"

#include <QCborMap>
#include <QCborStreamWriter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kEcho = QStringLiteral("echo:reply:");
const QString kWithProgress = QStringLiteral("work:reply:");
const QString kNever = QStringLiteral("never:reply:");

// Both ends use this same description: the delegate exports it and the client sets it as the
// remote interface. The last flag is true just for the selector whose call is given a progress.
XPCInterface testInterface() {
  return XPCInterface(
      QStringLiteral("Test"),
      {XPCMethod{kEcho, 1, 1, false}, XPCMethod{kWithProgress, 1, 1, true}, XPCMethod{kNever, 1, 1, false}});
}

// Echoes values, hands out a progress the test drives, or keeps a call unanswered.
class TestObject : public XPCExportedObject {
public:
  // Returning false rejects the call, which the "wrong argument kind" case relies on to get its
  // connection closed. An empty argument array is rejected too, since at(0) then yields an
  // undefined value, not an integer.
  bool handleCall(const QString &selector, const QCborArray &arguments,
                  const std::shared_ptr<XPCIncomingCall> &call) override {
    if (!arguments.at(0).isInteger()) {
      return false;
    }
    if (selector == kEcho) {
      call->reply({arguments.at(0)});
      call->reply({-1}); // a second reply is dropped
    } else if (selector == kWithProgress) {
      auto progress = std::make_shared<Progress>(0);
      call->setProgress(progress);
      QMutexLocker lock(&mutex);
      // Both fields are set under one lock, so a test that sees serviceProgress filled can count
      // on progressCall being there as well.
      progressCall = call;
      serviceProgress = progress;
    } else {
      // This branch takes whatever selector is left and accepts it. The "unknown selector" case
      // therefore depends on such a call being turned away before it gets here. Just the latest
      // call is kept: a second kNever call replaces the first.
      QMutexLocker lock(&mutex);
      neverAnswered = call;
    }
    return true;
  }
  QMutex mutex;
  std::shared_ptr<XPCIncomingCall> progressCall;
  std::shared_ptr<Progress> serviceProgress;
  std::shared_ptr<XPCIncomingCall> neverAnswered;
};

class TestDelegate : public XPCListenerDelegate {
public:
  // The interface and object are set before resume(), so that the connection has something to hand
  // its first message to. Nothing is removed from the two lists when a connection ends, so their
  // sizes count the connections accepted so far, not the live ones.
  bool shouldAcceptNewConnection(XPCListener *, const std::shared_ptr<XPCConnection> &connection) override {
    auto object = std::make_shared<TestObject>();
    connection->setExportedInterface(testInterface());
    connection->setExportedObject(object);
    connection->resume();
    QMutexLocker lock(&mutex);
    objects.append(object);
    connections.append(connection);
    return true;
  }
  // Null until the first connection is accepted, so callers poll for it.
  std::shared_ptr<TestObject> lastObject() {
    QMutexLocker lock(&mutex);
    return objects.isEmpty() ? nullptr : objects.last();
  }
  QMutex mutex;
  // Filled in step with connections: the same index in both lists belongs to the same connection.
  QList<std::shared_ptr<TestObject>> objects;
  QList<std::shared_ptr<XPCConnection>> connections;
};

// Atomic because the handlers may run while the test is reading. Handlers store value or errorCode
// first and raise the counter last, so a test that has seen the counter move can read the matching
// value.
struct Outcome {
  std::atomic<int> replies{0};
  std::atomic<int> errors{0};
  std::atomic<qint64> value{0};
  std::atomic<qint64> errorCode{0};
};

class XPCConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    listener = std::make_unique<XPCListener>(serviceName);
    listener->setDelegate(&delegate);
    Error error;
    // A fatal failure here keeps the test body from running without a service.
    ASSERT_TRUE(listener->start(&error)) << qPrintable(error.description());
  }
  void TearDown() override { listener.reset(); }

  // The handlers keep the raw outcome pointer, so the Outcome has to outlive the connection and
  // its calls. The tests declare it before the connection for that reason: locals are destroyed in
  // reverse order. A failed connect does not show here but arrives later through the error
  // handler.
  std::shared_ptr<XPCConnection> connect(Outcome *outcome, XPCRemoteProxy *proxy) {
    auto connection = XPCConnection::connectionWithServiceName(serviceName);
    connection->setRemoteObjectInterface(testInterface());
    connection->resume();
    *proxy = connection->remoteObjectProxyWithErrorHandler([outcome](const Error &error) {
      outcome->errorCode = error.code();
      ++outcome->errors;
    });
    return connection;
  }
  static XPCConnection::ReplyHandler count(Outcome *outcome) {
    return [outcome](const QCborArray &reply) {
      // A missing or non-integer first element reads as 0, so tests send and expect non-zero
      // values.
      outcome->value = reply.at(0).toInteger();
      ++outcome->replies;
    };
  }

  const QString serviceName = QStringLiteral("com.tavoquelsin.test.XPCConnectionTest");
  TestDelegate delegate;
  // Declared after the delegate it points to, so it would be destroyed first even without
  // TearDown().
  std::unique_ptr<XPCListener> listener;
};

TEST_F(XPCConnectionTest, CallsAreAnsweredOnceEachAndInOrder) {
  Outcome outcome;
  XPCRemoteProxy proxy;
  auto connection = connect(&outcome, &proxy);
  QMutex mutex;
  QList<qint64> seen;
  // All 50 calls go out without waiting for an answer, so many can be under way at once and a
  // reordering would show in seen.
  for (int i = 1; i <= 50; ++i) {
    proxy.call(kEcho, {i}, [&](const QCborArray &reply) {
      QMutexLocker lock(&mutex);
      seen.append(reply.at(0).toInteger());
    });
  }
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] {
    QMutexLocker lock(&mutex);
    return seen.size() >= 50;
  }));
  // The service answers each call twice, the second time with -1. This extra wait gives a stray
  // second reply time to arrive; it would turn the list into something like 1, -1, 2 and fail the
  // comparison.
  Dispatch::runEventLoopFor(100);
  QList<qint64> expected;
  for (int i = 1; i <= 50; ++i) {
    expected.append(i);
  }
  QMutexLocker lock(&mutex);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(outcome.errors.load(), 0);
  connection->invalidate();
}

// The test plays the service: it takes the progress and the call out of the TestObject and drives
// them by hand, then watches the client's copy.
TEST_F(XPCConnectionTest, ProgressIsMirroredAndCancellingReachesTheService) {
  Outcome outcome;
  XPCRemoteProxy proxy;
  auto connection = connect(&outcome, &proxy);
  auto clientProgress = proxy.call(kWithProgress, {1}, count(&outcome));
  ASSERT_TRUE(clientProgress);
  std::shared_ptr<TestObject> object;
  // The connection is accepted and the call delivered some time after proxy.call() returns, so
  // both the object and its progress have to be waited for.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] {
    object = delegate.lastObject();
    if (!object) {
      return false;
    }
    QMutexLocker lock(&object->mutex);
    return object->serviceProgress != nullptr;
  }));
  // The service moves from no units to 250 of 1000, which the client must show as the same counts
  // and a fraction of 250 / 1000 = 0.25.
  object->serviceProgress->setUnitCounts(250, 1000);
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return clientProgress->completedUnitCount() == 250; }));
  EXPECT_EQ(clientProgress->totalUnitCount(), 1000);
  EXPECT_DOUBLE_EQ(clientProgress->fractionCompleted(), 0.25);

  clientProgress->cancel();
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return object->serviceProgress->isCancelled(); }));
  // Cancelling is just a request: the call stays open, and a reply sent afterwards still reaches
  // the client.
  object->progressCall->reply({7});
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return outcome.replies.load() == 1; }));
  EXPECT_EQ(outcome.value.load(), 7);
  connection->invalidate();
}

// Whichever side ends the connection, every pending call must fail exactly once; the error code
// tells the client which side it was.
TEST_F(XPCConnectionTest, PendingCallsEndOnceThroughTheErrorHandler) {
  struct Case {
    const char *name;
    bool serviceCloses;
    qint64 code;
  };
  for (const Case &c : {Case{"client invalidates", false, XPCConnectionInvalid},
                        Case{"service closes", true, XPCConnectionInterrupted}}) {
    SCOPED_TRACE(c.name);
    // The delegate is shared by both cases, so the second one starts with an object left from the
    // first. The count (0, then 1) lets the wait below tell the new object from the old. The
    // lambda releases the mutex on return; holding it would block the accept and the polling.
    const qsizetype before = [&] {
      QMutexLocker lock(&delegate.mutex);
      return delegate.objects.size();
    }();
    Outcome outcome;
    XPCRemoteProxy proxy;
    auto connection = connect(&outcome, &proxy);
    proxy.call(kNever, {1}, count(&outcome));
    proxy.call(kNever, {2}, count(&outcome));
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] {
      // The pointer is copied out so that the delegate's mutex is released before the object's is
      // taken.
      std::shared_ptr<TestObject> object;
      {
        QMutexLocker lock(&delegate.mutex);
        if (delegate.objects.size() == before) {
          return false;
        }
        object = delegate.objects.last();
      }
      QMutexLocker lock(&object->mutex);
      return object->neverAnswered != nullptr;
    }));
    if (c.serviceCloses) {
      QMutexLocker lock(&delegate.mutex);
      delegate.connections.last()->invalidate();
    } else {
      connection->invalidate();
    }
    // Two calls were pending, so two errors are due, one for each, even though the service object
    // remembers just one of them.
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return outcome.errors.load() == 2; }));
    EXPECT_EQ(outcome.errorCode.load(), c.code);
    // A call on the ended connection fails the same way, once.
    proxy.call(kEcho, {3}, count(&outcome));
    ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return outcome.errors.load() == 3; }));
    // Time for a repeated error or a late reply to show up before the final counts are checked.
    Dispatch::runEventLoopFor(100);
    EXPECT_EQ(outcome.errors.load(), 3);
    EXPECT_EQ(outcome.replies.load(), 0);
    EXPECT_FALSE(connection->isValid());
  }
}

// Each case sends its bytes on a raw connection of its own and expects that connection to be
// closed. The healthy one is used before and after all cases, to show that the listener and its
// other connections are unaffected.
TEST_F(XPCConnectionTest, MalformedMessagesCloseOnlyTheirConnection) {
  Outcome outcome;
  XPCRemoteProxy proxy;
  auto healthy = connect(&outcome, &proxy);
  proxy.call(kEcho, {1}, count(&outcome));
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return outcome.replies.load() == 1; }));

  // Puts the payload's length in front as four bytes, highest first: 258 bytes give 00 00 01 02.
  auto frame = [](const QByteArray &payload) {
    const auto size = static_cast<quint32>(payload.size());
    QByteArray bytes;
    bytes.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
    return bytes + payload;
  };
  XPCMessage unknownSelector;
  unknownSelector.callId = 1;
  unknownSelector.selector = QStringLiteral("unknown:");
  unknownSelector.arguments = {1};
  XPCMessage wrongArgument;
  wrongArgument.callId = 1;
  wrongArgument.selector = kEcho;
  wrongArgument.arguments = {QStringLiteral("not a number")};
  // The service has made no call on this connection, so there is nothing a reply could belong to.
  XPCMessage reply;
  reply.kind = XPCMessage::Kind::Reply;
  reply.callId = 1;
  XPCMessage echo;
  echo.callId = 1;
  echo.selector = kEcho;
  echo.arguments = {1};
  // Drops the four length bytes so that frame() can write a new length that covers the added
  // bytes. With the old length, the extra bytes would count as the start of the next frame and not
  // as part of this one.
  const QByteArray echoPayload = echo.encodeFrame().mid(4);
  // The echo call with its arguments given twice (the second set would not be seen by a lookup).
  QByteArray duplicateKey;
  {
    // Written by hand because a QCborMap holds a key just once. The 5 counts pairs: k, i, s and a
    // twice.
    QCborStreamWriter writer(&duplicateKey);
    writer.startMap(5);
    writer.append(QStringLiteral("k"));
    writer.append(1);
    writer.append(QStringLiteral("i"));
    writer.append(1);
    writer.append(QStringLiteral("s"));
    writer.append(kEcho);
    writer.append(QStringLiteral("a"));
    writer.startArray(1);
    writer.append(1);
    writer.endArray();
    writer.append(QStringLiteral("a"));
    writer.startArray(1);
    writer.append(2);
    writer.endArray();
    writer.endMap();
  }
  // The two cases without frame() are bare length headers. "oversized" announces 2147483647 bytes
  // that never follow, so it has to be refused on the header alone. The explicit size 4 matters
  // for "empty frame": without it the text would end at its first zero byte and nothing would be
  // sent.
  const QList<QPair<const char *, QByteArray>> cases = {
      {"not cbor", frame("\xff\xff\xff garbage")},
      {"not a map", frame(QCborValue(42).toCbor())},
      {"unknown kind",
       frame(QCborMap{{QStringLiteral("k"), 9}, {QStringLiteral("i"), 1}}.toCborValue().toCbor())},
      {"oversized", QByteArray("\x7f\xff\xff\xff", 4)},
      {"empty frame", QByteArray("\0\0\0\0", 4)},
      {"unknown selector", unknownSelector.encodeFrame()},
      {"wrong argument kind", wrongArgument.encodeFrame()},
      {"reply sent to the service", reply.encodeFrame()},
      {"bytes after the item", frame(echoPayload + QByteArray("\x01", 1))},
      {"a second item after the first", frame(echoPayload + echoPayload)},
      {"duplicate key", frame(duplicateKey)},
  };
  const QString path = XPCSocket::socketPathForService(serviceName);
  for (const auto &[name, bytes] : cases) {
    SCOPED_TRACE(name);
    const int fd = XPCSocket::connectToPath(path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(XPCSocket::writeAll(fd, bytes.constData(), bytes.size()));
    // If the service wrongly kept the connection, recv() would give up after 5 seconds with -1 and
    // fail the case instead of hanging.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    char byte;
    // 0 means an orderly close; a timeout or a reset gives -1. This call blocks the test's thread,
    // so the close has to come from another thread of the service.
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the service closes the connection";
    ::close(fd);
  }
  proxy.call(kEcho, {2}, count(&outcome));
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return outcome.replies.load() == 2; }));
  EXPECT_EQ(outcome.value.load(), 2);
  EXPECT_EQ(outcome.errors.load(), 0);
  healthy->invalidate();
}

// Three connections are brought into known states in turn: one idle after its answer, one busy
// with an unanswered call, and a newcomer. Each wait makes sure a state is reached before the next
// step depends on it.
TEST_F(XPCConnectionTest, ConnectionLimitClosesTheOldestIdleConnectionOrRefusesTheNewOne) {
  listener->setMaximumConnectionCount(2);
  Outcome idleOutcome, busyOutcome, newOutcome, refusedOutcome;
  XPCRemoteProxy idleProxy, busyProxy, newProxy, refusedProxy;
  auto idle = connect(&idleOutcome, &idleProxy);
  idleProxy.call(kEcho, {1}, count(&idleOutcome));
  // The answer proves that this connection was accepted first and has no call left, which makes it
  // the one to give up.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return idleOutcome.replies.load() == 1; }));
  auto busy = connect(&busyOutcome, &busyProxy);
  busyProxy.call(kNever, {1}, count(&busyOutcome));
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return listener->activeConnectionCount() == 2; }));

  // A third connection takes the place of the idle one; the busy one keeps its call.
  auto newer = connect(&newOutcome, &newProxy);
  newProxy.call(kWithProgress, {1}, count(&newOutcome));
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return !idle->isValid(); }));
  EXPECT_TRUE(busy->isValid());
  EXPECT_TRUE(newer->isValid());
  EXPECT_EQ(idleOutcome.errors.load(), 0) << "an idle connection has no call to fail";

  // With every connection at work (both calls arrived), a new one is refused and its call fails.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] {
    // The unanswered call counts 1 for busy and the progress call 1 for newer, while the idle
    // connection's echo left nothing behind. Without this wait, newer could still look idle and be
    // closed to make room, and the fourth connection would not be refused.
    QMutexLocker lock(&delegate.mutex);
    int working = 0;
    for (const auto &object : std::as_const(delegate.objects)) {
      QMutexLocker objectLock(&object->mutex);
      working += (object->neverAnswered ? 1 : 0) + (object->progressCall ? 1 : 0);
    }
    return working == 2;
  }));
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return listener->activeConnectionCount() == 2; }));
  auto refused = connect(&refusedOutcome, &refusedProxy);
  refusedProxy.call(kEcho, {2}, count(&refusedOutcome));
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return refusedOutcome.errors.load() == 1; }));
  EXPECT_EQ(refusedOutcome.replies.load(), 0);
  EXPECT_EQ(listener->refusedConnectionCount(), 1);
  EXPECT_TRUE(busy->isValid());
  EXPECT_TRUE(newer->isValid());
  busy->invalidate();
  newer->invalidate();
}

TEST_F(XPCConnectionTest, RunningOutOfDescriptorsPausesAcceptingAndServingResumes) {
  const QString path = XPCSocket::socketPathForService(serviceName);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray native = QFile::encodeName(path);
  memcpy(address.sun_path, native.constData(), native.size());
  // Opened before the descriptors run out, since connecting later needs no new one.
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);

  // Use up this process's descriptors, then let the peer knock.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // Just the soft limit is lowered, which a process may raise again up to its unchanged hard
  // limit. Keeping it close to what is already open makes the dup() loop below short.
  lowered.rlim_cur = static_cast<rlim_t>(QDir(QStringLiteral("/proc/self/fd")).count() + 32);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  QList<int> spare;
  for (int fd = ::dup(client); fd >= 0; fd = ::dup(client)) {
    spare.append(fd);
  }
  // Succeeds although nobody can accept yet: the kernel completes a Unix stream connect once it is
  // queued on the listening socket.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
  QElapsedTimer elapsed;
  elapsed.start();
  // The result is stored, not asserted at once, so that the descriptors and the limit are given
  // back before a failure can leave the test.
  const bool failedThrice = Dispatch::runEventLoopUntil([&] { return listener->acceptFailureCount() >= 3; });
  const qint64 waited = elapsed.elapsed();
  for (int fd : spare) {
    ::close(fd);
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(failedThrice);
  // A loop that retried at once would have failed thousands of times by now.
  EXPECT_GE(waited, 300);

  // The client did not reconnect: it was still queued, and is accepted once descriptors are free
  // again.
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return listener->activeConnectionCount() == 1; }));
  ::close(client);
}

TEST_F(XPCConnectionTest, PeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to run a peer as another user";
  }
  // A socket another user can reach: the normal folder is private to this user.
  QTemporaryDir folder(QStringLiteral("/tmp/xpc-peer-XXXXXX"));
  ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
  // The folder is created for its owner alone, so 0755 lets the other user pass through it.
  // Connecting also needs write permission on the socket, hence 0666 after start(). Without both,
  // the child would exit with 3 and the listener's own check of the peer would go untested.
  const QString path = folder.filePath(QStringLiteral("service"));
  XPCListener open(QStringLiteral("com.tavoquelsin.test.OtherUser"), path);
  open.setDelegate(&delegate);
  ASSERT_TRUE(open.start());
  ::chmod(QFile::encodeName(path).constData(), 0666);
  const QByteArray nativePath = QFile::encodeName(path);
  XPCMessage call;
  call.callId = 1;
  call.selector = kEcho;
  call.arguments = {5};
  const QByteArray frame = call.encodeFrame();

  const pid_t child = ::fork();
  // The child leaves through _exit() so that it runs none of the test program's cleanup, and its
  // exit code names the failed step. The group is changed before the user because after setuid()
  // it no longer has the right to do so.
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(2);
    }
    const int fd = XPCSocket::connectToPath(QString::fromLocal8Bit(nativePath));
    if (fd < 0) {
      ::_exit(3);
    }
    ::send(fd, frame.constData(), frame.size(), MSG_NOSIGNAL);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    char byte;
    // Closed without an answer (a reset, since the service never read what was sent).
    const ssize_t received = ::recv(fd, &byte, 1, 0);
    ::_exit(received == 0 || (received < 0 && errno == ECONNRESET) ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Read without waiting, so the refusal has to be counted before the peer's socket is closed.
  EXPECT_EQ(open.refusedConnectionCount(), 1);
  EXPECT_EQ(open.activeConnectionCount(), 0);
}

TEST_F(XPCConnectionTest, ServiceWithoutAProgramFailsTheCall) {
  Outcome outcome;
  // The fixture's connect() is tied to the running service, so the connection is set up by hand.
  // Neither creating nor resuming it reports that nobody listens; the call's error handler does.
  auto connection = XPCConnection::connectionWithServiceName(QStringLiteral("com.tavoquelsin.test.Nobody"));
  connection->setRemoteObjectInterface(testInterface());
  connection->resume();
  auto proxy = connection->remoteObjectProxyWithErrorHandler([&](const Error &) { ++outcome.errors; });
  proxy.call(kEcho, {1}, count(&outcome));
  ASSERT_TRUE(Dispatch::runEventLoopUntil([&] { return outcome.errors.load() == 1; }));
  EXPECT_EQ(outcome.replies.load(), 0);
}

TEST(XPCFrameReaderTest, CutsFramesAcrossPiecesAndRefusesBadLengths) {
  XPCMessage message;
  message.callId = 3;
  message.selector = kEcho;
  message.arguments = {QStringLiteral("value")};
  const QByteArray stream = message.encodeFrame() + message.encodeFrame();
  XPCFrameReader reader;
  int frames = 0;
  // One byte at a time is the hardest split: the length header itself arrives in pieces. next()
  // must hold back until a frame's last byte is in, then return it once, giving 2 frames in total.
  for (char byte : stream) {
    reader.append(&byte, 1);
    QByteArray payload;
    while (reader.next(&payload) == XPCFrameReader::Result::Frame) {
      const auto decoded = XPCMessage::decodePayload(payload);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->selector, kEcho);
      EXPECT_EQ(decoded->arguments.at(0).toString(), QStringLiteral("value"));
      ++frames;
    }
  }
  EXPECT_EQ(frames, 2);
  XPCFrameReader oversized;
  // The header reads 0x00100001 = 1048577 bytes. No payload follows, so the length alone must make
  // the reader give up, where a shorter one would make it wait for more.
  oversized.append(QByteArray("\x00\x10\x00\x01", 4));
  QByteArray payload;
  EXPECT_EQ(oversized.next(&payload), XPCFrameReader::Result::Invalid);
}

} // namespace
