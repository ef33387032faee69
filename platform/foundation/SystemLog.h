#pragma once

#include <QString>
#include <QVariantList>

#include <functional>

// The system log (syslog(3), which journald collects). A message always travels as the argument of the
// constant format "%s", never as a format, so outside text cannot change what is written.
class SystemLog {
public:
  enum class Level { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

  // Writes `message` (UTF-8) at `level`.
  static void write(const QString &message, Level level = Level::Notice);
  // Builds the message with Format::string from a design format ("XPC error: %@") and its arguments.
  static void log(const QString &format, const QVariantList &arguments = {}, Level level = Level::Notice);

  // The identifier that prefixes the lines (the program's name unless set).
  static void setIdentifier(const QString &identifier);

  // Test hook: when set, messages go to the sink instead of syslog. Pass {} to restore.
  using Sink = std::function<void(Level level, const QString &message)>;
  static void setSink(Sink sink);
};
