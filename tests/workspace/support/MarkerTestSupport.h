#pragma once

// What the marker tests share: a real movie written by the ffmpeg command, markers on a video, a beep
// counter in place of the desktop's, and the diagnostic log's lines.

#include "platform/ui/DesktopServices.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoMarker.h"

#include <QList>
#include <QPair>
#include <QString>

namespace marker_test {

// A movie of `seconds` at `rate` ("30", "30000/1001") made by ffmpeg's own encoder (B-frames on);
// empty (with a test failure) when ffmpeg fails.
QString makeMovie(const QString &folder, const QString &fileName, const QString &rate, double seconds);

// Markers (position, milliseconds) added to a video of a context or to one without a context.
void addMarkers(BRVCDVideo *video, const QList<QPair<qint64, qint64>> &markers);

// Position -> milliseconds of the video's markers, sorted by position.
QList<QPair<qint64, qint64>> markerTable(const BRVCDVideo *video);

class BeepCounter : public DesktopServices {
public:
  BeepCounter() { DesktopServices::setShared(this); }
  ~BeepCounter() override { DesktopServices::setShared(nullptr); }
  void beep() override { ++beeps; }
  int beeps = 0;
};

} // namespace marker_test
