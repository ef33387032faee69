/*
 * Pins the numbers and texts by which download failures and update results are passed between the
 * service and its clients. Raw values are turned into enum cases, a case into an Error, and the
 * Error into CBOR and back, with a check at each step. The last test feeds the decoder values that
 * are not a proper error.
 */
#include "downloader/interface/VideoFailureError.h"
#include "downloader/interface/UpdateCheckResult.h"
#include "downloader/interface/ZembrixVideoDownloaderAPI.h"
#include "downloader/interface/ZembrixVideoDownloaderAPIv1.h"

#include <QCborMap>

#include <gtest/gtest.h>

namespace {

// Both edges of the failure range are tried: 0 and 7 give a case, -1 and 8 give none. Update
// results run from 0 to 2, so 3 is the first value refused.
TEST(VideoFailureErrorTest, ValuesOutsideTheRangesGiveNoCase) {
  EXPECT_EQ(videoFailureErrorFromValue(0), VideoFailureError::componentDamaged);
  EXPECT_EQ(videoFailureErrorFromValue(7), VideoFailureError::cancelled);
  EXPECT_FALSE(videoFailureErrorFromValue(8));
  EXPECT_FALSE(videoFailureErrorFromValue(-1));
  EXPECT_EQ(updateCheckResultFromValue(0), UpdateCheckResult::failed);
  EXPECT_EQ(updateCheckResultFromValue(2), UpdateCheckResult::updated);
  EXPECT_FALSE(updateCheckResultFromValue(3));
  EXPECT_EQ(ZembrixVideoDownloaderAPI::v1ServiceIdentifier(), "com.tavoquelsin.ZembrixVideoDownloaderAPIv1");
}

TEST(VideoFailureErrorTest, DownloadErrorsCarryTheCodeAndOnlyTheFixedMessage) {
  // Written as plain numbers and not as enum names, so reordering the enum fails here instead of
  // silently changing what a code means to the other side.
  const QList<QPair<qint64, QString>> table = {
      {0, "The video download component is damaged."},
      {1, "A video is already being downloaded."},
      {2, "Unable to communicate with the underlying process."},
      {3, "No network connection."},
      {4, "No video could be found at the given URL."},
      {5, "Could not write the video file to disk."},
      {6, "A failure occurred when downloading the video."},
      {7, "The download was cancelled."},
  };
  for (const auto &[value, message] : table) {
    SCOPED_TRACE(value);
    // The optional is dereferenced unchecked, so a row may only hold a value that has a case.
    const Error error = makeDownloadError(*videoFailureErrorFromValue(value));
    EXPECT_EQ(error.domain(), "com.tavoquelsin.ZembrixVideoDownloader");
    EXPECT_EQ(error.code(), value);
    // The whole map is compared, so an extra entry fails the test just as a wrong text does.
    EXPECT_EQ(error.userInfo(), (QVariantMap{{ErrorLocalizedDescriptionKey, message}}));

    // The error crosses the connection unchanged.
    Error decoded;
    ASSERT_TRUE(ZembrixVideoDownloaderAPIv1Coding::decodeError(
        ZembrixVideoDownloaderAPIv1Coding::encodeError(error), &decoded));
    EXPECT_EQ(decoded, error);
  }
}

TEST(VideoFailureErrorTest, ErrorCodingRefusesWhatIsNotAnError) {
  Error decoded;
  // A CBOR null is a proper message meaning "no error": decoding succeeds and the Error stays
  // empty. The return value tells whether the message was well formed, not whether it carried an
  // error.
  EXPECT_TRUE(ZembrixVideoDownloaderAPIv1Coding::decodeError(QCborValue(QCborValue::Null), &decoded));
  EXPECT_FALSE(decoded);
  EXPECT_FALSE(ZembrixVideoDownloaderAPIv1Coding::decodeError(QCborValue(4), &decoded));
  // The three keys are present and only the type of "code" is wrong, so it is the type check that
  // has to refuse this.
  EXPECT_FALSE(
      ZembrixVideoDownloaderAPIv1Coding::decodeError(QCborMap{{QStringLiteral("domain"), QStringLiteral("d")},
                                                              {QStringLiteral("code"), QStringLiteral("x")},
                                                              {QStringLiteral("userInfo"), QCborMap()}},
                                                     &decoded));
}

} // namespace
