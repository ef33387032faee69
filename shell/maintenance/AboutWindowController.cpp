/*
 * Builds the About window from a form and fills its labels from the bundle's information
 * dictionary. loadWindow() creates the widgets and hands over the window, and windowDidLoad() then
 * writes texts and icon through the outlet getters, which give null before loading, so that order
 * has to stay. The static helpers compute the year range and version line from plain arguments,
 * without needing a window. Both buttons lead to the same methods that the constructor registers
 * as named actions.
 */
#include "shell/maintenance/AboutWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Format.h"
#include "platform/ui/Alert.h"
#include "platform/ui/AppWindow.h"
#include "shell/support/DesktopOpening.h"
#include "ui_About.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace {

constexpr int kFirstCopyrightYear = 2026;
constexpr int kIconSize = 96;

QString infoString(const QString &key) {
  return Bundle::mainBundle().objectForInfoDictionaryKey(key).toString();
}

// The icon named by the information dictionary, as the desktop entry installs it; else the
// application's own window icon.
QIcon applicationIcon() {
  // The sources are tried from the most specific to the most general: the bundled PNG, the bundled
  // SVG, the desktop theme, the application's window icon, and last a standard icon of the style.
  const QString name = infoString(QStringLiteral("CFBundleIconFile"));
  for (const auto &[type, folder] : {std::pair{QStringLiteral("png"), QStringLiteral("images")},
                                     std::pair{QStringLiteral("svg"), QStringLiteral("desktop")}}) {
    const QString path = Bundle::mainBundle().pathForResource(name, type, folder);
    if (!path.isEmpty()) {
      QIcon icon(path);
      // QIcon does not report an undecodable file when it is constructed, so a pixmap is requested
      // as the real test. A damaged PNG then falls through to the SVG instead of leaving the label
      // blank.
      if (!icon.pixmap(kIconSize).isNull()) {
        return icon;
      }
    }
  }
  QIcon themed = QIcon::fromTheme(name);
  if (!themed.isNull()) {
    return themed;
  }
  if (!QApplication::windowIcon().isNull()) {
    return QApplication::windowIcon();
  }
  return QApplication::style()->standardIcon(QStyle::SP_MediaPlay);
}

} // namespace

AboutWindowController::AboutWindowController(const QString &windowNibName, QObject *parent)
    : WindowController(windowNibName, parent) {
  currentYear = [] { return Format::date(QDateTime::currentDateTime(), QStringLiteral("yyyy")).toInt(); };
  registerAction(QStringLiteral("loadAcknowledgements:"), this, &AboutWindowController::loadAcknowledgements);
  registerAction(QStringLiteral("visitWebsite:"), this, &AboutWindowController::visitWebsite);
}

AboutWindowController::~AboutWindowController() = default;

QLabel *AboutWindowController::appIcon() const {
  // This getter and the ones below give null until the form exists and the window counts as
  // loaded, so callers outside windowDidLoad() must allow for null.
  return _form && isWindowLoaded() ? _form->appIcon : nullptr;
}
QLabel *AboutWindowController::appName() const {
  return _form && isWindowLoaded() ? _form->appName : nullptr;
}
QLabel *AboutWindowController::appVersion() const {
  return _form && isWindowLoaded() ? _form->appVersion : nullptr;
}
QLabel *AboutWindowController::copyright() const {
  return _form && isWindowLoaded() ? _form->copyright : nullptr;
}
QLabel *AboutWindowController::quickThanks() const {
  return _form && isWindowLoaded() ? _form->quickThanks : nullptr;
}
QPushButton *AboutWindowController::acknowledgementsButton() const {
  return _form && isWindowLoaded() ? _form->acknowledgementsButton : nullptr;
}
QPushButton *AboutWindowController::websiteButton() const {
  return _form && isWindowLoaded() ? _form->websiteButton : nullptr;
}

void AboutWindowController::loadWindow() {
  auto *window = new AppWindow;
  auto *content = new QWidget;
  // The form is kept as a member because the getters reach the widgets through it. The widgets
  // themselves are children of the content view, not owned by the form.
  _form = std::make_unique<Ui::About>();
  _form->setupUi(content);
  window->setContentView(content);
  window->resize(content->size());
  setWindow(window);
}

QString AboutWindowController::copyrightYearElementForYear(int year) {
  // A clock set before the first year must not give a backward range: 2020 and 2026 both give
  // "2026", while 2028 gives "2026–2028", joined by an en dash.
  if (year <= kFirstCopyrightYear) {
    return QString::number(kFirstCopyrightYear);
  }
  return QString::number(kFirstCopyrightYear) + QChar(0x2013) + QString::number(year);
}

QString AboutWindowController::copyrightYearElement() const {
  return copyrightYearElementForYear(currentYear());
}

QString AboutWindowController::versionLine(const QString &shortVersion, const QString &build) {
  // With build "45", "1.2b3" gives "Version 1.2b3 (build 45)", while "1.2" gives "Version 1.2" and
  // the build is dropped. The test is case-sensitive, so "1.2B3" counts as a release.
  if (shortVersion.contains(QLatin1Char('b'))) {
    return Format::string(QStringLiteral("%@ %@ (%@ %@)"),
                          {localizedString(QStringLiteral("Version")), shortVersion,
                           localizedString(QStringLiteral("build")), build});
  }
  return Format::string(QStringLiteral("%@ %@"), {localizedString(QStringLiteral("Version")), shortVersion});
}

QUrl AboutWindowController::webSiteURL() {
  return QUrl(infoString(ZembrixWebSiteURLKey));
}

void AboutWindowController::windowDidLoad() {
  AppWindow *window = this->window();
  const QString name = infoString(QStringLiteral("CFBundleName"));
  window->setWindowTitle(
      Format::string(QStringLiteral("%@ %@"), {localizedString(QStringLiteral("About")), name}));
  // The outlets are used without null checks from here on, which holds only because the window is
  // already loaded.
  appIcon()->setPixmap(applicationIcon().pixmap(kIconSize, kIconSize));
  appName()->setText(name);
  appVersion()->setText(versionLine(infoString(QStringLiteral("CFBundleShortVersionString")),
                                    infoString(QStringLiteral("CFBundleVersion"))));
  copyright()->setText(QStringLiteral("Copyright \u00a9 ") + copyrightYearElement() + QLatin1Char(' ') +
                       localizedString(QStringLiteral("Zembrix. All rights reserved.")));
  acknowledgementsButton()->setText(localizedString(QStringLiteral("Third-Party License Agreements")));
  websiteButton()->setText(localizedString(QStringLiteral("Zembrix Web Site")));
  QFile thanks(
      Bundle::mainBundle().pathForResource(QStringLiteral("QuickAcknowledgements"), QStringLiteral("txt")));
  // With the file missing, unreadable or blank, the label keeps the text it got from the form.
  if (!thanks.fileName().isEmpty() && thanks.open(QIODevice::ReadOnly)) {
    const QString text = QString::fromUtf8(thanks.readAll()).trimmed();
    if (!text.isEmpty()) {
      quickThanks()->setText(text);
    }
  }
  connect(acknowledgementsButton(), &QPushButton::clicked, this, [this] { loadAcknowledgements(); });
  connect(websiteButton(), &QPushButton::clicked, this, [this] { visitWebsite(); });
  // The size is settled after all texts are set and before centring, since the position depends on
  // the final frame. A 400 by 300 frame on an available area of 1920 by 1040 at the origin gets
  // its top left corner at (760, 370).
  window->adjustSize();
  if (QScreen *screen = window->screen()) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
}

Alert AboutWindowController::alertWithOK(const QString &message, const QString &informative) {
  Alert alert;
  alert.setMessageText(message);
  alert.setInformativeText(informative);
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  return alert;
}

void AboutWindowController::loadAcknowledgements(const ActionSender &) {
  const QString path =
      Bundle::mainBundle().pathForResource(QStringLiteral("License Agreements"), QStringLiteral("pdf"));
  // A folder of that name counts as missing too, since only a regular file can be handed to a
  // viewer.
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    alertWithOK(localizedString(QStringLiteral("The license agreements are missing.")),
                localizedString(
                    QStringLiteral("The document \u201cLicense Agreements.pdf\u201d is not installed with "
                                   "Zembrix. Please reinstall Zembrix.")))
        .runModal();
    return;
  }
  // The alert is built before the attempt, with the full path in its text, and is passed along for
  // the case that opening fails.
  DesktopOpening::openOrAlert(
      QUrl::fromLocalFile(path),
      alertWithOK(
          localizedString(QStringLiteral("The license agreements could not be opened.")),
          localizedString(QStringLiteral("No program for PDF documents could be started for \u201c%1\u201d."))
              .arg(path)));
}

void AboutWindowController::visitWebsite(const ActionSender &) {
  const QUrl url = webSiteURL();
  DesktopOpening::openOrAlert(url, DesktopOpening::unableToVisitAlert(url));
}
