/*
 * Turns a finished picture into JPEG bytes and gets them to disk or into a new e-mail. An encoding
 * failure travels as an empty byte array, which writeFile turns into an error, so callers can
 * chain the two and check one result. For an e-mail the file is written first, because the message
 * carries just its path.
 */
#include "recording/ExportSupport.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/ui/Alert.h"
#include "platform/ui/AppWindow.h"
#include "platform/ui/DesktopServices.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QUuid>

namespace ExportSupport {

QByteArray jpegRepresentationOfImage(const QImage &image, int quality) {
  if (image.isNull()) {
    return {};
  }
  // JPEG has no alpha channel, so the picture is painted over white first. The copy takes the same
  // device pixel ratio: at ratio 1, a 200x100 pixel image with ratio 2 would cover just 100x50 of
  // it.
  QImage opaque(image.size(), QImage::Format_RGB32);
  opaque.setDevicePixelRatio(image.devicePixelRatio());
  opaque.fill(Qt::white);
  {
    QPainter painter(&opaque);
    painter.drawImage(QPointF(0, 0), image);
  }
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  if (!writer.write(opaque)) {
    return {};
  }
  return data;
}

QString privateAttachmentPath(const QString &fileName) {
  const QString folder = StandardPaths::privateTemporaryDirectory();
  // A slash in the name could lead out of the folder, so such a name is refused.
  if (folder.isEmpty() || fileName.isEmpty() || fileName.contains('/')) {
    return {};
  }
  return QDir(folder).filePath(fileName);
}

bool writeFile(const QString &path, const QByteArray &data, Error *error) {
  if (data.isEmpty()) {
    Error::withDescription(ErrorCocoaDomain, 512,
                           localizedString(QStringLiteral("The image could not be encoded.")))
        .assignTo(error);
    return false;
  }
  return FileSystem::writeFileAtomically(path, data, error);
}

void emailAttachment(const QString &attachmentPath, const QString &subject,
                     std::function<void(bool composed, const Error &error)> completion) {
  EmailMessage message;
  message.subject = subject;
  message.attachments = {attachmentPath};
  DesktopServices::shared()->composeEmail(message, std::move(completion));
}

bool copyReplacing(const QString &from, const QString &to, Error *error) {
  const QFileInfo target(to);
  // The hidden name in the target's own folder keeps the rename within one directory, and the UUID
  // keeps parallel copies apart. Both values go into one arg call, so a %2 in the file name is not
  // replaced.
  const QString temporary = target.absoluteDir().filePath(
      QStringLiteral(".%1.%2.part")
          .arg(target.fileName(), QUuid::createUuid().toString(QUuid::WithoutBraces)));
  if (!FileSystem::copyItemNoReplace(from, temporary, error)) {
    return false;
  }
  if (!FileSystem::renameReplacing(temporary, to, error)) {
    FileSystem::removeItem(temporary);
    return false;
  }
  return true;
}

void showFailureAlert(AppWindow *window, const QString &message, const QString &informative) {
  Alert alert;
  alert.setMessageText(message);
  alert.setInformativeText(informative);
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  // Modal rather than a sheet: the window it belongs to is usually a sheet itself.
  Q_UNUSED(window);
  alert.runModal();
}

} // namespace ExportSupport
