// The drawing palette of the workspace: ids from pickers, menu items and the Touch Bar model, the saved
// ids, the notifications with their keys, the custom colour and its panel, and the enabling.
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"
#include "shell/AppDelegate.h"
#include "shell/support/UserDefaultsBRVAdditions.h"
#include "workspace/BRVDrawingPalette.h"
#include "workspace/BRVSegmentedControl.h"
#include "workspace/MovieAreaTouchBar.h"
#include "workspace/MovieAreaViewController.h"

#include <QColorDialog>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Every palette notification posted while it lives, in order.
class PostedPalette {
public:
  // A null sender takes the notifications from any poster. The handlers capture this object's
  // address, so it must stay where it was built.
  PostedPalette() {
    for (const QString &name :
         {DrawingToolChangedNotification, LineThicknessChangedNotification, LineColorChangedNotification}) {
      _observers.push_back(NotificationCenter::defaultCenter()->addScopedObserver(
          nullptr, name, nullptr, [this](const Notification &n) {
            posted.append({n.name(), n.userInfo()});
          }));
    }
  }
  QList<std::pair<QString, QVariantMap>> posted;

private:
  // Declared after the list, so the observers are destroyed first and no handler outlives the list
  // it appends to.
  std::vector<ScopedObserver> _observers;
};

// The cast decides the type stored in the variant: a QObject pointer, not a MenuItem pointer. Only
// the address is held, so the item must outlive the variant.
QVariant menuSender(MenuItem &item) {
  return QVariant::fromValue(static_cast<QObject *>(&item));
}

qint64 saved(const QString &key) {
  return UserDefaults::standardUserDefaults()->integerForKey(key);
}

class DrawingPaletteTest : public ::testing::Test {
protected:
  // The saved colour and the shared panel both outlive the controller, so they are put back here.
  // The saved ids of tool, thickness and colour stay behind; a test reads one only after setting
  // it.
  void TearDown() override {
    UserDefaults::standardUserDefaults()->removeObjectForKey(ColorWellColorUserDefault);
    MovieAreaViewController::sharedColorPanel()->hide();
  }
  MovieAreaViewController controller;
  // Built after the controller, so whatever the controller posts during its construction is not
  // recorded. The first test relies on this when it expects exactly one entry.
  PostedPalette palette;
};

TEST_F(DrawingPaletteTest, MenuItemsPickersAndIdsChooseTheTool) {
  MenuItem oval("Oval", "setDrawingTool:");
  // The tag 9105 stands for id 5. Pickers count segments from 0 and ids from 1, so id 5 selects
  // segment 4, in the window and on the Touch Bar alike.
  oval.setTag(9105);
  controller.setDrawingTool(menuSender(oval));
  EXPECT_EQ(controller.toolControl()->selectedSegment(), 4);
  EXPECT_EQ(saved(SelectedToolboxToolUserDefault), 5);
  EXPECT_EQ(controller.movieAreaTouchBar()->toolControl().selectedSegment, 4);
  ASSERT_EQ(palette.posted.size(), 1);
  EXPECT_EQ(palette.posted[0].first, DrawingToolChangedNotification);
  EXPECT_EQ(palette.posted[0].second, (QVariantMap{{ToolIdentifier, "DrawingToolTypeOval"}}));

  // Out of range: the line tool is posted, the id saved as given, the pickers keep their selection.
  for (qint64 id : {0, 8}) {
    controller.setDrawingToolFromId(id);
    EXPECT_EQ(palette.posted.back().second.value(ToolIdentifier), "DrawingToolTypeLine");
    EXPECT_EQ(saved(SelectedToolboxToolUserDefault), id);
    EXPECT_EQ(controller.toolControl()->selectedSegment(), 4);
  }
  // The bar differs from the window's picker: 0 leaves its selection alone, while 8 clears it to
  // -1. The check holds because 8 is the last id of the loop.
  EXPECT_EQ(controller.movieAreaTouchBar()->toolControl().selectedSegment, -1); // 8 is beyond the bar

  MenuItem unknown("Mystery", "setDrawingTool:");
  // A tag that belongs to no tool falls back to the hand, unlike an id out of range, which falls
  // back to the line.
  unknown.setTag(4242);
  controller.setDrawingTool(menuSender(unknown));
  EXPECT_EQ(palette.posted.back().second.value(ToolIdentifier), "DrawingToolTypeHand");
}

TEST_F(DrawingPaletteTest, ThicknessPostsItsWidthAndNameFromTheSettings) {
  MenuItem thick("Thick", "setLineThickness:");
  // Tag 9203 gives id 3, hence segment 2.
  thick.setTag(9203);
  controller.setLineThickness(menuSender(thick));
  EXPECT_EQ(controller.thicknessControl()->selectedSegment(), 2);
  EXPECT_EQ(saved(SelectedLineWidthUserDefault), 3);
  const QVariantMap info = palette.posted.back().second;
  // The width is compared with the palette's own answer for id 3, so the test does not fix a
  // number. This check comes first because two widths of 0 would also be equal.
  EXPECT_GT(info.value(LineThickness).toFloat(), 0);
  EXPECT_FLOAT_EQ(info.value(LineThickness).toFloat(), BRVDrawingPalette::lineWidthForThicknessId(3));
  EXPECT_EQ(info.value(LineThicknessName), "DrawingToolLineThicknessThick");

  controller.setLineThicknessFromId(4);
  // Comparing the whole map also proves that an id without a thickness posts no name key. The id
  // is saved all the same, and the picker loses its selection.
  EXPECT_EQ(palette.posted.back().second, (QVariantMap{{LineThickness, 0.0F}}));
  EXPECT_EQ(controller.thicknessControl()->selectedSegment(), -1);
  EXPECT_EQ(saved(SelectedLineWidthUserDefault), 4);
}

TEST_F(DrawingPaletteTest, ColourMenuItemsAndTheCustomSwatch) {
  MenuItem blue("Blue", "setLineColor:");
  // Tag 9306 gives id 6 and segment 5. The coloured swatches and the custom one are two controls
  // that act as a single choice, so selecting in one sets the other to -1.
  blue.setTag(9306);
  controller.setLineColor(menuSender(blue));
  EXPECT_EQ(controller.colorControl()->selectedSegment(), 5);
  EXPECT_EQ(controller.customColorControl()->selectedSegment(), -1);
  EXPECT_EQ(palette.posted.back().second,
            (QVariantMap{{LineColorID, 6}, {LineColorName, "DrawingToolLineColorBlue"}}));

  MenuItem unknown("Mystery", "setLineColor:");
  // For colours the fallback of an unknown tag is custom, id 0, which is also what gets saved.
  unknown.setTag(12);
  controller.setLineColor(menuSender(unknown));
  EXPECT_EQ(controller.customColorControl()->selectedSegment(), 0);
  EXPECT_EQ(controller.colorControl()->selectedSegment(), -1);
  EXPECT_EQ(palette.posted.back().second,
            (QVariantMap{{LineColorID, 0}, {LineColorName, "DrawingToolLineColorCustom"}}));
  EXPECT_EQ(saved(SelectedLineColorUserDefault), 0);

  // Ids 1 to 8 have a swatch. 9 is posted as given but without a name, and no swatch stays
  // selected.
  controller.setLineColorFromId(9);
  EXPECT_EQ(palette.posted.back().second, (QVariantMap{{LineColorID, 9}}));
  EXPECT_EQ(controller.colorControl()->selectedSegment(), -1);
}

TEST_F(DrawingPaletteTest, OneClickOnTheCustomSwatchSelectsItAndADoubleClickOpensThePanel) {
  // A new controller has its toolbox disabled until a movie loads, and a disabled button would
  // ignore the clicks.
  controller.enableToolboxItems(true);
  // Saved before the panel opens, so that the colour it starts with can be recognised.
  UserDefaultsBRVAdditions::setColor(UserDefaults::standardUserDefaults(), QColor(10, 200, 30),
                                     ColorWellColorUserDefault);
  QToolButton *custom = controller.customColorControl()->buttonForSegment(0);
  QTest::mouseClick(custom, Qt::LeftButton);
  EXPECT_EQ(controller.customColorControl()->selectedSegment(), 0);
  EXPECT_EQ(palette.posted.back().second.value(LineColorID), 0);
  EXPECT_FALSE(MovieAreaViewController::sharedColorPanel()->isVisible());

  QTest::mouseDClick(custom, Qt::LeftButton);
  QColorDialog *panel = MovieAreaViewController::sharedColorPanel();
  EXPECT_TRUE(panel->isVisible());
  // rgb() leaves the alpha out of the comparison.
  EXPECT_EQ(panel->currentColor().rgb(), QColor(10, 200, 30).rgb());
  EXPECT_TRUE(panel->testOption(QColorDialog::ShowAlphaChannel));
  EXPECT_FALSE(panel->isModal());
}

TEST_F(DrawingPaletteTest, NewCustomColourRepaintsItsSwatchAndPostsOnlyWhileItIsChosen) {
  // Any id but 0 will do here: a colour other than custom must be chosen, so that the change below
  // is stored and painted but not posted.
  controller.setLineColorFromId(3);
  const qsizetype before = palette.posted.size();
  controller.changeColor(QColor(0, 0, 255));
  EXPECT_EQ(palette.posted.size(), before);
  const QImage swatch = controller.customColorControl()->imageForSegment(0);
  EXPECT_EQ(swatch.size(), QSize(22, 22));
  // The centre of the 22 by 22 swatch, clear of its border and rounded corners.
  EXPECT_EQ(swatch.pixelColor(11, 11), QColor(0, 0, 255));
  EXPECT_EQ(
      UserDefaultsBRVAdditions::colorForKey(UserDefaults::standardUserDefaults(), ColorWellColorUserDefault),
      QColor(0, 0, 255));
  // The Touch Bar's custom segment follows, its face only while custom is chosen.
  EXPECT_EQ(controller.movieAreaTouchBar()->customColorControl().images[0].pixelColor(11, 11),
            QColor(0, 0, 255));
  // The collapsed popover shows the chosen colour, here still id 3, so the new custom colour must
  // not appear on it yet.
  EXPECT_NE(controller.movieAreaTouchBar()->colorPopoverCollapsedImage().pixelColor(11, 11),
            QColor(0, 0, 255));

  // With custom chosen, the same kind of change now has to post as well. It comes through the
  // panel this time instead of a direct call to changeColor.
  controller.setLineColorFromId(0);
  // The panel reports live while the user picks.
  MovieAreaViewController::sharedColorPanel()->setCurrentColor(QColor(255, 0, 255, 128));
  EXPECT_EQ(palette.posted.back().second, (QVariantMap{{LineColorID, 0}}));
  // Compared as rgba so that the alpha of 128 counts too. Channels of 0 and 255 come through
  // premultiplication without rounding, which allows an exact match.
  EXPECT_EQ(controller.movieAreaTouchBar()->colorPopoverCollapsedImage().pixelColor(11, 11).rgba(),
            QColor(255, 0, 255, 128).rgba());
}

TEST_F(DrawingPaletteTest, SwatchesAreTheSettingsColoursRoundedWithAGreyBorder) {
  // White makes both effects measurable: the corner shows as lost alpha, and the border as a red
  // value below 250 at the middle of the top edge. With both flags off, the corner pixel is plain
  // white.
  const QImage white = controller.colorButtonImageOfSize(QSizeF(22, 22), 1, true, true);
  EXPECT_EQ(white.pixelColor(11, 11), QColor(255, 255, 255));
  EXPECT_LT(qAlpha(white.pixel(0, 0)), 128); // the rounded corner
  EXPECT_LT(qRed(white.pixel(11, 0)), 250);  // the border
  const QImage plain = controller.colorButtonImageOfSize(QSizeF(22, 22), 1, false, false);
  EXPECT_EQ(plain.pixelColor(0, 0), QColor(255, 255, 255));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(controller.colorControl()->imageForSegment(i).size(), QSize(22, 22));
  }
}

TEST_F(DrawingPaletteTest, TouchBarHandsItsChoicesToTheWorkspaceAndShowsWhatIsSelected) {
  MovieAreaTouchBar *bar = controller.movieAreaTouchBar();
  // Disabled, in the window and on the bar, until a movie has loaded into a pane.
  EXPECT_FALSE(bar->enabled());
  EXPECT_FALSE(controller.toolControl()->isEnabled());
  // Touched while the bar is disabled: the choice must not reach the workspace, so nothing is
  // posted.
  bar->newToolChosenWithSender(2);
  EXPECT_TRUE(palette.posted.isEmpty());
  NotificationCenter::defaultCenter()->post(QStringLiteral("MovieDidLoadIntoPlayerNotification"));
  EXPECT_TRUE(bar->enabled());
  EXPECT_TRUE(bar->colorControl().enabled);
  EXPECT_TRUE(controller.customColorControl()->isEnabled());

  // The bar hands over a segment, not an id: 2 is the third tool, and both pickers show segment 2
  // afterwards.
  bar->newToolChosenWithSender(2);
  EXPECT_EQ(palette.posted.back().second.value(ToolIdentifier), "DrawingToolTypeLineArrow");
  EXPECT_EQ(controller.toolControl()->selectedSegment(), 2);
  EXPECT_EQ(bar->toolControl().selectedSegment, 2);

  bar->customColorChosenWithSender();
  EXPECT_EQ(palette.posted.back().second.value(LineColorID), 0);
  EXPECT_EQ(bar->colorControl().selectedSegment, -1);
  EXPECT_EQ(bar->customColorControl().selectedSegment, 0);
  EXPECT_EQ(bar->colorPopoverCollapsedImage().pixelColor(11, 11), BRVDrawingPalette::customColor());

  // Segment 7 is the last of the eight colours. Choosing it takes the selection away from the
  // custom segment, the reverse of the step before.
  bar->newColorChosenWithSender(7);
  EXPECT_EQ(palette.posted.back().second.value(LineColorName), "DrawingToolLineColorBlack");
  EXPECT_EQ(bar->customColorControl().selectedSegment, -1);

  // Ids of 0 or below leave the bar's tool and thickness as they are.
  bar->noteCurrentToolIdIs(0);
  bar->noteCurrentThicknessIdIs(-3);
  EXPECT_EQ(bar->toolControl().selectedSegment, 2);

  // A workspace that is gone turns the touches into nothing.
  auto gone = std::make_unique<MovieAreaViewController>();
  // The bar is built while its workspace still exists and is left behind when that is destroyed.
  // It is then enabled, so that only the missing workspace can stop the touch.
  MovieAreaTouchBar orphan(gone.get());
  gone.reset();
  orphan.setEnabled(true);
  const qsizetype count = palette.posted.size();
  orphan.newThicknessChosenWithSender(1);
  EXPECT_EQ(palette.posted.size(), count);
}

} // namespace
