#pragma once

#include <QString>

// The one name both programs agree on: the client connects by it, and the service serves it.
class ZembrixVideoDownloaderAPI {
public:
  static QString v1ServiceIdentifier() {
    return QStringLiteral("com.tavoquelsin.ZembrixVideoDownloaderAPIv1");
  }
};
