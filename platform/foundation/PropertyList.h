#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

class Error;

// Property lists (XML and binary) to and from QVariant, over libplist.
// Types: dict <-> QVariantMap, array <-> QVariantList (QStringList written as an array), string <->
// QString (QUrl written as its text), integer <-> qint64 (unsigned values are written as they are),
// real <-> double, true/false <-> bool, date <-> QDateTime (UTC; milliseconds in binary, whole seconds in
// XML), data <-> QByteArray, uid <-> PropertyListUid.
class PropertyList {
public:
  enum class Format { Xml, Binary };

  // Parses an XML or binary property list (the form is detected). Returns an invalid QVariant and fills
  // *error on failure.
  static QVariant fromData(const QByteArray &data, Error *error = nullptr, Format *formatOut = nullptr);
  static QVariant fromFile(const QString &path, Error *error = nullptr, Format *formatOut = nullptr);

  // Serialises; an empty array and *error when a value has no property-list form (e.g. an invalid
  // QVariant, a map key that is not a string).
  static QByteArray toData(const QVariant &value, Format format = Format::Xml, Error *error = nullptr);
  // Atomic write (temporary file renamed over the target).
  static bool writeToFile(const QVariant &value, const QString &path, Format format = Format::Xml,
                          Error *error = nullptr);
};

// A keyed-archive uid value (only met in archives; kept so that round trips are lossless).
struct PropertyListUid {
  quint64 value = 0;
  bool operator==(const PropertyListUid &other) const { return value == other.value; }
};
Q_DECLARE_METATYPE(PropertyListUid)
