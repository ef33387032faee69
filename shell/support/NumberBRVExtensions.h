#pragma once

#include <QString>
#include <QtGlobal>

// Helpers the application keeps beside numbers.
namespace NumberBRVExtensions {

// A byte count as a short text in powers of 1000: "999 bytes", "1 KB", "1.5 KB", "1.2 MB", "3 GB"
// (at most one fraction digit, the user's locale's separators, localized unit).
QString humanReadableBase10(quint64 bytes);
// The same in powers of 1024 with "KiB", "MiB", "GiB".
QString humanReadableBase2(quint64 bytes);
// Seconds as "%ld:%02ld.%ld": minutes, seconds within the minute, hundredths.
QString timecodeFromSeconds(double seconds);

} // namespace NumberBRVExtensions
