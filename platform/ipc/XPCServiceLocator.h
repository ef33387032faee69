#pragma once

#include "platform/foundation/Error.h"

#include <QString>

// Finds and starts the executable that serves a service name.
//
// A service is a bundle folder among the application's resources (`share/zembrix/<Name>/`) whose
// Info.plist names the service as CFBundleIdentifier and its program as CFBundleExecutable; the program
// lies in `libexec/zembrix/` of the same prefix. The prefix is found by walking up from the calling
// program's folder, so the build tree and an installation both work.
class XPCServiceLocator {
public:
  // The executable for `serviceName`, or empty.
  static QString executableForService(const QString &serviceName);
  // Makes `executable` serve `serviceName` for this process (tests; empty path removes it).
  static void setExecutableForService(const QString &serviceName, const QString &executable);
  // Starts the service's program detached, without a shell.
  static bool launchService(const QString &serviceName, Error *error = nullptr);
};
