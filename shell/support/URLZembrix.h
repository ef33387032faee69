#pragma once

#include <QString>
#include <QUrl>

// File-type questions on URLs, answered from the file's content type.
namespace Zembrix {

// The content type of a file URL's file; empty (nil) for other URLs and missing or unreadable files.
QString fileUTI(const QUrl &url);
// The content type is exactly one of the types the image reader opens.
bool isImageFile(const QUrl &url);
// The content type is exactly one of the movie and sound types the asset opens.
bool isAudioVisualFile(const QUrl &url);

} // namespace Zembrix
