#pragma once

#include "platform/foundation/Bundle.h"

#include <QString>

#include <optional>

// A usable yt-dlp bundle: its folder, the executable among its resources and its version.
struct BundleInfo {
  Bundle bundle;
  QString youtubeDLLocation;
  qint64 version = 0;

  static inline const QString resourceNameKey = QStringLiteral("YouTubeDLResourceName");

  // None when the bundle's own "Contents/Info.plist" (read from disk, not from a cache) is unreadable, not
  // a non-empty dictionary, names no executable that exists among the resources, or has no whole decimal
  // "CFBundleVersion" text.
  static std::optional<BundleInfo> make(const Bundle &bundle);
};
