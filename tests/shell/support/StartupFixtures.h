#pragma once

// Helpers for the start-up and quit tests: a main window whose controller records the palette
// actions that reach it, the Tools-menu items the delegate looks for, a desktop that records what it
// was asked to show, and the diagnostic log's lines.

#include "platform/foundation/StandardPaths.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/WindowController.h"
#include "shell/support/FileManagerNLTExtensions.h"
#include "tests/support/DesktopDoubles.h"
#include "tests/support/DiagnosticLogLines.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}

namespace startup_test {

// The main window's controller: answers the palette actions by recording selector and item tag.
class RecordingMainWindowController : public WindowController {
public:
  RecordingMainWindowController() : WindowController(QStringLiteral("MainWindow")) {
    for (const char *selector : {"setDrawingTool:", "setLineThickness:", "setLineColor:"}) {
      const QString name = QString::fromLatin1(selector);
      registerAction(name, [this, name](const ActionSender &sender) {
        auto *item = senderAs<MenuItem>(sender);
        sent.append({name, item ? item->tag() : -1});
      });
    }
  }
  QList<QPair<QString, qint64>> sent;
};

// A menu holding the delegate's outlets under their names, with the Tools tags.
inline Menu *makeOutletMenu(QObject *parent) {
  auto *menu = new Menu(QStringLiteral("Main"), parent);
  const QList<QPair<const char *, qint64>> items = {
      {"toolsGrabberMenuItem", 9101},
      {"toolsLineMenuItem", 9102},
      {"toolsArrowMenuItem", 9103},
      {"toolsRectangleMenuItem", 9104},
      {"toolsOvalMenuItem", 9105},
      {"toolsAngleMenuItem", 9106},
      {"toolsScribbleMenuItem", 9107},
      {"lineThicknessThinMenuItem", 9201},
      {"lineThicknessMediumMenuItem", 9202},
      {"lineThicknessThickMenuItem", 9203},
      {"lineColorWhiteMenuItem", 9301},
      {"lineColorRedMenuItem", 9302},
      {"lineColorOrangeMenuItem", 9303},
      {"lineColorYellowMenuItem", 9304},
      {"lineColorGreenMenuItem", 9305},
      {"lineColorBlueMenuItem", 9306},
      {"lineColorPurpleMenuItem", 9307},
      {"lineColorBlackMenuItem", 9308},
      {"lineColorCustomMenuItem", 9309},
      {"degreesShowLinesMenuItem", 0},
      {"degreesShowToNearestAxisMenuItem", 0},
      {"degreesShowNegativeMenuItem", 0},
      {"showTimecodesMenuItem", 0},
      {"tempoMenuItem", 0},
  };
  for (const auto &[name, tag] : items) {
    auto *item = new MenuItem(QString::fromLatin1(name));
    item->setName(QString::fromLatin1(name));
    item->setTag(tag);
    menu->addItem(item);
  }
  auto *quit = new MenuItem(QStringLiteral("Quit Zembrix"), QStringLiteral("terminateApplication:"));
  quit->setName(QStringLiteral("quitMenuItem"));
  menu->addItem(quit);
  return menu;
}

// Records what the application asked the desktop to show and open.
class RecordingDesktop : public OpeningDesktop {
public:
  bool activateFileViewerSelecting(const QStringList &paths) override {
    revealed << paths;
    return true;
  }
  bool selectFile(const QString &path, const QString &rootedAtPath) override {
    selected << QPair<QString, QString>(path, rootedAtPath);
    return true;
  }
  QStringList revealed;
  QList<QPair<QString, QString>> selected;
};

using test_log::countLogLines;
using test_log::logLines;

// Removes whatever stands at `path` (a folder, a file).
inline void removePath(const QString &path) {
  if (!QDir(path).removeRecursively()) {
    QFile::remove(path);
  }
  QFile::remove(path);
}

} // namespace startup_test
