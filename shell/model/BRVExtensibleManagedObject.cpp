/*
 * Routes key-value access by the entity's declaration: declared attributes and relationships go to
 * the base class, other keys to a dictionary archived in one binary attribute. Nothing is cached,
 * so each access decodes the whole archive and each write encodes it again.
 */
#include "shell/model/BRVExtensibleManagedObject.h"

#include <QCborMap>
#include <QCborValue>

bool BRVExtensibleManagedObject::hasExtensibleProperties() const {
  return entity()->attributeNamed(BRVExtensiblePropertiesDataKey) != nullptr;
}

QByteArray BRVExtensibleManagedObject::archivedProperties(const QVariantMap &properties) {
  return QCborValue(QCborMap::fromVariantMap(properties)).toCbor();
}

QVariantMap BRVExtensibleManagedObject::unarchivedProperties(const QByteArray &data) {
  if (data.isEmpty()) {
    return {};
  }
  const QCborValue value = QCborValue::fromCbor(data);
  return value.isMap() ? value.toMap().toVariantMap() : QVariantMap();
}

QVariantMap BRVExtensibleManagedObject::extensibleProperties() const {
  if (!hasExtensibleProperties()) {
    return {};
  }
  return unarchivedProperties(primitiveValueForKey(BRVExtensiblePropertiesDataKey).toByteArray());
}

void BRVExtensibleManagedObject::setExtensibleProperties(const QVariantMap &properties) {
  if (hasExtensibleProperties()) {
    // An empty dictionary is stored as null, not as an empty archive.
    ManagedObject::setValueForKey(properties.isEmpty() ? QVariant()
                                                       : QVariant(archivedProperties(properties)),
                                  BRVExtensiblePropertiesDataKey);
  }
}

QVariant BRVExtensibleManagedObject::valueForKey(const QString &key) const {
  // Declared names win, so an extra property cannot hide one. Without the archive attribute,
  // unknown keys are left to the base class.
  if (entity()->attributeNamed(key) || entity()->relationshipNamed(key) || !hasExtensibleProperties()) {
    return ManagedObject::valueForKey(key);
  }
  return extensibleProperties().value(key);
}

void BRVExtensibleManagedObject::setValueForKey(const QVariant &value, const QString &key) {
  if (entity()->attributeNamed(key) || entity()->relationshipNamed(key) || !hasExtensibleProperties()) {
    ManagedObject::setValueForKey(value, key);
    return;
  }
  QVariantMap properties = extensibleProperties();
  // An invalid QVariant removes the key: {a: 1, b: 2} with b set to QVariant() becomes {a: 1}.
  if (value.isValid()) {
    properties.insert(key, value);
  } else {
    properties.remove(key);
  }
  setExtensibleProperties(properties);
}
