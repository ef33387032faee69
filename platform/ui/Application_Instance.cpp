// Single instance: the first launch listens on a local socket; a later launch hands its files over,
// asks for the main window again and exits.
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationPrivate.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>

#include <algorithm>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kReplyTimeoutMs = 5000;
constexpr qint64 kMaxMessageBytes = 1 << 20;

// Only a process of the same user may hand us files.
bool peerIsSameUser(const QLocalSocket *socket) {
  struct ucred credentials = {};
  socklen_t length = sizeof credentials;
  const int fd = int(socket->socketDescriptor());
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return false;
  }
  return credentials.uid == ::getuid();
}

// The launch's activation token (xdg-activation): lets the running instance take the focus for it.
const char *const kActivationTokenVariable = "XDG_ACTIVATION_TOKEN";
constexpr qsizetype kMaxActivationTokenLength = 1024;

// A token is opaque, but it goes into the environment and to the compositor: printable ASCII only.
bool isUsableActivationToken(const QString &token) {
  return !token.isEmpty() && token.size() <= kMaxActivationTokenLength &&
         std::all_of(token.cbegin(), token.cend(),
                     [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

// While the windows are brought back, Qt's Wayland activation finds the token where a launcher puts
// it (it takes the token out when it uses it); afterwards no stale token is left behind.
class ActivationTokenScope {
public:
  explicit ActivationTokenScope(const QString &token) : _set(isUsableActivationToken(token)) {
    if (_set) {
      _previous = qgetenv(kActivationTokenVariable);
      qputenv(kActivationTokenVariable, token.toLatin1());
    }
  }
  ~ActivationTokenScope() {
    if (!_set) {
      return;
    }
    if (_previous.isEmpty()) {
      qunsetenv(kActivationTokenVariable);
    } else {
      qputenv(kActivationTokenVariable, _previous);
    }
  }
  ActivationTokenScope(const ActivationTokenScope &) = delete;
  ActivationTokenScope &operator=(const ActivationTokenScope &) = delete;

private:
  bool _set;
  QByteArray _previous;
};

} // namespace

QString Application::instanceSocketPath() const {
  QString name = d->options.instanceName;
  if (name.isEmpty()) {
    name = Bundle::mainBundle().bundleIdentifier();
  }
  if (name.isEmpty()) {
    name = QApplication::applicationName();
  }
  name.replace('/', '_');
  QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
  struct stat info = {};
  if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0 ||
      info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
    // No private runtime folder: the private temporary folder serves instead.
    folder = StandardPaths::privateTemporaryDirectory();
  }
  return QDir(folder).filePath(name + QStringLiteral(".instance"));
}

QString Application::launchActivationToken(const QString &platformName) {
  const QString token = qEnvironmentVariable(kActivationTokenVariable);
  if (!token.isEmpty() || !platformName.startsWith(QLatin1String("wayland"))) {
    return token;
  }
  return qEnvironmentVariable("DESKTOP_STARTUP_ID");
}

bool Application::handOffToRunningInstance(const QStringList &files, const QString &activationToken) {
  QLocalSocket socket;
  socket.connectToServer(instanceSocketPath());
  if (!socket.waitForConnected(kConnectTimeoutMs)) {
    return false;
  }
  QJsonArray paths;
  for (const QString &file : files) {
    paths.append(file);
  }
  QJsonObject message;
  message.insert(QStringLiteral("files"), paths);
  message.insert(QStringLiteral("reopen"), true);
  // This launch's right to the focus goes to the window that will show.
  if (isUsableActivationToken(activationToken)) {
    message.insert(QStringLiteral("activationToken"), activationToken);
  }
  socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
  if (!socket.waitForBytesWritten(kReplyTimeoutMs)) {
    return false;
  }
  QByteArray reply;
  while (!reply.contains('\n') && socket.waitForReadyRead(kReplyTimeoutMs)) {
    reply += socket.readAll();
  }
  return reply.startsWith("OK");
}

bool Application::startInstanceServer() {
  if (d->instanceServer) {
    return true;
  }
  const QString path = instanceSocketPath();
  {
    // Listening renames our socket into place, over anything there: first make sure no instance is
    // alive (if busy) behind the path.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
      return false;
    }
  }
  auto *server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) {
    // A socket file left by a process that died.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
      delete server;
      return false;
    }
  }
  d->instanceServer = server;
  connect(server, &QLocalServer::newConnection, this, [this] { handleInstanceConnection(); });
  return true;
}

void Application::handleInstanceConnection() {
  while (QLocalSocket *socket = d->instanceServer->nextPendingConnection()) {
    if (!peerIsSameUser(socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      buffer->append(socket->readAll());
      if (buffer->size() > kMaxMessageBytes) {
        socket->abort();
        return;
      }
      const qsizetype end = buffer->indexOf('\n');
      if (end < 0) {
        return;
      }
      const QJsonObject message = QJsonDocument::fromJson(buffer->left(end)).object();
      buffer->clear();
      QPointer<QLocalSocket> guard(socket);
      // Answer first: the other launch is waiting to exit, whatever opening the files does here.
      socket->write("OK\n");
      socket->flush();
      for (const QJsonValue &value : message.value(QStringLiteral("files")).toArray()) {
        const QString path = value.toString();
        if (!path.isEmpty() && QDir::isAbsolutePath(path) && delegate()) {
          delegate()->applicationOpenFile(this, QDir::cleanPath(path));
        }
      }
      if (message.value(QStringLiteral("reopen")).toBool()) {
        const ActivationTokenScope token(message.value(QStringLiteral("activationToken")).toString());
        reopen();
      }
      if (guard) {
        guard->disconnectFromServer();
      }
    });
  }
}
