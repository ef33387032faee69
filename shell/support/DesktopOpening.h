#pragma once

#include "platform/ui/Alert.h"

#include <QString>
#include <QUrl>

// Opening addresses, files and folders with the desktop's handlers, and saying so when none took them.
namespace DesktopOpening {

// Opens `address` with the desktop's handler; when the handler does not take it, runs `failure`
// modally (the answer comes later, when the window that asked may be gone, so never as its sheet).
void openOrAlert(const QUrl &address, const Alert &failure);
// Starts `program` with `arguments` (no shell); when it cannot start or reports an error, runs
// `failure` modally as above.
void startOrAlert(const QString &program, const QStringList &arguments, const Alert &failure);

// A web page no browser took: "Unable to visit <address>", "It was not possible to launch a web
// browser at this time.", "OK".
Alert unableToVisitAlert(const QUrl &address);
// A folder no file browser showed: `message`, "No file browser could be started for “<folder>”.", "OK".
Alert folderNotShownAlert(const QString &message, const QString &folder);

} // namespace DesktopOpening
