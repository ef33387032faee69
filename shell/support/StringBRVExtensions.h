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

// ---- Path resolution (StringBRVExtensions_Paths.cpp) ----
// Results are paths, or a null QString where the platform would answer nil.
namespace BRVExtensions {

// "~" and "~user" expanded, "." and ".." components and doubled slashes removed (lexically).
QString stringByStandardizingPath(const QString &path);
// The path with every component's symbolic links (and alias files) resolved; null for a relative path,
// a missing component, a broken link or a cycle of links.
QString stringByResolvingSymlinksAndAliases(const QString &path);
// The last component resolved through any chain of links and aliases; null when something in the
// chain is missing or the chain does not end (a cycle).
QString stringByIterativelyResolvingSymlinkOrAlias(const QString &path);
// The target of the path when it is a symbolic link (a relative target taken from the link's folder
// and standardised), else null.
QString stringByConditionallyResolvingSymlink(const QString &path);
// The target of the path when it is an alias file, else null. Linux has no alias files: always null.
QString stringByConditionallyResolvingAlias(const QString &path);
// stringByConditionallyResolvingSymlink, or the path itself.
QString stringByResolvingSymlink(const QString &path);
// stringByConditionallyResolvingAlias, or the path itself.
QString stringByResolvingAlias(const QString &path);
// The path without the extension of its last component ("a/b.c" -> "a/b"); a leading dot does not
// start an extension.
QString stringByDeletingPathExtension(const QString &path);

} // namespace BRVExtensions

// ---- Small string helpers (StringBRVExtensions_Strings.cpp) ----
namespace BRVExtensions {

// The upper-case string form of a new random UUID.
QString stringWithUUID();
// Whether `needle` occurs in `string` (case-sensitive; an empty needle never occurs).
bool containsString(const QString &string, const QString &needle);
// Reads the string as the body of a quoted property-list string: backslash escapes (\n, \t, \",
// \\, octal \ddd and \Uxxxx / \uxxxx) become characters. Null when an escape is malformed.
QString unescapeString(const QString &string);
// Upper-case hexadecimal digests of the string's UTF-8 bytes, two digits per byte.
QString md5(const QString &string);
QString sha1(const QString &string);
QString sha224(const QString &string);
QString sha256(const QString &string);
QString sha384(const QString &string);
QString sha512(const QString &string);
// Kept under its historical name: the same as sha512.
QString toUppercase(const QString &string);

} // namespace BRVExtensions
