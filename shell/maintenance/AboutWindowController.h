#pragma once

// The About window: name, icon and version of the application, the copyright line, the
// acknowledgements, and buttons for the licence agreements and the web site. Filled once, when the
// window first loads; the application delegate keeps one controller for the whole run.

#include "platform/ui/WindowController.h"

#include <QUrl>

#include <functional>
#include <memory>

class Alert;
class QLabel;
class QPushButton;

namespace Ui {
class About;
}

// The Info.plist key of the maker's web site.
inline const QString ZembrixWebSiteURLKey = QStringLiteral("ZembrixWebSiteURL");

class AboutWindowController : public WindowController {
  Q_OBJECT

public:
  explicit AboutWindowController(const QString &windowNibName = QStringLiteral("About"),
                                 QObject *parent = nullptr);
  ~AboutWindowController() override;

  // Outlets (valid once the window is loaded).
  QLabel *appIcon() const;
  QLabel *appName() const;
  QLabel *appVersion() const;
  QLabel *copyright() const;
  QLabel *quickThanks() const;
  QPushButton *acknowledgementsButton() const;
  QPushButton *websiteButton() const;

  // Opens "License Agreements.pdf" in the PDF viewer; an alert when it is missing or cannot be opened.
  void loadAcknowledgements(const ActionSender &sender = {});
  // Opens the web site in the browser; an alert when that fails.
  void visitWebsite(const ActionSender &sender = {});

  // The year range of the copyright line for the current year.
  QString copyrightYearElement() const;
  // "2026" up to 2026, "2026–Y" after it.
  static QString copyrightYearElementForYear(int year);
  // The version line: "Version V", or "Version V (build B)" for a pre-release (a lower-case "b" in V).
  static QString versionLine(const QString &shortVersion, const QString &build);
  static QUrl webSiteURL();

  // The current year (tests replace it).
  std::function<int()> currentYear;

protected:
  void loadWindow() override;
  void windowDidLoad() override;

private:
  static Alert alertWithOK(const QString &message, const QString &informative);

  std::unique_ptr<Ui::About> _form;
};
