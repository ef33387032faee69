/*
 * Exercises FileSystem on real files in a fresh temporary directory: moves and copies that refuse
 * to replace, atomic writes, removal, listing, temporary names, link resolution and the trash.
 * Most tests check the disk as well as the return value, because a failed operation must leave
 * source and target as they were and a finished one must leave no temporary file. Error codes are
 * compared with errno values. Some tests also change state beyond their directory, such as the
 * working directory or the user's data folder.
 */
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
  f.write(data);
}

// The marker text keeps an unreadable file apart from an empty one, so a lost file cannot pass as
// empty contents.
QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class FileSystemTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString path(const QString &name) const { return dir.path() + "/" + name; }
  QTemporaryDir dir;
};

// The folder target matters as much as the file: the item must not be moved or copied into an
// existing folder, and the answer is EEXIST there too.
TEST_F(FileSystemTest, NoReplaceMoveAndCopyOntoAnExistingItemFailAndLeaveBoth) {
  writeFile(path("a"), "source");
  writeFile(path("b"), "target");
  ASSERT_TRUE(QDir().mkdir(path("folder")));
  for (const QString &target : {path("b"), path("folder")}) {
    Error error;
    EXPECT_FALSE(FileSystem::moveItemNoReplace(path("a"), target, &error));
    EXPECT_EQ(error.code(), EEXIST);
    // Reset so that the code checked next comes from the copy and is not left over from the move.
    error = Error();
    EXPECT_FALSE(FileSystem::copyItemNoReplace(path("a"), target, &error));
    EXPECT_EQ(error.code(), EEXIST);
  }
  EXPECT_EQ(readFile(path("a")), "source");
  EXPECT_EQ(readFile(path("b")), "target");
  EXPECT_TRUE(QFileInfo(path("folder")).isDir());
}

// The copy runs in a forked child because the file size limit ends the whole process. The parent
// then looks at what a copy cut off part way leaves on disk.
TEST_F(FileSystemTest, ACopyKilledHalfWayLeavesNothingUnderTheFinalName) {
  writeFile(path("movie.mov"), QByteArray(1 << 20, 'm'));
  // The child is stopped by the kernel part way through writing (a file size limit whose signal ends
  // the process), as a kill would stop it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The signal for exceeding the file size limit dumps core by default, and a zero core limit
    // keeps that file from being written.
    const struct rlimit noCore = {0, 0};
    // The movie is 1 MiB and the limit 64 KiB, so writing stops after a sixteenth of the data.
    const struct rlimit limit = {64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The process is meant to die inside this call. If the copy survives, _exit ends the child
    // with a normal status, which the parent's signal check rejects, and skips destructors, so the
    // child does not delete the directory the parent still needs.
    FileSystem::copyItemNoReplace(path("movie.mov"), path("copy.mov"));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the copy was to be cut short";
  EXPECT_FALSE(FileSystem::itemExists(path("copy.mov")));
  const QStringList left = FileSystem::contentsOfDirectory(dir.path()).value();
  // The two entries are the movie and one unfinished temporary. Listings are sorted and the
  // temporary's name begins with a dot, so it comes first.
  ASSERT_EQ(left.size(), 2) << qPrintable(left.join(", "));
  EXPECT_TRUE(FileSystem::isHiddenTemporaryName(left.first())) << qPrintable(left.first());

  // A whole copy leaves no temporary behind.
  QFile::remove(path(left.first()));
  ASSERT_TRUE(FileSystem::copyItemNoReplace(path("movie.mov"), path("copy.mov")));
  EXPECT_EQ(FileSystem::contentsOfDirectory(dir.path()).value(), QStringList({"copy.mov", "movie.mov"}));
  // These are near misses: ordinary names, hidden files and names with a tmp part must not be
  // taken for the copy's own temporaries, or a user's file could be treated as a leftover.
  for (const char *name : {"copy.mov", "movie.mov", ".hidden.mov", ".x.tmp", "a.mov.tmp-1"}) {
    EXPECT_FALSE(FileSystem::isHiddenTemporaryName(name)) << name;
  }
}

TEST_F(FileSystemTest, MovesAndCopiesFilesFoldersAndLinks) {
  ASSERT_TRUE(QDir().mkpath(path("tree/sub")));
  writeFile(path("tree/sub/.hidden"), "h");
  writeFile(path("tree/file"), "f");
  ::chmod(QFile::encodeName(path("tree/file")).constData(), 0640);
  // The link text is relative, so once copied it resolves inside the new tree, to copy/file. A
  // copy that rewrote it to an absolute path would still point at the original.
  ASSERT_TRUE(QFile::link("file", path("tree/link")));

  ASSERT_TRUE(FileSystem::copyItemNoReplace(path("tree"), path("copy")));
  EXPECT_EQ(readFile(path("copy/sub/.hidden")), "h");
  EXPECT_EQ(readFile(path("copy/file")), "f");
  EXPECT_EQ(QFileInfo(path("copy/file")).permissions(), QFileInfo(path("tree/file")).permissions());
  EXPECT_EQ(FileSystem::symbolicLinkTarget(path("copy/link")), path("copy/file"));

  ASSERT_TRUE(FileSystem::moveItemNoReplace(path("copy"), path("moved")));
  EXPECT_FALSE(FileSystem::itemExists(path("copy")));
  EXPECT_EQ(readFile(path("moved/file")), "f");

  Error error;
  EXPECT_FALSE(FileSystem::moveItemNoReplace(path("nothing"), path("x"), &error));
  EXPECT_EQ(error.code(), ENOENT);
}

TEST_F(FileSystemTest, MovesAcrossFileSystemsByCopying) {
  // /dev/shm is a tmpfs on Linux; the test folder usually is not.
  QTemporaryDir other("/dev/shm/zembrix-fs-test-XXXXXX");
  struct stat a, b;
  // With equal device numbers a plain rename would do and the copying path would go untested, so
  // the test skips instead of passing without proof.
  if (!other.isValid() || ::stat(QFile::encodeName(dir.path()).constData(), &a) != 0 ||
      ::stat(QFile::encodeName(other.path()).constData(), &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system to move to";
  }
  ASSERT_TRUE(QDir().mkpath(path("tree/sub")));
  writeFile(path("tree/sub/file"), "payload");
  ASSERT_TRUE(FileSystem::moveItemNoReplace(path("tree"), other.path() + "/tree"));
  EXPECT_FALSE(FileSystem::itemExists(path("tree")));
  EXPECT_EQ(readFile(other.path() + "/tree/sub/file"), "payload");

  // The no-replace rule must hold on the copying path as well, where a single rename cannot
  // enforce it. Both files keep their own contents.
  writeFile(path("again"), "x");
  writeFile(other.path() + "/again", "kept");
  EXPECT_FALSE(FileSystem::moveItemNoReplace(path("again"), other.path() + "/again"));
  EXPECT_EQ(readFile(path("again")), "x");
  EXPECT_EQ(readFile(other.path() + "/again"), "kept");
}

TEST_F(FileSystemTest, AtomicWriteReplacesWholeAndKeepsTheMode) {
  // The old text is longer than the new one, so writing over it in place without truncating would
  // leave a visible tail. The 0600 mode has to be carried over to the replacement, or a private
  // file would become readable to others.
  writeFile(path("settings"), "old contents that are longer");
  ::chmod(QFile::encodeName(path("settings")).constData(), 0600);
  ASSERT_TRUE(FileSystem::writeFileAtomically(path("settings"), "new"));
  EXPECT_EQ(readFile(path("settings")), "new");
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(path("settings")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FileSystem::contentsOfDirectory(dir.path()).value(),
            QStringList{"settings"}); // no temp file left

  Error error;
  // Missing parent folders are not created; the write fails with ENOENT.
  EXPECT_FALSE(FileSystem::writeFileAtomically(path("no/such/folder/file"), "x", &error));
  EXPECT_EQ(error.code(), ENOENT);
}

// Linux file systems commonly limit a name to 255 bytes, so a temporary name made by adding to the
// final one would be too long. It has to be shortened, and a cut counted in bytes could land
// inside a two-byte character.
TEST_F(FileSystemTest, AtomicWriteWorksForNamesAtTheLengthLimit) {
  // 255 bytes: ASCII, and two-byte characters that a cut must not split.
  for (const QString &name : {QString(251, QLatin1Char('a')) + ".png", QString(125, QChar(0xe9)) + ".png",
                              QString(255, QLatin1Char('b'))}) {
    SCOPED_TRACE(name.size());
    // Sizes are in encoded bytes: 251 + 4 = 255 for the first name, 125 × 2 + 4 = 254 for the
    // accented one, and 255 for the last.
    ASSERT_EQ(QFile::encodeName(name).size(), 255 - (name.startsWith(QChar(0xe9)) ? 1 : 0));
    Error error;
    ASSERT_TRUE(FileSystem::writeFileAtomically(path(name), "poster", &error))
        << qPrintable(error.description());
    EXPECT_EQ(readFile(path(name)), "poster");
    // The first write creates the file and this one replaces it, so both cases meet the length
    // limit.
    ASSERT_TRUE(FileSystem::writeFileAtomically(path(name), "again", &error))
        << qPrintable(error.description());
    EXPECT_EQ(readFile(path(name)), "again");
    EXPECT_EQ(FileSystem::contentsOfDirectory(dir.path()).value(), QStringList{name}); // no temp file left
    // Cleared so that the next name is again the sole entry in the listing.
    QFile::remove(path(name));
  }
}

TEST_F(FileSystemTest, RemovesFoldersWithoutFollowingLinks) {
  ASSERT_TRUE(QDir().mkpath(path("keep")));
  writeFile(path("keep/precious"), "p");
  ASSERT_TRUE(QDir().mkpath(path("doomed/sub")));
  writeFile(path("doomed/sub/.x"), "x");
  // The link inside the doomed folder points at a folder outside it. Removal must delete the link
  // itself; following it would take "precious" along.
  ASSERT_TRUE(QFile::link(path("keep"), path("doomed/link")));
  ASSERT_TRUE(FileSystem::removeItem(path("doomed")));
  EXPECT_FALSE(FileSystem::itemExists(path("doomed")));
  EXPECT_EQ(readFile(path("keep/precious")), "p");

  Error error;
  // The containing folder does not count as inside itself, so asking to remove it is refused with
  // EPERM, while a file in it can be removed.
  EXPECT_FALSE(FileSystem::removeItemInside(path("keep"), path("keep"), &error));
  EXPECT_EQ(error.code(), EPERM);
  EXPECT_TRUE(FileSystem::removeItemInside(path("keep/precious"), path("keep")));
}

TEST_F(FileSystemTest, ListsHiddenEntriesSorted) {
  writeFile(path("b"), "");
  writeFile(path(".a"), "");
  ASSERT_TRUE(QDir().mkdir(path("c")));
  EXPECT_EQ(FileSystem::contentsOfDirectory(dir.path()).value(), (QStringList{".a", "b", "c"}));
  // A folder that cannot be listed gives no value, which callers can tell apart from an empty
  // list.
  EXPECT_FALSE(FileSystem::contentsOfDirectory(path("none")).has_value());
}

TEST_F(FileSystemTest, BirthTimeIsNearNowWhereKept) {
  writeFile(path("new"), "");
  const auto born = FileSystem::birthTime(path("new"));
  if (!born) {
    GTEST_SKIP() << "this file system keeps no birth time";
  }
  // The difference is taken in either direction, with a minute to spare for clocks that disagree
  // slightly.
  EXPECT_LE(std::abs(born->secsTo(QDateTime::currentDateTime())), 60);
  EXPECT_FALSE(FileSystem::birthTime(path("missing")).has_value());
}

// Without the last argument just a free name is returned and nothing is created, so another caller
// could still take it. Passing true creates the file and so reserves the name.
TEST_F(FileSystemTest, UniqueTemporaryNamesFollowTheBasePattern) {
  const QString name = FileSystem::uniqueTemporaryPath(dir.path(), "DraggedImage", "tiff");
  EXPECT_TRUE(QFileInfo(name).fileName().contains(QRegularExpression("^DraggedImage-[A-Za-z0-9]{6}\\.tiff$")))
      << qPrintable(name);
  EXPECT_FALSE(FileSystem::itemExists(name));
  const QString held = FileSystem::uniqueTemporaryPath(dir.path(), "ScreenRecording", "mov", true);
  EXPECT_TRUE(FileSystem::itemExists(held));
  EXPECT_NE(held, FileSystem::uniqueTemporaryPath(dir.path(), "ScreenRecording", "mov", true));
  EXPECT_TRUE(FileSystem::uniqueTemporaryPath(path("missing"), "x", "y").isEmpty());
  // A base name with a path separator is refused with an empty result, since "../x" would put the
  // file outside the given folder.
  EXPECT_TRUE(FileSystem::uniqueTemporaryPath(dir.path(), "../x", "y").isEmpty());
}

// The chain two, one, target mixes an absolute link with a relative one, and both resolve to an
// absolute path. The two cycle links point at each other, so resolution has to give up and return
// an empty path rather than loop.
TEST_F(FileSystemTest, LinkResolutionStopsOnCycles) {
  writeFile(path("target"), "t");
  ASSERT_TRUE(QFile::link("target", path("one")));
  ASSERT_TRUE(QFile::link(path("one"), path("two")));
  ASSERT_TRUE(QFile::link("cycleB", path("cycleA")));
  ASSERT_TRUE(QFile::link("cycleA", path("cycleB")));
  EXPECT_EQ(FileSystem::resolveSymbolicLinkChain(path("two")), path("target"));
  EXPECT_EQ(FileSystem::resolveSymbolicLinkChain(path("target")), path("target"));
  EXPECT_TRUE(FileSystem::resolveSymbolicLinkChain(path("cycleA")).isEmpty());
  EXPECT_TRUE(FileSystem::resolveAllSymbolicLinks(path("cycleA")).isEmpty());
  // A single step is followed here, and the relative link text comes back as a full path.
  // Something that is not a link gives an empty string.
  EXPECT_EQ(FileSystem::symbolicLinkTarget(path("one")), path("target"));
  EXPECT_TRUE(FileSystem::symbolicLinkTarget(path("target")).isEmpty());
}

TEST_F(FileSystemTest, TrashWorksForAFreshUserWithoutADataFolder) {
  // A fresh account has no ~/.local/share; Qt 6.4 would then move the file into ./files/.
  const QString dataHome = StandardPaths::applicationSupportDirectory();
  // The whole data folder is deleted, so this test must run only under a private home.
  QDir(dataHome).removeRecursively();
  ASSERT_FALSE(QFileInfo::exists(dataHome));
  const QString cwd = QDir::currentPath();
  // Moving into the test directory makes a stray ./files folder land where the check below can see
  // it.
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  writeFile(path("doomed.mov"), "movie");

  QString trashed;
  Error error;
  const bool ok = FileSystem::moveToTrash(path("doomed.mov"), &trashed, &error);
  // The working directory belongs to the process, so it is restored before the ASSERT that could
  // end the test early.
  QDir::setCurrent(cwd);
  ASSERT_TRUE(ok) << qPrintable(error.localizedDescription());
  EXPECT_FALSE(FileSystem::itemExists(path("doomed.mov")));
  EXPECT_FALSE(FileSystem::itemExists(path("files")));
  // The trashed file goes under files, and a matching .trashinfo record under info, both in a
  // Trash folder created on demand.
  EXPECT_EQ(trashed, dataHome + "/Trash/files/doomed.mov");
  EXPECT_EQ(readFile(trashed), "movie");
  EXPECT_TRUE(QFileInfo::exists(dataHome + "/Trash/info/doomed.mov.trashinfo"));

  // The file is already gone, so a second attempt fails; the null argument shows that the trashed
  // path is optional.
  EXPECT_FALSE(FileSystem::moveToTrash(path("doomed.mov"), nullptr, &error));
}

} // namespace
