/*
 * Translates between pasteboard type names and the MIME types of a borrowed QMimeData, which must
 * outlive this object. Reads go through _data and writes through _writable; built from const data,
 * _writable stays null and the setters answer false. Each write adds or replaces one
 * representation, so a caller starting afresh calls clearContents first.
 */
#include "platform/ui/Pasteboard.h"

#include <QMimeData>

namespace {

const QString kPrivatePrefix = QStringLiteral("application/x-zembrix-");

} // namespace

// Both pointers name the same object, so reads see what was just written.
Pasteboard::Pasteboard(QMimeData *data) : _writable(data), _data(data) {}

Pasteboard::Pasteboard(const QMimeData *data) : _data(data) {}

QString Pasteboard::mimeTypeForType(const QString &type) {
  if (type == PasteboardTypeString) {
    return QStringLiteral("text/plain");
  }
  if (type == PasteboardTypeFileURL) {
    return QStringLiteral("text/uri-list");
  }
  if (type == PasteboardTypeTIFF) {
    return QStringLiteral("image/tiff");
  }
  if (type == PasteboardTypePNG) {
    return QStringLiteral("image/png");
  }
  return kPrivatePrefix + type;
}

// Reverses mimeTypeForType and also accepts text with parameters: "text/plain;charset=utf-8" gives
// PasteboardTypeString. A foreign format gives an empty string, which types() leaves out.
QString Pasteboard::typeForMimeType(const QString &mimeType) {
  if (mimeType == QLatin1String("text/plain") || mimeType.startsWith(QLatin1String("text/plain;"))) {
    return PasteboardTypeString;
  }
  if (mimeType == QLatin1String("text/uri-list")) {
    return PasteboardTypeFileURL;
  }
  if (mimeType == QLatin1String("image/tiff")) {
    return PasteboardTypeTIFF;
  }
  if (mimeType == QLatin1String("image/png")) {
    return PasteboardTypePNG;
  }
  if (mimeType.startsWith(kPrivatePrefix)) {
    return mimeType.mid(kPrivatePrefix.size());
  }
  return {};
}

void Pasteboard::clearContents() {
  if (_writable) {
    _writable->clear();
  }
}

QStringList Pasteboard::types() const {
  QStringList types;
  if (!_data) {
    return types;
  }
  for (const QString &mimeType : _data->formats()) {
    const QString type = typeForMimeType(mimeType);
    // Several formats can map to one type, such as "text/plain" with and without a charset; it is
    // listed once, at its first place.
    if (!type.isEmpty() && !types.contains(type)) {
      types.append(type);
    }
  }
  return types;
}

bool Pasteboard::hasType(const QString &type) const {
  return _data && _data->hasFormat(mimeTypeForType(type));
}

// The order of the argument is the caller's preference; the order of the data plays no part.
QString Pasteboard::availableTypeFromArray(const QStringList &types) const {
  for (const QString &type : types) {
    if (hasType(type)) {
      return type;
    }
  }
  return {};
}

bool Pasteboard::setString(const QString &string, const QString &forType) {
  if (!_writable) {
    return false;
  }
  if (forType == PasteboardTypeString) {
    _writable->setText(string);
  } else {
    // Other types carry the string as UTF-8 bytes, which stringForType decodes again.
    _writable->setData(mimeTypeForType(forType), string.toUtf8());
  }
  return true;
}

QString Pasteboard::stringForType(const QString &type) const {
  if (!_data || !hasType(type)) {
    return {};
  }
  if (type == PasteboardTypeString) {
    return _data->text();
  }
  return QString::fromUtf8(_data->data(mimeTypeForType(type)));
}

bool Pasteboard::setData(const QByteArray &data, const QString &forType) {
  if (!_writable) {
    return false;
  }
  _writable->setData(mimeTypeForType(forType), data);
  return true;
}

QByteArray Pasteboard::dataForType(const QString &type) const {
  return _data ? _data->data(mimeTypeForType(type)) : QByteArray();
}

bool Pasteboard::writeFileURLs(const QList<QUrl> &urls) {
  if (!_writable) {
    return false;
  }
  _writable->setUrls(urls);
  return true;
}

// Web links are dropped, so the list can be empty even when hasType(PasteboardTypeFileURL) is
// true.
QList<QUrl> Pasteboard::fileURLs() const {
  QList<QUrl> files;
  if (!_data || !_data->hasUrls()) {
    return files;
  }
  for (const QUrl &url : _data->urls()) {
    if (url.isLocalFile()) {
      files.append(url);
    }
  }
  return files;
}
