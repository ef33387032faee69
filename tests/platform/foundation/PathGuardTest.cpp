/*
 * Exercises the checks that keep file operations inside one folder. One part turns arbitrary text
 * into a single path component; the other decides whether a path lies strictly below a root once
 * symbolic links are followed. The second part works on a real tree in a temporary folder, because
 * links can only be judged on disk.
 */
#include "platform/foundation/PathGuard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A slash or a NUL character becomes "-", and names that are empty or mean a folder itself or its
// parent become "_". So "../etc" turns into "..-etc": its dots are harmless once the slash is
// gone. A leading dot alone is kept.
TEST(PathGuardComponent, SanitisesEveryUnsafeName) {
  const struct {
    QString name;
    QString expected;
  } cases[] = {
      {"Mary Smith", "Mary Smith"},
      {"2019-03-07", "2019-03-07"},
      {"a/b", "a-b"},
      {"../etc", "..-etc"},
      {"", "_"},
      {".", "_"},
      {"..", "_"},
      {"/", "-"},
      {QString("x") + QChar(0) + "y", "x-y"},
      {".hidden", ".hidden"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(PathGuard::sanitizedComponent(c.name), c.expected) << qPrintable(c.name);
    EXPECT_TRUE(PathGuard::isSafeComponent(PathGuard::sanitizedComponent(c.name)));
  }
  EXPECT_EQ(PathGuard::sanitizedComponent("..", "Untitled"), "Untitled");
  // The fallback is checked too: ".." is no usable name, so the result is "_" again.
  EXPECT_EQ(PathGuard::sanitizedComponent("", ".."), "_");
}

// Builds root and outside side by side in a temporary folder that is deleted with the fixture.
// Inside root, one link leads out, one leads to a subfolder, and one points at a missing file
// outside.
class PathGuardInside : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = dir.path() + "/root";
    outside = dir.path() + "/outside";
    ASSERT_TRUE(QDir().mkpath(root + "/sub"));
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile f(root + "/sub/file");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(outside, root + "/escape"));
    ASSERT_TRUE(QFile::link(root + "/sub", root + "/inner"));
    // The target is never created, so the link dangles and must be judged by where it points.
    ASSERT_TRUE(QFile::link(outside + "/missing", root + "/dangling"));
  }
  QTemporaryDir dir;
  QString root, outside;
};

// Paths that do not exist yet are accepted when their existing part lies inside, as in
// sub/not-yet/deeper. The root itself is refused in every spelling, including sub/.. which leads
// back to it. The "-sibling" row shares the root's text as a prefix but is another folder, and a
// relative path is refused.
TEST_F(PathGuardInside, AcceptsOnlyPathsStrictlyInside) {
  const struct {
    QString path;
    bool inside;
  } cases[] = {
      {root + "/sub/file", true},
      {root + "/sub", true},
      {root + "/sub/not-yet/deeper", true},
      {root + "/inner/file", true},
      {root, false},
      {root + "/", false},
      {root + "/.", false},
      {root + "/sub/..", false},
      {root + "/../outside", false},
      {root + "/sub/../../outside", false},
      {root + "/escape", false},
      {root + "/escape/x", false},
      {root + "/dangling", false},
      {outside, false},
      {root + "-sibling", false},
      {"sub/file", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(PathGuard::isStrictlyInside(c.path, root), c.inside) << qPrintable(c.path);
  }
}

TEST_F(PathGuardInside, CanJudgeALinkItselfRatherThanItsTarget) {
  // Removing the link removes the link, which lies inside.
  EXPECT_TRUE(PathGuard::isStrictlyInside(root + "/escape", root, false));
  // Only the last component is exempt from being followed; the link in the middle is still
  // resolved and leads out.
  EXPECT_FALSE(PathGuard::isStrictlyInside(root + "/escape/x", root, false));
  EXPECT_FALSE(PathGuard::isStrictlyInside(root, root, false));
}

TEST_F(PathGuardInside, FollowsLinksInTheFolderItself) {
  const QString alias = dir.path() + "/alias";
  // The alias lies beside root, so it is inside only once resolved. Either argument may be given
  // through it.
  ASSERT_TRUE(QFile::link(root, alias));
  EXPECT_TRUE(PathGuard::isStrictlyInside(root + "/sub/file", alias));
  EXPECT_TRUE(PathGuard::isStrictlyInside(alias + "/sub/file", root));
  EXPECT_FALSE(PathGuard::isStrictlyInside(alias, root));
}

// Each link points at the other, so following them never reaches a real folder. The check has to
// give up and refuse.
TEST_F(PathGuardInside, StopsOnALinkCycle) {
  ASSERT_TRUE(QFile::link(root + "/loopB", root + "/loopA"));
  ASSERT_TRUE(QFile::link(root + "/loopA", root + "/loopB"));
  EXPECT_FALSE(PathGuard::isStrictlyInside(root + "/loopA/x", root));
}

} // namespace
