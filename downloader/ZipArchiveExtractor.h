#pragma once

#include "platform/foundation/Error.h"

#include <QString>

// Unpacks zip archives (names ending in "zip" or "cbz") into a folder, over minizip.
//
// Entries overwrite what is there; folders are made as needed; each file gets the permission bits the
// archive stored (never setuid, setgid or sticky). Refused, failing the whole extraction: empty names,
// absolute names, names with a ".." component, symbolic links and other special entries, a CRC or size
// mismatch, and archives that unpack to more than the size limits (zip bombs).
class ZipArchiveExtractor {
public:
  struct Limits {
    qint64 maximumEntrySize = 512ll * 1024 * 1024;
    qint64 maximumTotalSize = 1024ll * 1024 * 1024;
    qint64 maximumEntryCount = 20000;
  };

  static inline const QString errorDomain = QStringLiteral("com.tavoquelsin.ZembrixVideoDownloader.Zip");

  static bool extractArchive(const QString &archivePath, const QString &destinationFolder,
                             Error *error = nullptr);
  static bool extractArchive(const QString &archivePath, const QString &destinationFolder,
                             const Limits &limits, Error *error);
};
