/*
 * Unpacks a zip archive entry by entry into an existing folder and stops at the first problem.
 * extractArchive checks the archive and the folder, then walks the entry list; each name goes
 * through safeComponents before it is used in a path, and makeFolders or extractEntry then does
 * the disk work. Sizes are checked twice: the declared ones before an entry is opened, and the
 * real ones while its bytes arrive. Failures of system calls are reported as POSIX errors, the
 * others under the extractor's own domain. Entries unpacked before a failure stay on disk.
 */
#include "downloader/ZipArchiveExtractor.h"

#include <QFile>
#include <QStringList>

#include <unzip.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPieceSize = 4096;
// Host number that marks an entry as made on Unix. Only then do the upper 16 bits of its external
// attributes hold a Unix mode.
constexpr unsigned kUnixHost = 3;

Error zipError(qint64 code, const QString &text) {
  return Error::withDescription(ZipArchiveExtractor::errorDomain, code, text);
}

// Splits an entry name into components, refusing whatever could leave the destination.
bool safeComponents(const QString &name, QStringList *components) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) {
    return false;
  }
  // Empty and "." parts are dropped, so "a//./b.txt" becomes "a" and "b.txt". A name that leaves
  // no part, such as "./", is refused at the end.
  const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  components->clear();
  for (const QString &part : parts) {
    if (part == QLatin1String("..")) {
      return false;
    }
    if (part != QLatin1String(".")) {
      components->append(part);
    }
  }
  return !components->isEmpty();
}

// Makes each folder of `components` below `root`, refusing anything there that is not a real folder.
bool makeFolders(const QString &root, const QStringList &components, int count, Error *error) {
  QString path = root;
  for (int i = 0; i < count; ++i) {
    path += QLatin1Char('/') + components.at(i);
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat does not follow links, so a symbolic link is refused even if it points to a folder;
    // following it could lead entries out of the root. The root itself is not examined here.
    if (::lstat(native.constData(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) {
        zipError(5, QStringLiteral("“%1” in the archive is not a folder on disk.").arg(path)).assignTo(error);
        return false;
      }
      continue;
    }
    if (::mkdir(native.constData(), 0755) != 0) {
      Error::posix(errno, path).assignTo(error);
      return false;
    }
  }
  return true;
}

// Closes the archive on every way out of extractArchive. It is created only after the handle is
// known not to be null.
class ArchiveCloser {
public:
  explicit ArchiveCloser(unzFile file) : _file(file) {}
  ~ArchiveCloser() { unzClose(_file); }

private:
  unzFile _file;
};

// Unpacks the entry the archive is currently positioned on. `totalSize` runs on across entries and
// counts the bytes really unpacked; `mode` is applied only once the content has proved complete.
bool extractEntry(unzFile archive, const QString &root, const QStringList &components, mode_t mode,
                  qint64 declaredSize, qint64 *totalSize, const ZipArchiveExtractor::Limits &limits,
                  Error *error) {
  const QString name = components.join(QLatin1Char('/'));
  if (!makeFolders(root, components, components.size() - 1, error)) {
    return false;
  }
  if (unzOpenCurrentFile(archive) != UNZ_OK) {
    zipError(6, QStringLiteral("The archive entry “%1” cannot be opened.").arg(name)).assignTo(error);
    return false;
  }
  const QString path = root + QLatin1Char('/') + name;
  const QByteArray native = QFile::encodeName(path);
  // Never write through a link that is already there.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    Error::posix(errno, path).assignTo(error);
    unzCloseCurrentFile(archive);
    return false;
  }
  char piece[kPieceSize];
  qint64 written = 0;
  bool ok = true;
  for (;;) {
    const int read = unzReadCurrentFile(archive, piece, sizeof(piece));
    if (read < 0) {
      zipError(7, QStringLiteral("The archive entry “%1” is damaged.").arg(name)).assignTo(error);
      ok = false;
      break;
    }
    if (read == 0) {
      break;
    }
    written += read;
    *totalSize += read;
    // Checked before the piece is written, so bytes beyond a limit do not reach the disk.
    if (written > declaredSize || written > limits.maximumEntrySize || *totalSize > limits.maximumTotalSize) {
      zipError(8, QStringLiteral("The archive entry “%1” is larger than it claims or allowed.").arg(name))
          .assignTo(error);
      ok = false;
      break;
    }
    const char *cursor = piece;
    qint64 left = read;
    // write may take fewer bytes than offered: if 1000 of 4096 are taken, the loop goes on with
    // the remaining 3096. An interrupted call is repeated, and a result of 0 ends the loop, which
    // could otherwise spin forever.
    while (ok && left > 0) {
      const ssize_t out = ::write(fd, cursor, static_cast<size_t>(left));
      if (out < 0 && errno == EINTR) {
        continue;
      }
      if (out <= 0) {
        Error::posix(errno, path).assignTo(error);
        ok = false;
        break;
      }
      cursor += out;
      left -= out;
    }
    if (!ok) {
      break;
    }
  }
  // minizip compares the CRC when the entry is closed, and only if it was read to its end. The
  // entry is closed after a failure as well, but then the earlier error is the one kept.
  const int closeResult = unzCloseCurrentFile(archive);
  if (ok && closeResult == UNZ_CRCERROR) {
    zipError(9, QStringLiteral("The archive entry “%1” fails its CRC check.").arg(name)).assignTo(error);
    ok = false;
  }
  if (ok && written != declaredSize) {
    zipError(10, QStringLiteral("The archive entry “%1” has the wrong size.").arg(name)).assignTo(error);
    ok = false;
  }
  // A new file stays at 0600 until its content has passed all checks. Unlike the mode given to
  // open, the one set here is not reduced by the umask.
  if (ok && ::fchmod(fd, mode) != 0) {
    Error::posix(errno, path).assignTo(error);
    ok = false;
  }
  // The descriptor is closed even after a failure. A write error that the system reports late can
  // first show up here, so success depends on it.
  if (::close(fd) != 0 && ok) {
    Error::posix(errno, path).assignTo(error);
    ok = false;
  }
  return ok;
}

} // namespace

bool ZipArchiveExtractor::extractArchive(const QString &archivePath, const QString &destinationFolder,
                                         Error *error) {
  return extractArchive(archivePath, destinationFolder, Limits(), error);
}

bool ZipArchiveExtractor::extractArchive(const QString &archivePath, const QString &destinationFolder,
                                         const Limits &limits, Error *error) {
  if (!archivePath.endsWith(QLatin1String("zip"), Qt::CaseInsensitive) &&
      !archivePath.endsWith(QLatin1String("cbz"), Qt::CaseInsensitive)) {
    zipError(1, QStringLiteral("“%1” is not a zip archive.").arg(archivePath)).assignTo(error);
    return false;
  }
  struct stat rootInfo {};
  // stat follows links, so the destination itself may be a link to a folder, unlike the folders
  // below it.
  if (::stat(QFile::encodeName(destinationFolder).constData(), &rootInfo) != 0 ||
      !S_ISDIR(rootInfo.st_mode)) {
    zipError(2, QStringLiteral("The folder “%1” does not exist.").arg(destinationFolder)).assignTo(error);
    return false;
  }
  unzFile archive = unzOpen64(QFile::encodeName(archivePath).constData());
  if (!archive) {
    zipError(3, QStringLiteral("“%1” cannot be opened as a zip archive.").arg(archivePath)).assignTo(error);
    return false;
  }
  ArchiveCloser closer(archive);
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) {
    zipError(3, QStringLiteral("“%1” cannot be read as a zip archive.").arg(archivePath)).assignTo(error);
    return false;
  }
  // Refused by the count the archive states, before anything is unpacked.
  if (static_cast<qint64>(global.number_entry) > limits.maximumEntryCount) {
    zipError(8, QStringLiteral("The archive holds too many entries.")).assignTo(error);
    return false;
  }
  qint64 totalSize = 0;
  qint64 declaredTotal = 0;
  int status = unzGoToFirstFile(archive);
  while (status == UNZ_OK) {
    unz_file_info64 info{};
    char nameBuffer[4096];
    if (unzGetCurrentFileInfo64(archive, &info, nameBuffer, sizeof(nameBuffer), nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      zipError(4, QStringLiteral("An entry of the archive cannot be read.")).assignTo(error);
      return false;
    }
    // minizip ends the name with a zero only if it fits with room to spare, so the length is
    // bounded by the buffer; a longer name is cut at 4096 bytes.
    const QString name =
        QString::fromUtf8(nameBuffer, static_cast<qsizetype>(qstrnlen(nameBuffer, sizeof(nameBuffer))));
    QStringList components;
    if (!safeComponents(name, &components)) {
      zipError(11, QStringLiteral("The archive entry “%1” has an unsafe name.").arg(name)).assignTo(error);
      return false;
    }
    // The host is the high byte of the version field and the mode the high half of the attributes:
    // 0x81A40000 >> 16 gives 0100644, a regular file with permissions 0644.
    const bool fromUnix = (info.version >> 8) == kUnixHost;
    const mode_t stored = fromUnix ? static_cast<mode_t>(info.external_fa >> 16) : 0;
    const bool isFolder = name.endsWith(QLatin1Char('/')) || (fromUnix && S_ISDIR(stored));
    // A Unix entry without type bits passes and is unpacked as a file, unless its name ends in a
    // slash.
    if (fromUnix && (stored & S_IFMT) != 0 && !S_ISDIR(stored) && !S_ISREG(stored)) {
      zipError(12, QStringLiteral("The archive entry “%1” is a link or special file.").arg(name))
          .assignTo(error);
      return false;
    }
    if (isFolder) {
      if (!makeFolders(destinationFolder, components, components.size(), error)) {
        return false;
      }
    } else {
      const qint64 declared = static_cast<qint64>(info.uncompressed_size);
      declaredTotal += declared;
      // A size too big for the signed type comes out negative and is caught too. With the default
      // limits, three entries of 400 MiB each fit the entry limit, but the third brings the sum to
      // 1200 MiB and is refused before it is opened.
      if (declared < 0 || declared > limits.maximumEntrySize || declaredTotal > limits.maximumTotalSize) {
        zipError(8, QStringLiteral("The archive entry “%1” is too large.").arg(name)).assignTo(error);
        return false;
      }
      // The mask keeps only the permission bits: 0104755 becomes 0755. Entries from other hosts,
      // or with no permission bits, get 0644.
      const mode_t mode = fromUnix && (stored & 0777) != 0 ? (stored & 0777) : 0644;
      if (!extractEntry(archive, destinationFolder, components, mode, declared, &totalSize, limits, error)) {
        return false;
      }
    }
    status = unzGoToNextFile(archive);
  }
  // Reaching the end of the list is the one normal way out of the loop; another status means the
  // next entry could not be found.
  if (status != UNZ_END_OF_LIST_OF_FILE) {
    zipError(4, QStringLiteral("The archive “%1” is damaged.").arg(archivePath)).assignTo(error);
    return false;
  }
  return true;
}
