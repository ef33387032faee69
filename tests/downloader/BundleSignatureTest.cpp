/*
 * Signs temporary yt-dlp bundles, changes each in one way and expects verification to fail for all
 * but the untouched one. Every case gets a folder of its own and goes through the same steps in
 * order: build, sign, change, verify. The two key pairs are made once and shared by the cases. A
 * separate test checks the built-in bundle against the development key, where the build has one.
 */
#include "support/DownloaderTestSupport.h"

#include "downloader/BundleSignature.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace DownloaderTest;

namespace {

// Serves for new files and for replacing old ones, since it truncates. A failed assertion leaves
// only this helper, not the test that called it.
void writeFile(const QString &path, const QByteArray &data) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(data);
}

TEST(BundleSignatureTest, SignedBundleVerifiesAndAnyChangeIsRefused) {
  QByteArray publicKey;
  QByteArray secretKey;
  ASSERT_TRUE(BundleSignature::generateKeyPair(&publicKey, &secretKey));
  EXPECT_EQ(BundleSignature::publicKeyOfSecretKey(secretKey), publicKey);
  QByteArray otherPublic;
  QByteArray otherSecret;
  ASSERT_TRUE(BundleSignature::generateKeyPair(&otherPublic, &otherSecret));

  struct Case {
    const char *name;
    std::function<void(const QString &bundle)> change;
    QByteArray verifyWith; // empty: the signer's key
  };
  // "otherkey" and "signedbyother" are mirror images: one checks a good signature with the wrong
  // key, the other signs again with the wrong key and checks with the right one. "changedmode"
  // leaves every byte alone, so permissions have to count as well.
  const QList<Case> cases = {
      {"unchanged", [](const QString &) {}, {}},
      {"otherkey", [](const QString &) {}, otherPublic},
      {"extrafile", [](const QString &b) { writeFile(b + "/Contents/Resources/extra", "x"); }, {}},
      {"extrainsignaturefolder",
       [](const QString &b) { writeFile(b + "/Contents/_CodeSignature/more", "x"); },
       {}},
      {"changedfile",
       [](const QString &b) { writeFile(b + "/Contents/Resources/yt-dlp", "#!/bin/sh\necho evil\n"); },
       {}},
      {"changedmode",
       [](const QString &b) { ::chmod(QFile::encodeName(b + "/Contents/Resources/yt-dlp"), 0777); },
       {}},
      {"removedfile", [](const QString &b) { QFile::remove(b + "/Contents/Info.plist"); }, {}},
      {"symlink", [](const QString &b) { QFile::link("/etc/passwd", b + "/Contents/Resources/link"); }, {}},
      {"nosignature", [](const QString &b) { QFile::remove(b + "/" + BundleSignature::signaturePath); }, {}},
      {"editedmanifest",
       [](const QString &b) {
         QFile manifest(b + "/" + BundleSignature::manifestPath);
         manifest.open(QIODevice::Append);
         manifest.write("0644 1 00 Contents/x\n");
       },
       {}},
      {"signedbyother", [otherSecret](const QString &b) { BundleSignature::signBundle(b, otherSecret); }, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir work;
    const QString bundle = work.filePath(QStringLiteral("yt-dlp.bundle"));
    ASSERT_TRUE(makeYtDlpBundle(bundle, QStringLiteral("7"), "#!/bin/sh\necho ok\n"));
    // Present in every case, so an empty folder must not keep the unchanged bundle from verifying.
    QDir().mkpath(bundle + QStringLiteral("/Contents/Resources/empty-folder"));
    Error error;
    ASSERT_TRUE(BundleSignature::signBundle(bundle, secretKey, &error)) << qPrintable(error.description());
    c.change(bundle);
    const bool valid =
        BundleSignature::verifyBundle(bundle, c.verifyWith.isEmpty() ? publicKey : c.verifyWith, &error);
    // The expected result hangs on the name: a case added to the table counts as one to be
    // refused.
    EXPECT_EQ(valid, QByteArray(c.name) == "unchanged") << qPrintable(error.description());
  }
}

TEST(BundleSignatureTest, BuiltInBundleIsSignedWithTheBuildKey) {
  const QByteArray secretKey = developmentSecretKey();
  // An empty key means the build has no development key, so there is no public half to check
  // against.
  if (secretKey.isEmpty()) {
    GTEST_SKIP() << "built with a release key";
  }
  Error error;
  EXPECT_TRUE(BundleSignature::verifyBundle(builtInBundlePath(),
                                            BundleSignature::publicKeyOfSecretKey(secretKey), &error))
      << qPrintable(error.description());
}

} // namespace
