#pragma once

// The desktop as tests see it: a desktop that records the addresses it is asked to open and the
// programs it is asked to start and answers at once whether they opened, and the texts of the alerts
// the user was shown.

#include "platform/foundation/Error.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/ScriptedPresenter.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

class OpeningDesktop : public DesktopServices {
public:
  void openURL(const QUrl &url, std::function<void(bool opened, const Error &error)> completion,
               int) override {
    opened << url;
    completion(opens, opens ? Error() : Error::withDescription(ErrorCocoaDomain, 4, "xdg-open failed"));
  }

  void startProgram(const QString &program, const QStringList &arguments,
                    std::function<void(bool started, const Error &error)> completion, int) override {
    started << (QStringList{program} + arguments);
    completion(opens, opens ? Error() : Error::withDescription(ErrorCocoaDomain, 4, "the program failed"));
  }

  QList<QUrl> opened;
  QList<QStringList> started; // each: the program, then its arguments
  bool opens = true;
};

// Installs a desktop for its lifetime.
class DesktopScope {
public:
  explicit DesktopScope(DesktopServices *desktop) { DesktopServices::setShared(desktop); }
  ~DesktopScope() { DesktopServices::setShared(nullptr); }
  DesktopScope(const DesktopScope &) = delete;
  DesktopScope &operator=(const DesktopScope &) = delete;
};

// Message, informative text and button titles of every alert shown so far, one list each.
inline QList<QStringList> alertTexts(const ScriptedPresenter &presenter) {
  QList<QStringList> texts;
  for (const AlertRequest &alert : presenter.shownAlerts()) {
    texts << (QStringList{alert.messageText, alert.informativeText} + alert.buttonTitles);
  }
  return texts;
}
