#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QTcpServer>

#include <atomic>
#include <memory>

// A small HTTP/1.1 server on 127.0.0.1 for tests that fetch over HTTP (the downloader service, the
// download sheet). Each path answers with a fixed response; a response can trickle its body to keep a
// transfer running.
class LocalHttpServer : public QObject {
  Q_OBJECT
public:
  struct Response {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool sendLength = true;
    // When > 0: the first `firstPieceSize` bytes at once, then `pieceSize` bytes every `intervalMs`.
    int firstPieceSize = 0;
    int pieceSize = 0;
    int intervalMs = 0;
    // With the pieces above: after the first piece the rest waits until release() is called.
    bool holdAfterFirstPiece = false;
    // The body sent again and again without end, as fast as the client takes it (no length is sent).
    bool endless = false;
  };

  LocalHttpServer();
  ~LocalHttpServer() override;

  quint16 port() const { return _server.serverPort(); }
  QString url(const QString &path) const;
  void setResponse(const QString &path, const Response &response);
  static Response respond(int status, const QByteArray &body) {
    Response response;
    response.status = status;
    response.body = body;
    return response;
  }
  static Response redirect(const QString &location, int status = 302);
  // Requests seen per path.
  int requestCount(const QString &path) const;
  // Lets held responses go on.
  void release() { *_released = true; }

private:
  void handleConnection(QTcpSocket *socket);
  void answer(QTcpSocket *socket, const QString &path);

  QTcpServer _server;
  mutable QMutex _mutex;
  QHash<QString, Response> _responses;
  QHash<QString, int> _requestCounts;
  std::shared_ptr<std::atomic<bool>> _released = std::make_shared<std::atomic<bool>>(false);
};
