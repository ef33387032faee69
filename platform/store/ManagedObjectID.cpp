/*
 * Builds the URI of an object ID, with the lowercased store UUID as host, or "unsaved" while the
 * ID carries no UUID.
 */
#include "platform/store/ManagedObjectID.h"

#include "platform/store/EntityDescription.h"

QUrl ManagedObjectID::URIRepresentation() const {
  if (isNull()) {
    return {};
  }
  QUrl url;
  url.setScheme(uriScheme());
  url.setHost(_storeUUID.isEmpty() ? QStringLiteral("unsaved") : _storeUUID.toLower());
  url.setPath(QStringLiteral("/%1/%2%3").arg(_entity->name(), _temporary ? "t" : "p").arg(_rowID));
  return url;
}
