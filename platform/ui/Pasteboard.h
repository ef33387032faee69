#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QMimeData;

// Standard pasteboard types. Any other name ("LibraryVideoManagedObjectDragType") is a private type
// of the application, carried as the MIME type "application/x-zembrix-<name>".
inline const QString PasteboardTypeString = QStringLiteral("public.utf8-plain-text");
inline const QString PasteboardTypeFileURL = QStringLiteral("public.file-url");
inline const QString PasteboardTypeTIFF = QStringLiteral("public.tiff");
inline const QString PasteboardTypePNG = QStringLiteral("public.png");

// A typed view of the data of a drag, a drop or the clipboard (a QMimeData, not owned).
class Pasteboard {
public:
  explicit Pasteboard(QMimeData *data);
  explicit Pasteboard(const QMimeData *data);

  static QString mimeTypeForType(const QString &type);
  static QString typeForMimeType(const QString &mimeType);

  // Empties the pasteboard (the types are then written one by one).
  void clearContents();
  // The pasteboard types present, in the data's order.
  QStringList types() const;
  bool hasType(const QString &type) const;
  // The first of `types` that is present, or an empty string.
  QString availableTypeFromArray(const QStringList &types) const;

  bool setString(const QString &string, const QString &forType);
  QString stringForType(const QString &type) const;
  bool setData(const QByteArray &data, const QString &forType);
  QByteArray dataForType(const QString &type) const;

  bool writeFileURLs(const QList<QUrl> &urls);
  // The local file URLs on the pasteboard.
  QList<QUrl> fileURLs() const;

private:
  QMimeData *_writable = nullptr;
  const QMimeData *_data = nullptr;
};
