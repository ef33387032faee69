#pragma once

// What the export sheets share: JPEG encoding, attachments kept private, atomic writes and the e-mail
// hand-off with its failure alert.

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

class AppWindow;

namespace ExportSupport {

// JPEG data of `image` (quality 0..100, -1 for the encoder's default). Unpainted (transparent) parts
// come out white, so black captions stay readable.
QByteArray jpegRepresentationOfImage(const QImage &image, int quality = -1);

// A path for an e-mail attachment named `fileName` in the user's private temporary folder (0700), so no
// other user can read or replace it; empty when that folder cannot be made.
QString privateAttachmentPath(const QString &fileName);

// Writes `data` to `path` atomically; on failure `error` says why.
bool writeFile(const QString &path, const QByteArray &data, Error *error);

// Hands `attachmentPath` to the user's mail program with `subject`; `completion` gets whether it took it
// (on the main thread).
void emailAttachment(const QString &attachmentPath, const QString &subject,
                     std::function<void(bool composed, const Error &error)> completion);

// Copies `from` onto `to` (which may exist: the user agreed to replace it) through a temporary file beside
// the target renamed over it, so an existing file is replaced only by a whole copy.
bool copyReplacing(const QString &from, const QString &to, Error *error);

// A modal alert with `message` and `informative` text ("OK"), as a sheet on `window` when given.
void showFailureAlert(AppWindow *window, const QString &message, const QString &informative);

} // namespace ExportSupport
