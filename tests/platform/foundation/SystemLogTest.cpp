#include "platform/foundation/SystemLog.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemLog, PercentSignsInValuesAreNeverAFormat) {
  QStringList lines;
  SystemLog::setSink([&](SystemLog::Level, const QString &message) { lines << message; });
  SystemLog::log("XPC error: %@", {QStringLiteral("100% %n %s")});
  SystemLog::write("Error while creating tmp file", SystemLog::Level::Error);
  SystemLog::setSink({});
  EXPECT_EQ(lines, (QStringList{"XPC error: 100% %n %s", "Error while creating tmp file"}));
  // Through the real syslog: a message full of conversions must not be read as a format.
  SystemLog::write("%n%n%s%s%x");
}

} // namespace
