#include "platform/foundation/PathGuard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A dangling link whose relative target climbs with ".." through another link: only the kernel's
// resolution knows which parent that is, so the guard must not fold the ".." away by text.
TEST(PathGuardDanglingLink, RefusesDotDotThroughALinkInItsTarget) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path() + "/root";
  const QString outside = dir.path() + "/outside";
  ASSERT_TRUE(QDir().mkpath(root + "/sub"));
  ASSERT_TRUE(QDir().mkpath(outside));
  ASSERT_TRUE(QFile::link(outside, root + "/escape"));
  // root/hop -> escape/../sub/new: by text root/sub/new, in fact <dir>/sub/new (escape/.. is <dir>).
  ASSERT_TRUE(QFile::link("escape/../sub/new", root + "/hop"));

  const struct {
    QString path;
    bool resolveLast;
  } cases[] = {
      {root + "/hop", true},
      {root + "/hop/deeper", true},
      {root + "/hop/deeper", false},
  };
  for (const auto &c : cases) {
    EXPECT_FALSE(PathGuard::isStrictlyInside(c.path, root, c.resolveLast)) << qPrintable(c.path);
  }
  // Writing through the link really lands outside the folder.
  ASSERT_TRUE(QDir().mkpath(dir.path() + "/sub"));
  QFile through(root + "/hop");
  ASSERT_TRUE(through.open(QIODevice::WriteOnly));
  through.close();
  EXPECT_TRUE(QFile::exists(dir.path() + "/sub/new"));
  EXPECT_FALSE(QFile::exists(root + "/sub/new"));
}

// A relative dangling link without ".." still resolves against the link's own folder.
TEST(PathGuardDanglingLink, AcceptsAPlainRelativeTargetInside) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path() + "/root";
  ASSERT_TRUE(QDir().mkpath(root + "/sub"));
  ASSERT_TRUE(QFile::link("sub/new", root + "/plain"));
  EXPECT_TRUE(PathGuard::isStrictlyInside(root + "/plain", root));
}

} // namespace
