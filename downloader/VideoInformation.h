#pragma once

#include <QString>
#include <QUrl>

// What yt-dlp told about a video, and where its file goes.
struct VideoInformation {
  QString title;
  QUrl downloadUrl;
  QString fileName;
  // <temporary folder>/<new UUID>/<fileName>
  QString downloadLocation;
};
