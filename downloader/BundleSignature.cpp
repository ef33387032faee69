/*
 * Signs a bundle folder and checks it again later, both through one canonical manifest text.
 * walk() collects the files into a sorted map, hashing them on the way, and manifestText() turns
 * the map into bytes. Signing stores those bytes and their Ed25519 signature inside the bundle;
 * verifying checks the signature over the stored bytes first, then rebuilds the text from disk and
 * compares the two. Any change to the text format therefore makes bundles signed earlier fail
 * verification.
 */
#include "downloader/BundleSignature.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSaveFile>

#include <sodium.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// First line of the signed text, so it is covered by the signature and by the comparison in
// verifyBundle().
const QByteArray kManifestHeader = "zembrix-bundle-manifest 1\n";
constexpr qint64 kMaximumManifestSize = 8 * 1024 * 1024;

struct FileEntry {
  quint32 mode = 0;
  qint64 size = 0;
  QByteArray sha256; // hex
};

Error signatureError(qint64 code, const QString &text) {
  return Error::withDescription(BundleSignature::errorDomain, code, text);
}

// sodium_init() gives 0 on the first success, 1 when already initialised and -1 on failure. The
// static keeps the first result, so a failure is not retried in this process.
bool ensureSodium() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Streams the file in 64 KB pieces, so its size does not affect memory use. hex and size are set
// only on success, and size counts the bytes actually hashed.
bool hashFile(const QString &path, QByteArray *hex, qint64 *size, Error *error) {
  // O_NOFOLLOW: a file swapped for a link after the walk is refused, not followed.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    Error::posix(errno, path).assignTo(error);
    return false;
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  char buffer[65536];
  qint64 total = 0;
  for (;;) {
    const ssize_t read = ::read(fd, buffer, sizeof(buffer));
    if (read < 0 && errno == EINTR) {
      continue;
    }
    if (read < 0) {
      // The error is built before close(), which could overwrite errno.
      Error::posix(errno, path).assignTo(error);
      ::close(fd);
      return false;
    }
    if (read == 0) {
      break;
    }
    hash.addData(QByteArrayView(buffer, read));
    total += read;
  }
  ::close(fd);
  *hex = hash.result().toHex();
  *size = total;
  return true;
}

// Every regular file below `root` by relative path; fails on links and special files.
bool walk(const QString &root, const QString &relative, QMap<QString, FileEntry> *files, Error *error) {
  // root stays the same through the recursion and relative grows, so the map keys are always paths
  // from the bundle's top folder.
  const QString folder = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
  DIR *dir = ::opendir(QFile::encodeName(folder).constData());
  if (!dir) {
    Error::posix(errno, folder).assignTo(error);
    return false;
  }
  bool ok = true;
  while (dirent *entry = ::readdir(dir)) {
    const QString name = QFile::decodeName(entry->d_name);
    if (name == QLatin1String(".") || name == QLatin1String("..")) {
      continue;
    }
    const QString childRelative = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
    const QString childPath = root + QLatin1Char('/') + childRelative;
    struct stat info {};
    // lstat() describes a link itself and not its target, so a link is neither a folder nor a
    // regular file and ends in the last branch.
    if (::lstat(QFile::encodeName(childPath).constData(), &info) != 0) {
      Error::posix(errno, childPath).assignTo(error);
      ok = false;
      break;
    }
    if (S_ISDIR(info.st_mode)) {
      // The nested call has already filled in the error. Folders get no entry of their own, so an
      // empty folder leaves no trace in the manifest.
      if (!walk(root, childRelative, files, error)) {
        ok = false;
        break;
      }
    } else if (S_ISREG(info.st_mode)) {
      if (childRelative.contains(QLatin1Char('\n'))) {
        signatureError(2, QStringLiteral("The bundle holds a file name with a line break.")).assignTo(error);
        ok = false;
        break;
      }
      FileEntry file;
      // Keeps the permission bits with setuid, setgid and sticky, and drops the file type.
      file.mode = info.st_mode & 07777;
      // The two signature files cannot be part of the text they sign, so they are entered without
      // a hash and manifestText() skips them.
      if (childRelative != BundleSignature::manifestPath && childRelative != BundleSignature::signaturePath &&
          !hashFile(childPath, &file.sha256, &file.size, error)) {
        ok = false;
        break;
      }
      files->insert(childRelative, file);
    } else {
      signatureError(3, QStringLiteral("The bundle holds a link or special file: %1").arg(childRelative))
          .assignTo(error);
      ok = false;
      break;
    }
  }
  ::closedir(dir);
  return ok;
}

// QMap iterates in key order, so the text does not depend on the order in which readdir() returns
// names.
QByteArray manifestText(const QMap<QString, FileEntry> &files) {
  QByteArray text = kManifestHeader;
  for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
    if (it.key() == BundleSignature::manifestPath || it.key() == BundleSignature::signaturePath) {
      continue;
    }
    // One line per file: mode, size, hash, path. Mode 0644 prints as "644" in octal and is padded
    // to "0644". Percent-encoding turns a space in a path into %20, so spaces only separate
    // fields; slashes stay readable.
    text += QByteArray::number(it->mode, 8).rightJustified(4, '0') + ' ' + QByteArray::number(it->size) +
            ' ' + it->sha256 + ' ' + it.key().toUtf8().toPercentEncoding("/") + '\n';
  }
  return text;
}

bool writeFile(const QString &path, const QByteArray &data, Error *error) {
  QSaveFile file(path);
  // commit() runs only after a complete write. Otherwise QSaveFile discards its temporary file and
  // an existing file at path keeps its old content.
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
    signatureError(4, QStringLiteral("Unable to write %1: %2").arg(path, file.errorString())).assignTo(error);
    return false;
  }
  // Mode 0644, so that accounts other than the owner can read the files when verifying.
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  return true;
}

bool readSmallFile(const QString &path, qint64 limit, QByteArray *data, Error *error) {
  QFile file(path);
  // The size is checked before readAll(), so an oversized file is never loaded into memory.
  if (!file.open(QIODevice::ReadOnly) || file.size() > limit) {
    signatureError(5, QStringLiteral("The bundle is not signed (%1 is missing or too large).").arg(path))
        .assignTo(error);
    return false;
  }
  *data = file.readAll();
  return true;
}

} // namespace

bool BundleSignature::generateKeyPair(QByteArray *publicKey, QByteArray *secretKey) {
  if (!ensureSodium()) {
    return false;
  }
  publicKey->resize(crypto_sign_PUBLICKEYBYTES);
  secretKey->resize(crypto_sign_SECRETKEYBYTES);
  return crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey->data()),
                             reinterpret_cast<unsigned char *>(secretKey->data())) == 0;
}

QByteArray BundleSignature::publicKeyOfSecretKey(const QByteArray &secretKey) {
  // The libsodium call takes no length, so the size must be checked first. An empty result means
  // failure.
  if (!ensureSodium() || secretKey.size() != crypto_sign_SECRETKEYBYTES) {
    return {};
  }
  QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
  crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(publicKey.data()),
                               reinterpret_cast<const unsigned char *>(secretKey.constData()));
  return publicKey;
}

bool BundleSignature::makeManifest(const QString &bundlePath, QByteArray *manifest, Error *error) {
  QMap<QString, FileEntry> files;
  if (!walk(QDir::cleanPath(bundlePath), {}, &files, error)) {
    return false;
  }
  *manifest = manifestText(files);
  return true;
}

bool BundleSignature::signBundle(const QString &bundlePath, const QByteArray &secretKey, Error *error) {
  if (!ensureSodium() || secretKey.size() != crypto_sign_SECRETKEYBYTES) {
    signatureError(6, QStringLiteral("The signing key is not an Ed25519 secret key.")).assignTo(error);
    return false;
  }
  const QString root = QDir::cleanPath(bundlePath);
  // The folder must exist before writeFile() runs. Making it does not alter the manifest, which
  // lists files only.
  if (!QDir().mkpath(root + QStringLiteral("/Contents/_CodeSignature"))) {
    signatureError(4, QStringLiteral("Unable to make the signature folder in %1.").arg(root)).assignTo(error);
    return false;
  }
  QByteArray manifest;
  if (!makeManifest(root, &manifest, error)) {
    return false;
  }
  QByteArray signature(crypto_sign_BYTES, '\0');
  // No length is requested because an Ed25519 signature always fills crypto_sign_BYTES.
  crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char *>(manifest.constData()),
                       static_cast<unsigned long long>(manifest.size()),
                       reinterpret_cast<const unsigned char *>(secretKey.constData()));
  // The manifest goes first. If the second write fails, a changed manifest is left beside a
  // missing or older signature, which verifyBundle() refuses.
  return writeFile(root + QLatin1Char('/') + manifestPath, manifest, error) &&
         writeFile(root + QLatin1Char('/') + signaturePath, signature, error);
}

bool BundleSignature::verifyBundle(const QString &bundlePath, const QByteArray &publicKey, Error *error) {
  if (!ensureSodium() || publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
    signatureError(6, QStringLiteral("No trusted signing key is configured.")).assignTo(error);
    return false;
  }
  // cleanPath() drops a trailing slash, with which lstat() would follow a link. The root needs its
  // own check because walk() examines only what lies below it.
  const QString root = QDir::cleanPath(bundlePath);
  struct stat info {};
  if (::lstat(QFile::encodeName(root).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    signatureError(3, QStringLiteral("%1 is not a bundle folder.").arg(root)).assignTo(error);
    return false;
  }
  QByteArray signed_;
  QByteArray signature;
  if (!readSmallFile(root + QLatin1Char('/') + manifestPath, kMaximumManifestSize, &signed_, error) ||
      !readSmallFile(root + QLatin1Char('/') + signaturePath, crypto_sign_BYTES, &signature, error)) {
    return false;
  }
  // The limit above still admits a shorter file, and the verify call reads crypto_sign_BYTES
  // whatever the array holds, so the exact size is tested first.
  if (signature.size() != crypto_sign_BYTES ||
      crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                  reinterpret_cast<const unsigned char *>(signed_.constData()),
                                  static_cast<unsigned long long>(signed_.size()),
                                  reinterpret_cast<const unsigned char *>(publicKey.constData())) != 0) {
    signatureError(7, QStringLiteral("The bundle's signature is not valid for the trusted key."))
        .assignTo(error);
    return false;
  }
  // The signed text must equal the manifest of what is on disk now: same files, modes, sizes and hashes.
  QByteArray actual;
  if (!makeManifest(root, &actual, error)) {
    return false;
  }
  // A byte comparison covers each kind of difference at once: an added or missing file, other
  // content, or a mode changed from 0755 to 0644.
  if (actual != signed_) {
    signatureError(8, QStringLiteral("The bundle's files do not match its signed manifest.")).assignTo(error);
    return false;
  }
  return true;
}

QByteArray BundleSignature::readKeyFile(const QString &path, int expectedSize, Error *error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > 4096) {
    signatureError(9, QStringLiteral("Unable to read the key file %1.").arg(path)).assignTo(error);
    return {};
  }
  const QByteArray key = QByteArray::fromHex(file.readAll().trimmed());
  // expectedSize counts bytes, each written as two hex digits: a 32-byte public key takes 64
  // digits, a 64-byte secret key 128.
  if (key.size() != expectedSize) {
    signatureError(9, QStringLiteral("The key file %1 does not hold a key.").arg(path)).assignTo(error);
    return {};
  }
  return key;
}
