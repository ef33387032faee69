#pragma once

#include <QString>

// Per-application folders and unique temporary file names of the file manager category.
namespace NLTExtensions {

// The system folders the category knows.
enum class SearchPathDirectory { CachesDirectory = 13, ApplicationSupportDirectory = 14 };

// The user's folder of that kind plus the main bundle's identifier; the folder is made when missing
// (a failure is ignored and the path returned all the same). Null when the system names no such folder.
QString _nltAppFolderInsideSystemSearchPath(SearchPathDirectory directory);
// The per-application Caches folder.
QString nlt_cacheDirectory();
// The per-application Application Support folder (holds the folder "Logs").
QString nlt_appSupportDirectory();
// The user's Documents folder; nothing is created.
QString nlt_documentsDirectory();

// nlt_temporaryFilenameWithBaseName with the base "ScreenRecording".
QString nlt_temporaryFilenameWithExtension(const QString &extension);
// A path "<base>-XXXXXX.<extension>" in the per-application Caches folder (in the private temporary
// folder when there is none) at which no file exists at the moment of return; the six X are unique
// characters. The name is not held: the caller creates the file. Null after the system-log line
// "Error while creating tmp file" when no unique file could be made.
QString nlt_temporaryFilenameWithBaseName(const QString &baseName, const QString &extension);

} // namespace NLTExtensions
