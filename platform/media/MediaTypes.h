#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// What kind of media a file holds, decided by its content type (content sniffing and name) and by what
// the decoders here can open.
namespace MediaTypes {

// The file's content type (a MIME type name such as "image/png" or "video/quicktime"); empty for a URL
// that is not a file URL, a missing or unreadable file, or a folder.
QString typeIdentifierForURL(const QUrl &url);

// Content types the image reader can decode.
const QStringList &imageTypes();
// Content types of movies and sound files the demuxers and decoders can open.
const QStringList &audiovisualTypes();

bool isImageType(const QString &typeIdentifier);
bool isAudiovisualType(const QString &typeIdentifier);

} // namespace MediaTypes
