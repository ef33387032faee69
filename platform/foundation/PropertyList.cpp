/*
 * Converts between QVariant trees and property-list bytes through libplist's node tree, which
 * exists only inside a single call. Reading parses the bytes into nodes, copies them recursively
 * into Qt values and frees the tree. Writing builds a node tree from the value, prints it as XML
 * or binary and frees it. Both recursive converters are stateless, and the file functions add only
 * disk access around the in-memory ones. Failures come back as an invalid QVariant, an empty array
 * or false, with the reason in the caller's Error.
 */
#include "PropertyList.h"

#include "Error.h"
#include "FileSystem.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime &referenceDate() {
  static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
  return reference;
}

// Parse and write failures raised here share one domain and code, so only the text tells them
// apart.
Error plistError(const QString &text) {
  return Error::withDescription(ErrorCocoaDomain, 3840, text);
}

// Recurses through the node tree and copies every value out, so the result stays valid after the
// caller frees the tree. A node type without a case becomes an invalid QVariant.
QVariant toVariant(plist_t node) {
  switch (plist_get_node_type(node)) {
  case PLIST_DICT: {
    QVariantMap map;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    for (;;) {
      char *key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, iter, &key, &value);
      // A null value marks the end of the dictionary. libplist allocates the key for the caller,
      // so it is freed on this path as well as after each insert.
      if (!value) {
        std::free(key);
        break;
      }
      map.insert(QString::fromUtf8(key), toVariant(value));
      std::free(key);
    }
    std::free(iter);
    return map;
  }
  case PLIST_ARRAY: {
    QVariantList list;
    const uint32_t n = plist_array_get_size(node);
    list.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      // The item still belongs to the array and goes away with the root, so it must not be freed
      // here.
      list << toVariant(plist_array_get_item(node, i));
    }
    return list;
  }
  case PLIST_STRING:
  case PLIST_KEY: {
    char *s = nullptr;
    plist_get_string_val(node, &s);
    const QString text = QString::fromUtf8(s ? s : "");
    std::free(s);
    return text;
  }
  case PLIST_BOOLEAN: {
    uint8_t b = 0;
    plist_get_bool_val(node, &b);
    return bool(b);
  }
  case PLIST_UINT: {
    uint64_t v = 0;
    plist_get_uint_val(node, &v);
    // libplist keeps signed and unsigned in one 64-bit field.
    return QVariant(qint64(v));
  }
  case PLIST_REAL: {
    double d = 0;
    plist_get_real_val(node, &d);
    return d;
  }
  case PLIST_DATA: {
    uint64_t length = 0;
    // The pointer reaches into the node's own memory; QByteArray copies the given length, so zero
    // bytes inside the data are kept.
    const char *p = plist_get_data_ptr(node, &length);
    return QByteArray(p, qsizetype(length));
  }
  case PLIST_DATE: {
    int32_t sec = 0, usec = 0;
    plist_get_date_val(node, &sec, &usec);
    // Widening to 64 bits comes before the multiplication, because a large second count times 1000
    // would overflow 32 bits. For example, sec 86400 and usec 500000 give 86400500 ms, which is
    // 2001-01-02 00:00:00.500 UTC.
    return referenceDate().addMSecs(qint64(sec) * 1000 + usec / 1000);
  }
  case PLIST_UID: {
    uint64_t v = 0;
    plist_get_uid_val(node, &v);
    return QVariant::fromValue(PropertyListUid{v});
  }
  default:
    return {};
  }
}

// The caller owns the returned node. On null, *problem says which value had no form, and each
// enclosing container frees what it had built so far before passing the null up.
plist_t fromVariant(const QVariant &value, QString *problem) {
  switch (value.typeId()) {
  case QMetaType::QVariantMap: {
    plist_t dict = plist_new_dict();
    const QVariantMap map = value.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
      plist_t item = fromVariant(it.value(), problem);
      if (!item) {
        plist_free(dict);
        return nullptr;
      }
      // The dictionary takes ownership of the item, so freeing the dictionary is enough from here
      // on.
      plist_dict_set_item(dict, it.key().toUtf8().constData(), item);
    }
    return dict;
  }
  // Goes through a sorted map, so the output order follows the keys and not the hash order.
  case QMetaType::QVariantHash: {
    QVariantMap map;
    const QVariantHash hash = value.toHash();
    for (auto it = hash.constBegin(); it != hash.constEnd(); ++it) {
      map.insert(it.key(), it.value());
    }
    return fromVariant(map, problem);
  }
  case QMetaType::QVariantList:
  case QMetaType::QStringList: {
    plist_t array = plist_new_array();
    for (const QVariant &v : value.toList()) {
      plist_t item = fromVariant(v, problem);
      if (!item) {
        plist_free(array);
        return nullptr;
      }
      plist_array_append_item(array, item);
    }
    return array;
  }
  case QMetaType::QString:
    return plist_new_string(value.toString().toUtf8().constData());
  case QMetaType::QUrl:
    return plist_new_string(value.toString().toUtf8().constData());
  case QMetaType::Bool:
    return plist_new_bool(value.toBool() ? 1 : 0);
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Long:
  case QMetaType::LongLong:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Char:
  case QMetaType::SChar:
  case QMetaType::UChar:
    // A negative number travels as its 64-bit pattern: -1 is passed as 0xFFFFFFFFFFFFFFFF, and the
    // cast in toVariant turns that back into -1.
    return plist_new_uint(uint64_t(value.toLongLong()));
  case QMetaType::ULong:
  case QMetaType::ULongLong:
    return plist_new_uint(uint64_t(value.toULongLong()));
  case QMetaType::Double:
  case QMetaType::Float:
    return plist_new_real(value.toDouble());
  case QMetaType::QByteArray: {
    const QByteArray data = value.toByteArray();
    return plist_new_data(data.constData(), uint64_t(data.size()));
  }
  case QMetaType::QDateTime:
  case QMetaType::QDate: {
    // A plain date means the start of that day in local time.
    const QDateTime t = value.typeId() == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime();
    if (!t.isValid()) {
      *problem = QStringLiteral("invalid date");
      return nullptr;
    }
    const qint64 ms = referenceDate().msecsTo(t);
    qint64 sec = ms / 1000;
    qint64 msRest = ms % 1000;
    // Division rounds toward zero, but the fraction must not be negative. 250 ms before the
    // reference date gives sec 0 and rest -250, corrected to sec -1 and rest 750, which is the
    // same instant.
    if (msRest < 0) {
      msRest += 1000;
      --sec;
    }
    // The seconds are passed on as 32 bits, which covers roughly 1932 to 2069; a date beyond that
    // fails instead of wrapping.
    if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max()) {
      *problem = QStringLiteral("date out of range");
      return nullptr;
    }
    return plist_new_date(int32_t(sec), int32_t(msRest * 1000));
  }
  default:
    // The uid type gets its id at run time, so it cannot be a case label and is compared here.
    if (value.metaType() == QMetaType::fromType<PropertyListUid>()) {
      return plist_new_uid(value.value<PropertyListUid>().value);
    }
    *problem = value.isValid() ? QStringLiteral("a value of type %1 has no property-list form")
                                     .arg(QString::fromLatin1(value.typeName()))
                               : QStringLiteral("an invalid value has no property-list form");
    return nullptr;
  }
}

} // namespace

QVariant PropertyList::fromData(const QByteArray &data, Error *error, Format *formatOut) {
  if (data.isEmpty()) {
    plistError(QStringLiteral("The property list is empty.")).assignTo(error);
    return {};
  }
  // libplist takes a 32-bit length, so the casts below would cut a larger size short.
  if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
    plistError(QStringLiteral("The property list is too large.")).assignTo(error);
    return {};
  }
  plist_t root = nullptr;
  const bool binary = plist_is_binary(data.constData(), uint32_t(data.size()));
  plist_from_memory(data.constData(), uint32_t(data.size()), &root);
  if (!root) {
    plistError(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."))
        .assignTo(error);
    return {};
  }
  QVariant result = toVariant(root);
  plist_free(root);
  // Set only on success; after a failure the caller's variable keeps its old value.
  if (formatOut) {
    *formatOut = binary ? Format::Binary : Format::Xml;
  }
  return result;
}

QVariant PropertyList::fromFile(const QString &path, Error *error, Format *formatOut) {
  const auto data = FileSystem::readFile(path, error);
  if (!data) {
    return {};
  }
  return fromData(*data, error, formatOut);
}

QByteArray PropertyList::toData(const QVariant &value, Format format, Error *error) {
  QString problem;
  plist_t root = fromVariant(value, &problem);
  if (!root) {
    plistError(QStringLiteral("The property list could not be written: %1.").arg(problem)).assignTo(error);
    return {};
  }
  char *bytes = nullptr;
  uint32_t length = 0;
  QByteArray out;
  if (format == Format::Binary) {
    plist_to_bin(root, &bytes, &length);
    // Copies the bytes, because the buffer belongs to libplist and is released by the matching
    // free function on the next line.
    out = QByteArray(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
  } else {
    plist_to_xml(root, &bytes, &length);
    out = QByteArray(bytes, qsizetype(length));
    plist_to_xml_free(bytes);
  }
  plist_free(root);
  if (out.isEmpty()) {
    plistError(QStringLiteral("The property list could not be written.")).assignTo(error);
  }
  return out;
}

bool PropertyList::writeToFile(const QVariant &value, const QString &path, Format format, Error *error) {
  const QByteArray data = toData(value, format, error);
  // toData has already filled *error, and the target file has not been touched at this point.
  if (data.isEmpty()) {
    return false;
  }
  return FileSystem::writeFileAtomically(path, data, error);
}
