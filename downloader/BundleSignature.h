#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

// The code signature of a bundle folder: a manifest of every file (relative path, permission bits,
// size, SHA-256) signed with Ed25519. A bundle is valid when the signature verifies with the trusted
// public key, every file on disk is listed and matches, nothing listed is missing, and the folder holds
// no symbolic link or special file.
class BundleSignature {
public:
  static inline const QString errorDomain =
      QStringLiteral("com.tavoquelsin.ZembrixVideoDownloader.Signature");
  // Inside the bundle folder; neither file is listed in the manifest.
  static inline const QString manifestPath = QStringLiteral("Contents/_CodeSignature/CodeManifest");
  static inline const QString signaturePath = QStringLiteral("Contents/_CodeSignature/CodeSignature");

  // A new key pair (32-byte public key, 64-byte secret key).
  static bool generateKeyPair(QByteArray *publicKey, QByteArray *secretKey);
  // The public half of a secret key.
  static QByteArray publicKeyOfSecretKey(const QByteArray &secretKey);

  // The manifest text of the folder as it is now (signature files left out).
  static bool makeManifest(const QString &bundlePath, QByteArray *manifest, Error *error = nullptr);
  // Writes the manifest and its signature into the bundle.
  static bool signBundle(const QString &bundlePath, const QByteArray &secretKey, Error *error = nullptr);
  // Checks the bundle against `publicKey` as described above.
  static bool verifyBundle(const QString &bundlePath, const QByteArray &publicKey, Error *error = nullptr);

  // Keys travel as lowercase hex text.
  static QByteArray readKeyFile(const QString &path, int expectedSize, Error *error = nullptr);
};
