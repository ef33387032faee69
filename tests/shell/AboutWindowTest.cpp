// The About window: its texts, the licence agreements it opens, the web-site failure alert.
#include "platform/foundation/Bundle.h"
#include "platform/ui/DesktopServices.h"
#include "platform/ui/ScriptedPresenter.h"
#include "shell/maintenance/AboutWindowController.h"
#include "tests/support/DesktopDoubles.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class AboutWindowTest : public ::testing::Test {
protected:
  OpeningDesktop browser;
  // Each scope is declared after the double it points to. Members are destroyed in reverse order,
  // so the scope ends first and its pointer never outlives the double.
  DesktopScope desktopScope{&browser};
  ScriptedPresenter presenter;
  PresenterScope scope{&presenter};
};

TEST(AboutTexts, VersionLineShowsTheBuildOnlyForALowerCaseB) {
  const struct {
    const char *shortVersion;
    const char *expected;
  } cases[] = {
      {"1.6b2", "Version 1.6b2 (build 120)"},
      {"1.5", "Version 1.5"},
      {"1.6B2", "Version 1.6B2"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(AboutWindowController::versionLine(c.shortVersion, "120"), c.expected) << c.shortVersion;
  }
}

TEST(AboutTexts, CopyrightYearsRunFromTheFirstYearToTheCurrentOne) {
  // A clock that runs behind the first year gives just 2026, not a range that runs backwards. The
  // dash of a real range is an en dash, hence fromUtf8.
  EXPECT_EQ(AboutWindowController::copyrightYearElementForYear(2025), "2026");
  EXPECT_EQ(AboutWindowController::copyrightYearElementForYear(2026), "2026");
  EXPECT_EQ(AboutWindowController::copyrightYearElementForYear(2031), QString::fromUtf8("2026–2031"));
}

TEST_F(AboutWindowTest, WindowIsFilledOnceFromTheApplicationsInformation) {
  AboutWindowController about;
  // Set before the first window() call, because that call fills the texts. A year given later no
  // longer shows, as the end of this test checks with 2040.
  about.currentYear = [] { return 2031; };
  ASSERT_TRUE(about.window());
  const QString name = Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleName").toString();
  EXPECT_EQ(about.window()->windowTitle(), "About " + name);
  EXPECT_EQ(about.appName()->text(), name);
  EXPECT_TRUE(about.appVersion()->text().startsWith("Version "));
  EXPECT_EQ(about.copyright()->text(),
            QString::fromUtf8("Copyright © 2026–2031 Zembrix. All rights reserved."));
  EXPECT_EQ(about.acknowledgementsButton()->text(), "Third-Party License Agreements");
  EXPECT_EQ(about.websiteButton()->text(), "Zembrix Web Site");
  EXPECT_TRUE(about.quickThanks()->text().contains("FFmpeg"));
  EXPECT_FALSE(about.appIcon()->pixmap().isNull());
  // Shown again: the same window with the texts of the first time.
  about.currentYear = [] { return 2040; };
  about.showWindow();
  EXPECT_TRUE(about.copyright()->text().contains("2031"));
}

TEST_F(AboutWindowTest, LicenceAgreementsOpenTheGeneratedPdf) {
  AboutWindowController about;
  ASSERT_TRUE(about.window());
  about.acknowledgementsButton()->click();
  // ASSERT, because first() on an empty list is not allowed.
  ASSERT_EQ(browser.opened.size(), 1);
  const QString path = browser.opened.first().toLocalFile();
  EXPECT_TRUE(path.endsWith("/License Agreements.pdf"));
  QFile pdf(path);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  // Reads the very file the desktop was asked to open, so the address is shown to lead to a real
  // PDF on disk and not just to a path with the right name.
  EXPECT_TRUE(pdf.read(5) == "%PDF-");
  EXPECT_GT(pdf.size(), 20000); // every licence text, not an empty page
  // The opening worked, so there is no alert yet; the single alert expected below can come only
  // from the second press.
  EXPECT_TRUE(presenter.shownAlerts().isEmpty());

  browser.opens = false; // no PDF viewer
  about.acknowledgementsButton()->click();
  ASSERT_EQ(presenter.shownAlerts().size(), 1);
  EXPECT_EQ(presenter.shownAlerts().first().messageText, "The license agreements could not be opened.");
}

TEST_F(AboutWindowTest, FailingBrowserShowsTheAlertOncePerPress) {
  AboutWindowController about;
  ASSERT_TRUE(about.window());
  // A refused opening is still recorded, so two presses leave two addresses in the list as well as
  // two alerts.
  browser.opens = false;
  about.websiteButton()->click();
  about.websiteButton()->click();
  ASSERT_EQ(browser.opened.size(), 2);
  EXPECT_EQ(browser.opened.first(), AboutWindowController::webSiteURL());
  EXPECT_FALSE(AboutWindowController::webSiteURL().isEmpty());
  const QList<AlertRequest> alerts = presenter.shownAlerts();
  ASSERT_EQ(alerts.size(), 2);
  EXPECT_EQ(alerts[0].messageText, "Unable to visit " + AboutWindowController::webSiteURL().toString());
  EXPECT_EQ(alerts[0].informativeText, "It was not possible to launch a web browser at this time.");
  EXPECT_EQ(alerts[0].buttonTitles, QStringList{"OK"});
  // The desktop accepts addresses again: the third press leaves the count at 2, so the alert
  // belongs to the failure and not to the press.
  browser.opens = true;
  about.websiteButton()->click();
  EXPECT_EQ(presenter.shownAlerts().size(), 2);
}

TEST_F(AboutWindowTest, EachLinkSaysWhenNoProgramOpensIt) {
  AboutWindowController about;
  ASSERT_TRUE(about.window());
  // The expected path comes from the bundle and not from the window, so the comparison with the
  // opened address is independent of the code under test.
  const QString pdf =
      Bundle::mainBundle().pathForResource(QStringLiteral("License Agreements"), QStringLiteral("pdf"));
  ASSERT_FALSE(pdf.isEmpty());
  browser.opens = false;
  const struct {
    const char *name;
    QPushButton *button;
    QUrl address;
    QString message;
    QString informative;
  } cases[] = {
      {"licence agreements", about.acknowledgementsButton(), QUrl::fromLocalFile(pdf),
       "The license agreements could not be opened.",
       QString::fromUtf8("No program for PDF documents could be started for \u201c%1\u201d.").arg(pdf)},
      {"web site", about.websiteButton(), AboutWindowController::webSiteURL(),
       "Unable to visit " + AboutWindowController::webSiteURL().toString(),
       "It was not possible to launch a web browser at this time."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Both recordings are emptied for each row. The one-element lists below then prove exactly one
    // opening and one alert per press, with nothing left from the row before.
    browser.opened.clear();
    presenter.clear();
    c.button->click();
    EXPECT_EQ(browser.opened, QList<QUrl>{c.address});
    EXPECT_EQ(alertTexts(presenter), (QList<QStringList>{{c.message, c.informative, "OK"}}));
  }
}

} // namespace
