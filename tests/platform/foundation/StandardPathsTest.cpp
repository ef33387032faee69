/*
 * Exercises the lookup of standard folders and the base class for shared single instances. The
 * folder tests redirect environment variables for their own duration, then compare the returned
 * paths or inspect the folders on disk. The singleton test starts many threads that all ask for
 * the instance at once.
 */
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/Singleton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Sets an environment variable for the life of the object and then puts the earlier state back.
// Several on the same name may be nested, since locals are destroyed in reverse order and each
// restores what it found.
class EnvironmentOverride {
public:
  EnvironmentOverride(const char *name, const QByteArray &value) : _name(name), _old(qgetenv(name)) {
    // An unset variable and an empty one both read as an empty array, so whether it existed is
    // recorded separately. This must happen before the variable is set below.
    _had = qEnvironmentVariableIsSet(name);
    qputenv(name, value);
  }
  ~EnvironmentOverride() {
    if (_had) {
      qputenv(_name, _old);
    } else {
      qunsetenv(_name);
    }
  }

private:
  // Only the pointer is kept, so the name has to outlive the object; the tests pass string
  // literals.
  const char *_name;
  QByteArray _old;
  bool _had = false;
};

TEST(StandardPaths, FollowTheXdgVariablesAndHome) {
  QTemporaryDir dir;
  const QByteArray base = QFile::encodeName(dir.path());
  EnvironmentOverride data("XDG_DATA_HOME", base + "/data");
  EnvironmentOverride cache("XDG_CACHE_HOME", base + "/cache");
  EXPECT_EQ(StandardPaths::applicationSupportDirectory(), dir.path() + "/data");
  EXPECT_EQ(StandardPaths::userLibraryDirectory(), dir.path() + "/data");
  EXPECT_EQ(StandardPaths::cachesDirectory(), dir.path() + "/cache");
  EXPECT_EQ(StandardPaths::zembrixSupportDirectory(), dir.path() + "/data/Zembrix");
  EXPECT_EQ(StandardPaths::localLibraryDirectory(), "/usr/local/share");

  const QString support = StandardPaths::perApplicationSupportDirectory();
  EXPECT_EQ(support, dir.path() + "/data/com.tavoquelsin.Zembrix");
  // Asking for the path also creates the folder: nothing in this test made it, yet it exists.
  EXPECT_TRUE(QFileInfo(support).isDir());
  EXPECT_EQ(StandardPaths::perApplicationCacheDirectory(), dir.path() + "/cache/com.tavoquelsin.Zembrix");

  // A relative value is not valid by the XDG rules.
  EnvironmentOverride relative("XDG_CACHE_HOME", "relative/cache");
  // The relative value is ignored and the default below the home folder is used, as if the
  // variable were not set.
  EXPECT_EQ(StandardPaths::cachesDirectory(), QDir::homePath() + "/.cache");
  EXPECT_TRUE(StandardPaths::moviesDirectory().startsWith(QDir::homePath()));
  EXPECT_TRUE(StandardPaths::documentsDirectory().startsWith(QDir::homePath()));
}

TEST(StandardPaths, PrivateTemporaryFolderIsOnlyOurs) {
  const QString folder = StandardPaths::privateTemporaryDirectory();
  ASSERT_FALSE(folder.isEmpty());
  struct stat st;
  // lstat examines the entry itself, so a symbolic link in its place would not pass for the folder
  // it points to.
  ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
  // The mask removes the file type bits and leaves the permissions, which must give access to the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(folder.startsWith(StandardPaths::temporaryDirectory()));

  // A folder of that name that others can enter is refused, not used.
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
  // The folder already exists here with mode 0755, so an existing folder is checked again on each
  // call.
  EXPECT_TRUE(StandardPaths::privateTemporaryDirectory().isEmpty());
  ::chmod(QFile::encodeName(folder).constData(), 0700);
  // Once the mode is 0700 again the same folder is accepted, which also leaves it usable for later
  // callers.
  EXPECT_EQ(StandardPaths::privateTemporaryDirectory(), folder);
}

// The constructor is private so that only the base class can create the object, which is why that
// class is a friend. Each construction is counted.
class Counter : public Singleton<Counter> {
  friend class Singleton<Counter>;
  Counter() { ++constructed; }

public:
  // Atomic because the constructor runs on whichever thread asks first.
  static inline std::atomic<int> constructed = 0;
};

TEST(Singleton, OneInstanceForEveryThreadAndNoSecondAllocation) {
  std::vector<std::thread> threads;
  // Sized in advance so that each thread writes its own slot and the vector never grows while they
  // run.
  std::vector<Counter *> seen(16);
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] { seen[i] = Counter::sharedInstance(); });
  }
  for (auto &t : threads) {
    t.join();
  }
  for (Counter *c : seen) {
    EXPECT_EQ(c, seen[0]);
  }
  // Sixteen equal pointers would not rule out an extra object that was built and dropped; the
  // count does.
  EXPECT_EQ(Counter::constructed, 1);
  EXPECT_EQ(Counter::allocate(), nullptr);
  EXPECT_TRUE(Counter::hasSharedInstance());
}

} // namespace
