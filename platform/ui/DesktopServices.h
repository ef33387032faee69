#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class Error;

// A new e-mail for the user's mail program.
struct EmailMessage {
  QStringList recipients;
  QString subject;
  QString body;
  QStringList attachments; // file paths
};

// Desktop services: open addresses and files, reveal files in the file browser, the Trash, e-mail,
// the beep. The application uses the shared instance; tests install a subclass that records instead.
class DesktopServices {
public:
  virtual ~DesktopServices() = default;

  static DesktopServices *shared();
  // Installs `services` (not owned); nullptr restores the desktop's.
  static void setShared(DesktopServices *services);

  // Opens a web address or file address with the desktop's handler. Only says whether the handler
  // could be asked: prefer the variant below wherever the answer is shown to the user.
  virtual bool openURL(const QUrl &url);
  // The same through `xdg-open`, reporting on the main thread (always later, never from inside this
  // call) whether the handler took the address: false when the address is refused, when `xdg-open`
  // cannot start or when it ends with an error status within `settleMs`; a handler still running by
  // then (a browser started in the foreground) counts as opened.
  virtual void openURL(const QUrl &url, std::function<void(bool opened, const Error &error)> completion,
                       int settleMs = 3000);
  // Starts `program` with `arguments` (no shell), reporting on the main thread (always later) whether
  // it took them: false when it cannot start or ends with an error status within `settleMs`; a program
  // still running by then counts as started.
  virtual void startProgram(const QString &program, const QStringList &arguments,
                            std::function<void(bool started, const Error &error)> completion,
                            int settleMs = 3000);
  virtual bool openFile(const QString &path);
  // Shows the files selected in the file browser (FileManager1 over D-Bus; else opens their folder).
  virtual bool activateFileViewerSelecting(const QStringList &paths);
  // Shows one file selected; `rootedAtPath` (may be empty) is the folder the browser should show when
  // it cannot select the file.
  virtual bool selectFile(const QString &path, const QString &rootedAtPath = {});
  // Moves a file or folder to the user's Trash; `trashedPath` gets where it went.
  virtual bool moveToTrash(const QString &path, QString *trashedPath, Error *error);
  // Opens a new e-mail with subject, body and attachments in the user's mail program (xdg-email).
  virtual bool composeEmail(const EmailMessage &message, Error *error);
  // The same, reporting on the main thread whether the mail program took the message: false when it
  // cannot start or ends with an error status within `settleMs`; a program still running by then has
  // opened its window (xdg-email waits for some mail programs to quit) and counts as done.
  virtual void composeEmail(const EmailMessage &message,
                            std::function<void(bool composed, const Error &error)> completion,
                            int settleMs = 3000);
  virtual void beep();

  // The program and the one argument that open `url`: a local file as its absolute path, anything
  // else in its encoded form. Empty for an address that is not valid or that would read as an option.
  static QString openProgram();
  static QStringList openArguments(const QUrl &url);
  // The program and arguments that compose `message` (no shell is involved).
  static QString emailProgram();
  static QStringList emailArguments(const EmailMessage &message);
};
