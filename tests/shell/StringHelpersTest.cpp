/*
 * Pins down the string helpers by fixed inputs and outputs: digests, unescaping, UUID text and
 * substring search. The helpers are free functions without shared state between the tests.
 * Malformed escapes must give a null string, which callers can tell from valid text.
 */
#include "shell/support/StringBRVExtensions.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace BRVExtensions;

TEST(StringHelpers, DigestsAreUpperCaseHexOfTheUtf8Bytes) {
  struct Case {
    QString (*fn)(const QString &);
    const char *expected;
  };
  // Digests of "abc" (the standard test vectors).
  const Case cases[] = {
      {md5, "900150983CD24FB0D6963F7D28E17F72"},
      {sha1, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {sha224, "23097D223405D8228642A477BDA255B32AADBCE4BDA0B3F7E36C9DA7"},
      {sha256, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.fn("abc"), QString::fromLatin1(c.expected));
  }
  EXPECT_EQ(sha384("abc").size(), 96);
  // Despite its name, toUppercase returns the SHA-512 digest of its text.
  EXPECT_EQ(toUppercase("é"), sha512("é"));
  EXPECT_NE(md5("é"), md5("e")); // UTF-8 bytes, not Latin-1
}

TEST(StringHelpers, UnescapeReadsPropertyListEscapes) {
  EXPECT_EQ(unescapeString("a\\nb\\tc"), "a\nb\tc");
  EXPECT_EQ(unescapeString("\\u00e9\\U0041"), QString::fromUtf8("éA"));
  // Without the C++ escaping the input reads \101\\\" and holds an octal escape, a backslash and a
  // quote; octal 101 is 65, the letter A.
  EXPECT_EQ(unescapeString("\\101\\\\\\\""), "A\\\"");
  EXPECT_EQ(unescapeString("plain"), "plain");
  EXPECT_TRUE(unescapeString("dangling\\").isNull());
  EXPECT_TRUE(unescapeString("\\uZZ").isNull());
  EXPECT_TRUE(unescapeString("a\"b").isNull());
}

TEST(StringHelpers, UuidAndContains) {
  const QString uuid = stringWithUUID();
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                  .match(uuid)
                  .hasMatch());
  EXPECT_NE(uuid, stringWithUUID());
  EXPECT_TRUE(containsString("Swing Lesson", "Les"));
  EXPECT_FALSE(containsString("Swing Lesson", "les"));
  // Differs from QString::contains, which finds an empty string in any text.
  EXPECT_FALSE(containsString("Swing", ""));
}
