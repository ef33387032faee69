#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
  f.write(data);
}

// A folder whose entries cannot be removed or renamed, while the folders below it stay writable:
// immutable for root (who passes permission checks), read-only for everyone else.
class LockedFolder {
public:
  explicit LockedFolder(const QString &path) : _path(QFile::encodeName(path)) {
    if (::geteuid() == 0) {
      const int fd = ::open(_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags |= FS_IMMUTABLE_FL;
        _immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
      }
      if (fd >= 0) {
        ::close(fd);
      }
    } else {
      _readOnly = ::chmod(_path.constData(), 0555) == 0;
    }
  }
  ~LockedFolder() {
    if (_immutable) {
      const int fd = ::open(_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) {
        ::close(fd);
      }
    }
    if (_readOnly) {
      ::chmod(_path.constData(), 0755);
    }
  }
  bool isLocked() const { return _immutable || _readOnly; }

private:
  QByteArray _path;
  bool _immutable = false;
  bool _readOnly = false;
};

// A temp folder and one on a second file system (/dev/shm), so that moves between them copy.
class FileSystemCrossDeviceMove : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    struct stat a, b;
    if (!other.isValid() || ::stat(QFile::encodeName(dir.path()).constData(), &a) != 0 ||
        ::stat(QFile::encodeName(other.path()).constData(), &b) != 0 || a.st_dev == b.st_dev) {
      GTEST_SKIP() << "no second file system to move to";
    }
  }

  QTemporaryDir dir;
  QTemporaryDir other{"/dev/shm/zembrix-fs-move-XXXXXX"};
};

// Moving a folder to another file system when its source cannot be removed: nothing may be lost, and
// the failure is reported.
TEST_F(FileSystemCrossDeviceMove, ASourceThatCannotBeRemovedKeepsItsContents) {
  const QString parent = dir.path() + "/parent";
  const QString from = parent + "/tree";
  const QString to = other.path() + "/tree";
  ASSERT_TRUE(QDir().mkpath(from + "/sub"));
  writeFile(from + "/top", "top");
  writeFile(from + "/sub/file", "payload");

  Error error;
  bool moved = false;
  {
    LockedFolder lock(parent);
    if (!lock.isLocked()) {
      GTEST_SKIP() << "cannot lock a folder here";
    }
    moved = FileSystem::moveItemNoReplace(from, to, &error);
  }
  EXPECT_FALSE(moved);
  EXPECT_TRUE(error);
  // The source stays whole where it was, and no half copy is left at the destination.
  EXPECT_EQ(readFile(from + "/top"), "top");
  EXPECT_EQ(readFile(from + "/sub/file"), "payload");
  EXPECT_FALSE(FileSystem::itemExists(to));
  QDir(parent).removeRecursively();
}

// The source leaves its folder, but part of it cannot be deleted: the whole copy stays at the
// destination and what is left of the source is back under its own name, not hidden.
TEST_F(FileSystemCrossDeviceMove, APartlyRemovableSourceKeepsTheCopyAndItsName) {
  const QString from = dir.path() + "/tree";
  const QString to = other.path() + "/tree";
  ASSERT_TRUE(QDir().mkpath(from + "/sub"));
  writeFile(from + "/top", "top");
  writeFile(from + "/sub/file", "payload");

  Error error;
  bool moved = false;
  {
    LockedFolder lock(from + "/sub");
    if (!lock.isLocked()) {
      GTEST_SKIP() << "cannot lock a folder here";
    }
    moved = FileSystem::moveItemNoReplace(from, to, &error);
  }
  EXPECT_FALSE(moved);
  EXPECT_TRUE(error);
  EXPECT_EQ(readFile(to + "/top"), "top");
  EXPECT_EQ(readFile(to + "/sub/file"), "payload");
  EXPECT_EQ(readFile(from + "/sub/file"), "payload");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"tree"});
}

} // namespace
