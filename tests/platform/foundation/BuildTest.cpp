#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

// The test main gives every test program a private home; nothing may write to the real one.
TEST(TestEnvironment, HomeIsPrivate) {
  EXPECT_TRUE(QDir::homePath().contains("zembrix-test-home-"));
  EXPECT_TRUE(
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).startsWith(QDir::homePath()));
}
