#pragma once

#include <QString>
#include <QVariantList>

// Helpers the application keeps beside QString: the diagnostic log, and path resolution.
namespace BRVExtensions {

// Appends one line ("<UTC moment> <message>") to the day's log file, "Zembrix Log yyyy-MM-dd.log" in the
// folder "Logs" of the per-application support folder. A null message (QString()) writes nothing and
// gives false; an empty one ("") is a line. Returns whether the file was written. Any thread; writers in
// one process are serialised, so no line is lost.
bool logToFile(const QString &message);

// Builds the message from a format ("Found Zembrix Data file at %@") and its arguments (Format::string,
// no locale), then appends it as logToFile does.
bool logStringToFile(const QString &format, const QVariantList &arguments = {});

} // namespace BRVExtensions
