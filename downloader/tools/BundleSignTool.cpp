// Signs bundle folders for the downloader service, and makes the key pair and the trusted-key source.
//
//   zembrix-bundle-sign keygen <secret-key-file> <public-key-file>   (keeps an existing pair)
//   zembrix-bundle-sign sign <bundle-folder> <secret-key-file>
//   zembrix-bundle-sign verify <bundle-folder> <public-key-file>
//   zembrix-bundle-sign key-source <public-key-file> <output.cpp>
#include "downloader/BundleSignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <sodium.h>

namespace {

// Returns 1 so that a command can end with `return fail(...)` and hand that on as the exit code.
// Messages go to stderr, which leaves stdout to the result of verify.
int fail(const QString &message) {
  QTextStream(stderr) << "zembrix-bundle-sign: " << message << '\n';
  return 1;
}

// QSaveFile collects the text in a temporary file and replaces the target only on commit. After a
// short write the commit is skipped, so an older file at `path` keeps its content.
bool writeText(const QString &path, const QByteArray &text, bool secret) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return false;
  }
  // Narrowed before the write, so that the key text is not first stored under the wider default
  // permissions.
  if (secret) {
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }
  return file.write(text) == text.size() && file.commit();
}

// An existing secret key decides: its public key is derived again and the public file is brought
// into line with it. A secret file that cannot be read as a key ends the command and is not
// replaced, since bundles may already be signed with it.
int keygen(const QString &secretPath, const QString &publicPath) {
  if (QFileInfo::exists(secretPath)) {
    Error error;
    const QByteArray secret = BundleSignature::readKeyFile(secretPath, crypto_sign_SECRETKEYBYTES, &error);
    if (secret.isEmpty()) {
      return fail(error.localizedDescription());
    }
    const QByteArray publicHex = BundleSignature::publicKeyOfSecretKey(secret).toHex() + '\n';
    QFile existing(publicPath);
    // A public file that already matches is left untouched, which also keeps its modification time
    // for build tools.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == publicHex) {
      return 0;
    }
    return writeText(publicPath, publicHex, false) ? 0 : fail(QStringLiteral("cannot write ") + publicPath);
  }
  QByteArray publicKey;
  QByteArray secretKey;
  if (!BundleSignature::generateKeyPair(&publicKey, &secretKey)) {
    return fail(QStringLiteral("cannot generate a key pair"));
  }
  // The secret goes first. If the public file then fails, the next run finds the secret and
  // derives the public key from it.
  if (!writeText(secretPath, secretKey.toHex() + '\n', true) ||
      !writeText(publicPath, publicKey.toHex() + '\n', false)) {
    return fail(QStringLiteral("cannot write the key files"));
  }
  sodium_memzero(secretKey.data(), static_cast<size_t>(secretKey.size()));
  return 0;
}

int sign(const QString &bundle, const QString &secretPath) {
  Error error;
  const QByteArray secret = BundleSignature::readKeyFile(secretPath, crypto_sign_SECRETKEYBYTES, &error);
  // Signing is tried only with a usable key, and both failures report through the same error
  // object.
  if (secret.isEmpty() || !BundleSignature::signBundle(bundle, secret, &error)) {
    return fail(error.localizedDescription());
  }
  return 0;
}

int verify(const QString &bundle, const QString &publicPath) {
  Error error;
  const QByteArray publicKey = BundleSignature::readKeyFile(publicPath, crypto_sign_PUBLICKEYBYTES, &error);
  if (publicKey.isEmpty() || !BundleSignature::verifyBundle(bundle, publicKey, &error)) {
    return fail(error.localizedDescription());
  }
  QTextStream(stdout) << bundle << ": valid\n";
  return 0;
}

int keySource(const QString &publicPath, const QString &output) {
  Error error;
  const QByteArray publicKey = BundleSignature::readKeyFile(publicPath, crypto_sign_PUBLICKEYBYTES, &error);
  if (publicKey.isEmpty()) {
    return fail(error.localizedDescription());
  }
  // The text depends on the key alone, so a byte comparison with the existing file is enough to
  // tell whether the key changed.
  const QByteArray source = "// Generated at build time.\n#include \"downloader/TrustedSigningKey.h\"\n\n"
                            "const char *trustedSigningPublicKeyHex() { return \"" +
                            publicKey.toHex() + "\"; }\n";
  QFile existing(output);
  if (existing.open(QIODevice::ReadOnly) && existing.readAll() == source) {
    return 0; // unchanged: no rebuild of the service
  }
  // Closed before the write because some platforms refuse to replace a file that is still open.
  existing.close();
  return writeText(output, source, false) ? 0 : fail(QStringLiteral("cannot write ") + output);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Drops the program name, so each command has exactly three entries: its name and two paths. Any
  // other count or name ends in the usage message and exit code 1.
  const QStringList args = QCoreApplication::arguments().mid(1);
  if (args.size() == 3 && args.at(0) == QLatin1String("keygen")) {
    return keygen(args.at(1), args.at(2));
  }
  if (args.size() == 3 && args.at(0) == QLatin1String("sign")) {
    return sign(args.at(1), args.at(2));
  }
  if (args.size() == 3 && args.at(0) == QLatin1String("verify")) {
    return verify(args.at(1), args.at(2));
  }
  if (args.size() == 3 && args.at(0) == QLatin1String("key-source")) {
    return keySource(args.at(1), args.at(2));
  }
  return fail(QStringLiteral("usage: keygen SECRET PUBLIC | sign BUNDLE SECRET | verify BUNDLE PUBLIC | "
                             "key-source PUBLIC OUTPUT"));
}
