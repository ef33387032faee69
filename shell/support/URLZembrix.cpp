/*
 * Asks MediaTypes for the URL's type and then whether it is an image or audiovisual one; an empty
 * type answers no to both.
 */
#include "shell/support/URLZembrix.h"

#include "platform/media/MediaTypes.h"

namespace Zembrix {

QString fileUTI(const QUrl &url) {
  return MediaTypes::typeIdentifierForURL(url);
}

bool isImageFile(const QUrl &url) {
  const QString type = fileUTI(url);
  return !type.isEmpty() && MediaTypes::isImageType(type);
}

bool isAudioVisualFile(const QUrl &url) {
  const QString type = fileUTI(url);
  return !type.isEmpty() && MediaTypes::isAudiovisualType(type);
}

} // namespace Zembrix
