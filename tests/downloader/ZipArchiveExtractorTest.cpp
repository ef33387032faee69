/*
 * Builds small zip archives in a temporary folder and checks what ZipArchiveExtractor writes to
 * disk or refuses to write. The fixture supplies the archive and the output folder, and writeZip
 * lets an entry carry a mode, CRC or size that does not fit its data, which is how the damaged
 * cases are made. Several refusals are checked twice: by the return value, and by looking for the
 * file or link that a wrong extraction would have left behind.
 */
#include "support/DownloaderTestSupport.h"

#include "downloader/ZipArchiveExtractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace DownloaderTest;

namespace {

// lstat describes a link itself instead of its target, so a link left in place of a file would
// show. A path that is not there leaves the zeroed struct as it is and gives 0, which fails the
// comparisons below.
mode_t modeOf(const QString &path) {
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode;
}

class ZipArchiveExtractorTest : public ::testing::Test {
protected:
  // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a value.
  // The suffix of `name` matters, since the extractor judges archives by it as well; using a name
  // again replaces the earlier archive.
  QString archive(const QList<ZipEntry> &entries, const QString &name = QStringLiteral("archive.zip")) {
    const QString path = work.filePath(name);
    EXPECT_TRUE(writeZip(path, entries));
    return path;
  }
  QString destination() {
    const QString path = work.filePath(QStringLiteral("out"));
    QDir().mkpath(path);
    return path;
  }
  // Removed with everything below it when the fixture goes, and gtest makes a new fixture for each
  // test, so no test sees another's files.
  QTemporaryDir work;
};

TEST_F(ZipArchiveExtractorTest, ExtractsFilesWithFoldersAndPermissionBitsOnly) {
  const QString out = destination();
  // The old text is longer than the new one on purpose: writing "new" over it without truncating
  // would leave "new contents that are longer".
  QFile old(out + QStringLiteral("/a.bundle/old.txt"));
  QDir().mkpath(out + QStringLiteral("/a.bundle"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old contents that are longer");
  old.close();
  Error error;
  // 0104755 is a regular file (0100000) with setuid (04000) and 0755. Contents/Resources has no
  // entry of its own, so the extractor has to create it, and the "./" inside a name must vanish
  // from the path.
  ASSERT_TRUE(ZipArchiveExtractor::extractArchive(
      archive({{QStringLiteral("a.bundle/"), {}, 040755},
               {QStringLiteral("a.bundle/Contents/Resources/tool"), "#!/bin/sh\n", 0104755},
               {QStringLiteral("a.bundle/./Contents/Info.plist"), "plist", 0100640},
               {QStringLiteral("a.bundle/old.txt"), "new", 0100644},
               {QStringLiteral("a.bundle/empty"), {}, 0100600}}),
      out, &error))
      << qPrintable(error.description());
  const QString tool = out + QStringLiteral("/a.bundle/Contents/Resources/tool");
  // The mask 07777 keeps the setuid, setgid and sticky bits, so a setuid bit that survived would
  // show as 04755.
  EXPECT_EQ(modeOf(tool) & 07777, 0755u) << "setuid is dropped, execute kept";
  EXPECT_EQ(modeOf(out + QStringLiteral("/a.bundle/Contents/Info.plist")) & 07777, 0640u);
  QFile overwritten(out + QStringLiteral("/a.bundle/old.txt"));
  ASSERT_TRUE(overwritten.open(QIODevice::ReadOnly));
  EXPECT_EQ(overwritten.readAll(), "new");
  EXPECT_TRUE(QFileInfo(out + QStringLiteral("/a.bundle/empty")).isFile());
}

TEST_F(ZipArchiveExtractorTest, RefusesUnsafeOrDamagedArchives) {
  // Small limits let tiny archives cross them: 2000 bytes exceed the 1024 for one entry, while two
  // entries of 1000 each pass that limit and fail on their sum, 2000 against 1536.
  ZipArchiveExtractor::Limits limits;
  limits.maximumEntrySize = 1024;
  limits.maximumTotalSize = 1536;
  struct Case {
    const char *name;
    QList<ZipEntry> entries;
  };
  // "a/../../evil" climbs one level above the output folder. 0120777 marks a symbolic link and
  // 010644 a fifo. "longerthanclaimed" stores 100 bytes but declares 10; "declaredbomb" stores one
  // byte and declares 2^40.
  const QList<Case> cases = {
      {"absolute", {{QStringLiteral("/tmp/evil"), "x"}}},
      {"dotdot", {{QStringLiteral("a/../../evil"), "x"}}},
      {"dotdotonly", {{QStringLiteral(".."), "x"}}},
      {"empty", {{QString(), "x"}}},
      {"symlink", {{QStringLiteral("link"), "/etc/passwd", 0120777}}},
      {"fifo", {{QStringLiteral("pipe"), {}, 010644}}},
      {"crc", {{QStringLiteral("file"), "some data", 0100644, true}}},
      {"longerthanclaimed", {{QStringLiteral("file"), QByteArray(100, 'x'), 0100644, false, 10}}},
      {"declaredbomb", {{QStringLiteral("file"), "x", 0100644, false, qint64(1) << 40}}},
      {"entrytoolarge", {{QStringLiteral("file"), QByteArray(2000, 'x')}}},
      {"totaltoolarge",
       {{QStringLiteral("one"), QByteArray(1000, 'x')}, {QStringLiteral("two"), QByteArray(1000, 'y')}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new output folder for each case, so what one case leaves behind cannot decide the next.
    QTemporaryDir out;
    Error error;
    EXPECT_FALSE(ZipArchiveExtractor::extractArchive(archive(c.entries, QString::fromLatin1(c.name) + ".zip"),
                                                     out.path(), limits, &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("evil"))));
    EXPECT_FALSE(QFileInfo(out.filePath(QStringLiteral("link"))).isSymLink());
  }
}

TEST_F(ZipArchiveExtractorTest, RefusesToWriteThroughALinkAlreadyThere) {
  const QString out = destination();
  const QString target = work.filePath(QStringLiteral("target.txt"));
  // The target does not exist, so the link dangles. Creating "file" through it would make
  // target.txt appear, which is what the check below looks for.
  ASSERT_TRUE(QFile::link(target, out + QStringLiteral("/file")));
  QDir().mkpath(work.filePath(QStringLiteral("elsewhere")));
  // Here the link is a parent folder of the entry and leads to a real folder, so a write through
  // it would succeed if only the last part of the path were examined.
  ASSERT_TRUE(QFile::link(work.filePath(QStringLiteral("elsewhere")), out + QStringLiteral("/folder")));
  Error error;
  EXPECT_FALSE(ZipArchiveExtractor::extractArchive(archive({{QStringLiteral("file"), "x"}}), out, &error));
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_FALSE(ZipArchiveExtractor::extractArchive(archive({{QStringLiteral("folder/inner"), "x"}}, "b.zip"),
                                                   out, &error));
  EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("elsewhere/inner"))));
}

// Name and content are refused separately: the garbage has a good name, and a.tar is a valid zip
// with a wrong one. The same entry under a .cbz name is accepted, so it was the name that failed
// a.tar.
TEST_F(ZipArchiveExtractorTest, RefusesNonZipNamesAndGarbage) {
  const QString out = destination();
  const QString garbage = work.filePath(QStringLiteral("garbage.zip"));
  QFile file(garbage);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("this is not a zip archive");
  file.close();
  Error error;
  EXPECT_FALSE(ZipArchiveExtractor::extractArchive(garbage, out, &error));
  EXPECT_FALSE(
      ZipArchiveExtractor::extractArchive(archive({{QStringLiteral("a"), "x"}}, "a.tar"), out, &error));
  EXPECT_TRUE(
      ZipArchiveExtractor::extractArchive(archive({{QStringLiteral("a"), "x"}}, "a.cbz"), out, &error));
}

} // namespace
