#pragma once

#include "platform/store/ManagedObject.h"

#include <QVariantMap>

// The key of the attribute that keeps an entity's extra properties.
inline const QString BRVExtensiblePropertiesDataKey = QStringLiteral("extensiblePropertiesData");

// A managed object that keeps extra properties, those its entity does not declare, in one archived
// dictionary (the binary attribute "extensiblePropertiesData"). Key-value coding reaches them like
// declared ones. An entity without that attribute has no extra properties.
class BRVExtensibleManagedObject : public ManagedObject {
  Q_OBJECT
public:
  using ManagedObject::ManagedObject;

  QVariant valueForKey(const QString &key) const override;
  void setValueForKey(const QVariant &value, const QString &key) override;

  bool hasExtensibleProperties() const;
  QVariantMap extensibleProperties() const;
  void setExtensibleProperties(const QVariantMap &properties);

  // The archive format of the dictionary (CBOR); an unreadable archive reads as empty.
  static QByteArray archivedProperties(const QVariantMap &properties);
  static QVariantMap unarchivedProperties(const QByteArray &data);
};
