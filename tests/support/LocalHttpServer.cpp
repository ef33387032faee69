/*
 * Answers each HTTP request on the loopback interface with a response registered for its path. A
 * new connection goes to handleConnection, which gathers bytes until the request's headers are
 * complete, and answer then looks the path up and writes the response whole, endlessly or in timed
 * pieces. The mutex guards the response table and the request counts. The socket work is driven by
 * signals and timers, so the thread that owns the server must run an event loop.
 */
#include "tests/support/LocalHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

QByteArray reasonPhrase(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 302:
    return "Found";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 500:
    return "Internal Server Error";
  default:
    return "Status";
  }
}

} // namespace

LocalHttpServer::LocalHttpServer() {
  // Port 0 lets the system pick a free port, which port() reports afterwards.
  _server.listen(QHostAddress(QHostAddress::LocalHost), 0);
  connect(&_server, &QTcpServer::newConnection, this, [this] {
    // One signal can stand for several waiting connections, so the queue is drained until it gives
    // null.
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
      handleConnection(socket);
    }
  });
}

LocalHttpServer::~LocalHttpServer() {
  _server.close();
}

QString LocalHttpServer::url(const QString &path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void LocalHttpServer::setResponse(const QString &path, const Response &response) {
  QMutexLocker lock(&_mutex);
  _responses.insert(path, response);
}

LocalHttpServer::Response LocalHttpServer::redirect(const QString &location, int status) {
  Response response;
  response.status = status;
  response.headers.append({"Location", location.toUtf8()});
  return response;
}

int LocalHttpServer::requestCount(const QString &path) const {
  QMutexLocker lock(&_mutex);
  return _requestCounts.value(path);
}

void LocalHttpServer::handleConnection(QTcpSocket *socket) {
  // Shared by the reads of one connection, since a request may arrive in several parts.
  auto buffer = std::make_shared<QByteArray>();
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
    buffer->append(socket->readAll());
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) {
      return;
    }
    // "GET /a?b=1 HTTP/1.1" splits into three parts, and the second, query included, is the key
    // looked up.
    const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
    buffer->clear();
    answer(socket, requestLine.size() >= 2 ? QString::fromUtf8(requestLine.at(1)) : QString());
  });
}

void LocalHttpServer::answer(QTcpSocket *socket, const QString &path) {
  Response response;
  {
    // Held only to count and to copy the response, so no socket is written under the lock.
    // Unregistered paths are counted too.
    QMutexLocker lock(&_mutex);
    ++_requestCounts[path];
    response = _responses.value(path, respond(404, "not found"));
  }
  QByteArray head =
      "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
  for (const auto &[name, value] : std::as_const(response.headers)) {
    head += name + ": " + value + "\r\n";
  }
  // Without a length, the client takes the closing of the connection as the end of the body.
  if (response.sendLength && !response.endless) {
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  socket->write(head);
  if (response.endless) {
    // Keeps about a megabyte queued: each written piece is followed by the next.
    QPointer<QTcpSocket> guarded(socket);
    const QByteArray body = response.body;
    auto refill = [guarded, body] {
      while (guarded && guarded->state() == QAbstractSocket::ConnectedState &&
             guarded->bytesToWrite() < 1024 * 1024) {
        guarded->write(body);
      }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    refill();
    return;
  }
  if (response.firstPieceSize <= 0) {
    socket->write(response.body);
    // Closes only after the queued bytes are written.
    socket->disconnectFromHost();
    return;
  }
  socket->write(response.body.left(response.firstPieceSize));
  auto offset = std::make_shared<qsizetype>(response.firstPieceSize);
  auto *timer = new QTimer(socket);
  QPointer<QTcpSocket> guarded(socket);
  connect(timer, &QTimer::timeout, socket, [guarded, timer, offset, response, released = _released] {
    if (!guarded || guarded->state() != QAbstractSocket::ConnectedState) {
      timer->stop();
      return;
    }
    if (response.holdAfterFirstPiece && !*released) {
      return;
    }
    // With 10 bytes, a first piece of 4 and pieces of 3, the ticks send bytes 4-6 and 7-9, then
    // the offset reaches 10 and the connection closes.
    guarded->write(response.body.mid(*offset, response.pieceSize));
    *offset += response.pieceSize;
    if (*offset >= response.body.size()) {
      timer->stop();
      guarded->disconnectFromHost();
    }
  });
  timer->start(response.intervalMs);
}
