/*
 * Makes test movies with the ffmpeg command and writes and reads the markers of a video.
 * addMarkers creates marker objects for a video with or without a managed object context, and
 * markerTable reads them back as plain pairs, so that a test can compare whole tables.
 */
#include "MarkerTestSupport.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace marker_test {

QString makeMovie(const QString &folder, const QString &fileName, const QString &rate, double seconds) {
  QDir().mkpath(folder);
  const QString path = folder + "/" + fileName;
  QProcess ffmpeg;
  // Both options after the input apply to the output: -t ends the otherwise endless test source.
  ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          QString("testsrc2=size=96x64:rate=%1").arg(rate), "-t", QString::number(seconds),
                          "-c:v", "libx264", "-bf", "2", "-pix_fmt", "yuv420p", path});
  // waitForFinished() is also false when ffmpeg could not be started, and an exit code means
  // nothing after a crash, so the exit status is checked before it.
  if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
      ffmpeg.exitCode() != 0) {
    ADD_FAILURE() << "ffmpeg failed: " << ffmpeg.readAllStandardError().toStdString();
    return {};
  }
  return path;
}

void addMarkers(BRVCDVideo *video, const QList<QPair<qint64, qint64>> &markers) {
  for (const auto &[position, ms] : markers) {
    BRVCDVideoMarker *marker = nullptr;
    if (ManagedObjectContext *context = video->managedObjectContext()) {
      marker = dynamic_cast<BRVCDVideoMarker *>(
          EntityDescription::insertNewObjectForEntityForName("VideoMarker", context));
    } else {
      // Without a context the entity comes from the video's own model, and the released marker
      // gets the video as its parent.
      marker = ManagedObject::createDetachedAs<BRVCDVideoMarker>(
                   video->entity()->managedObjectModel()->entityNamed("VideoMarker"))
                   .release();
      marker->setParent(video);
    }
    // A fatal assertion leaves only this function: the caller runs on, with the markers added so
    // far.
    ASSERT_NE(marker, nullptr);
    marker->setPosition(position);
    marker->setTimeValueMilliseconds(ms);
    marker->setVideo(video);
  }
}

QList<QPair<qint64, qint64>> markerTable(const BRVCDVideo *video) {
  QList<QPair<qint64, qint64>> table;
  for (BRVCDVideoMarker *marker : video->markersSortedByPosition()) {
    table.append({marker->position(), marker->timeValueMilliseconds()});
  }
  return table;
}

} // namespace marker_test
