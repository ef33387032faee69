#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <sys/types.h>

// Where services listen, and the low-level checks of their sockets.
namespace XPCSocket {

// The private (0700, owned by this user, not a symbolic link) folder that holds the services' sockets:
// "zembrix-xpc" under $XDG_RUNTIME_DIR, else a per-user folder under /tmp. Created on demand.
QString socketDirectory(Error *error = nullptr);
// The socket of one service; empty (and *error) when the name is not a plain reverse-domain name or the
// folder is unusable.
QString socketPathForService(const QString &serviceName, Error *error = nullptr);
bool isValidServiceName(const QString &serviceName);

// Connects a stream socket to `path`; -1 with errno set on failure. The descriptor is close-on-exec.
int connectToPath(const QString &path);
// The uid of the process at the other end of a connected Unix socket; false when it cannot be read.
bool peerUserIdentifier(int fd, uid_t *uid, pid_t *pid = nullptr);
// Whether a peer runs as the same user as this process (the only peers a service accepts).
bool isPeerAcceptable(uid_t peerUid);

// Writes all of `data`; false on error (the peer went away). Never raises SIGPIPE.
bool writeAll(int fd, const char *data, qsizetype size);

} // namespace XPCSocket
