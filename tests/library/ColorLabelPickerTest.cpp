// The colour-label picker: swatches, hover, the blink and the action it sends, and the library's
// label action on the context menu's rows.
#include "support/LibraryFixture.h"

#include "library/LabelGradients.h"
#include "library/QDXColorLabelMenuItemView.h"
#include "platform/ui/Application.h"
#include "tests/support/QuietApplication.h"

#include <QMenu>
#include <QTest>

namespace {

using library_test::LibraryFixture;

struct FixedLabel : QDXColorLabelMenuItemViewDelegate {
  // With -1 no swatch is the current one. The picker asks its delegate for this value, so a test
  // moves the ring by changing the field and drawing again.
  qint64 label = -1;
  qint64 currentlySelectedLabel(QDXColorLabelMenuItemView *) override { return label; }
};

class ColorLabelPicker : public ::testing::Test {
protected:
  void SetUp() override {
    item.setTarget(&receiver);
    receiver.registerAction("setLabel:", [this](const ActionSender &sender) {
      auto *view = senderAs<QDXColorLabelMenuItemView>(sender);
      // The label is read while the action runs, because the picker resets it to kNotFound
      // afterwards. A sender that is not a picker is logged as -2, which no test expects.
      sent << (view ? view->selectedLabel() : -2);
    });
    picker.setMenuItem(&item);
    picker.setDelegate(&delegate);
    picker.setEnabled(true);
    picker.show();
  }
  QPoint centre(int swatch) {
    return QDXColorLabelMenuItemView::widgetRectForColorViewAtIndex(swatch, picker.height())
        .center()
        .toPoint();
  }
  void click(int swatch, Qt::MouseButton button = Qt::LeftButton) {
    // The pointer moves first, so the swatch is hovered before it is clicked. Tests that need a
    // click without hovering call QTest::mouseClick themselves.
    QTest::mouseMove(&picker, centre(swatch));
    QTest::mouseClick(&picker, button, {}, centre(swatch));
  }

  // Declared first, so the application exists before the picker widget is built and is destroyed
  // after it.
  Application application{quietApplicationOptions()};
  Responder receiver;
  MenuItem item{"Label", "setLabel:"};
  FixedLabel delegate;
  QDXColorLabelMenuItemView picker;
  QList<qint64> sent;
};

TEST_F(ColorLabelPicker, SwatchGeometryNamesAndGradients) {
  // Swatch 0 ends at 36 and swatch 1 starts at 44, a gap of 8; from there on each swatch starts 19
  // after the last, which leaves gaps of 3.
  const qreal xs[] = {20, 44, 63, 82, 101, 120, 139, 158};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(QDXColorLabelMenuItemView::rectForColorViewAtIndex(i), QRectF(xs[i], 10, 16, 16));
    // The widget rectangle is the view rectangle with the vertical axis turned over: in a height
    // of 50, a swatch of height 16 standing 10 from the bottom has its top at 50 - 10 - 16 = 24.
    EXPECT_EQ(QDXColorLabelMenuItemView::widgetRectForColorViewAtIndex(i, 50), QRectF(xs[i], 24, 16, 16));
    EXPECT_EQ(LabelGradients::swatchGradient(i).size(), i == 0 ? 0 : 3);
  }
  EXPECT_TRUE(QDXColorLabelMenuItemView::rectForColorViewAtIndex(8).isEmpty());
  EXPECT_EQ(QDXColorLabelMenuItemView::colorNameForIndex(5), "Blue");
  EXPECT_EQ(QDXColorLabelMenuItemView::colorNameForIndex(-1), "");
  // Both points lie within the row's height, 24 to 40, so only x decides: 40 falls between
  // swatches 0 and 1, while 66 is inside swatch 2, which starts at 63.
  EXPECT_EQ(picker.swatchAtPoint(QPointF(40, 32)), -1); // the gap between None and Red
  EXPECT_EQ(picker.swatchAtPoint(QPointF(66, 30)), 2);
}

TEST_F(ColorLabelPicker, ClickingBlueBlinksThenSendsFiveAndResets) {
  click(5);
  // No timer has fired yet, so the blink has begun and the action is still to come. The action is
  // sent only when the blink is over, which is why the tests wait for sent to fill.
  EXPECT_EQ(picker.blink(), 1);
  EXPECT_TRUE(sent.isEmpty());
  // A second click during the blink is ignored.
  click(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent.isEmpty(); }));
  EXPECT_EQ(sent, QList<qint64>{5});
  EXPECT_EQ(picker.selectedLabel(), QDXColorLabelMenuItemView::kNotFound);
  EXPECT_EQ(picker.blink(), 0);
}

TEST_F(ColorLabelPicker, ARightClickActsLikeALeftOneAndAGapDoesNothing) {
  QTest::mouseClick(&picker, Qt::LeftButton, {}, QPoint(40, 32));
  EXPECT_EQ(picker.blink(), 0);
  click(7, Qt::RightButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sent.isEmpty(); }));
  EXPECT_EQ(sent, QList<qint64>{7});
}

TEST_F(ColorLabelPicker, TheLabelIsTheSwatchUnderTheClickWithoutAnEnterSinceTheLastAction) {
  click(3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() == 1; }));
  // The pointer never moved: no enter event, yet the click's swatch is the label sent.
  QTest::mouseClick(&picker, Qt::LeftButton, {}, centre(3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent.size() == 2; }));
  EXPECT_EQ(sent, (QList<qint64>{3, 3}));
}

TEST_F(ColorLabelPicker, ADisabledPickerIgnoresHoverAndClicks) {
  picker.setEnabled(false);
  // This both hovers and clicks swatch 4, so the checks below cover the two at once.
  click(4);
  EXPECT_EQ(picker.blink(), 0);
  EXPECT_FALSE(picker.isTrackEntered());
  QTest::qWait(1); // let any stray timer fire
  EXPECT_TRUE(sent.isEmpty());
  picker.setEnabled(true);
  // The pointer was left over swatch 4 by the click above. Going to swatch 0 first makes the next
  // move a real one, with events that the enabled picker can follow.
  QTest::mouseMove(&picker, centre(0));
  QTest::mouseMove(&picker, centre(4));
  EXPECT_TRUE(picker.isTrackEntered());
  EXPECT_EQ(picker.selectedLabel(), 4);
}

TEST_F(ColorLabelPicker, TheCurrentLabelGetsARingButLabelNoneNever) {
  // Drawn into images: the ring of the current label shows, label 0 draws none.
  auto render = [&](qint64 current) {
    delegate.label = current;
    QImage image(picker.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    picker.render(&image);
    return image;
  };
  // The pixel just left of a swatch lies outside its fill but on its ring: x is 19 for swatch 0
  // and 119 for swatch 5. Comparing it with a drawing for -1, where no label is current, shows
  // whether a ring was drawn without naming its colour.
  const QRect noneRing =
      QDXColorLabelMenuItemView::widgetRectForColorViewAtIndex(0, 50).toRect().adjusted(-1, 0, 0, 0);
  const QPoint ringPixel(noneRing.left(), noneRing.center().y());
  EXPECT_EQ(render(0).pixelColor(ringPixel), render(-1).pixelColor(ringPixel));
  const QPoint blueRing(QDXColorLabelMenuItemView::widgetRectForColorViewAtIndex(5, 50).toRect().left() - 1,
                        noneRing.center().y());
  EXPECT_NE(render(5).pixelColor(blueRing), render(-1).pixelColor(blueRing));
}

class LibraryLabels : public LibraryFixture {
protected:
  Application application{quietApplicationOptions()};
};

TEST_F(LibraryLabels, TheActionLabelsTheSelectedAndClickedVideosAndRefusesLabelsOutOfRange) {
  makeController();
  BRVCDLesson *lesson = addLesson(addStudent("Ann", "Lee"), "2026-03-01");
  BRVCDVideo *a = addVideo(lesson, "a");
  BRVCDVideo *b = addVideo(lesson, "b");
  save();
  // The refresh gives the new records their rows; the selections below look those rows up by item.
  controller->refreshLibrary();
  list()->selectRowIndexes({list()->rowForItem(a)}, false);

  QDXColorLabelMenuItemView *picker = controller->labelPicker();
  // The picker has sent nothing yet: its label is the not-found value, which is never stored.
  controller->setLabelColorViaContextMenu(QVariant::fromValue<QObject *>(picker));
  EXPECT_EQ(a->metadataLabelColor(), 0);

  // Validating the menu item has a side effect: it also enables or disables the picker. Adding the
  // lesson to the selection makes the item invalid and switches the picker off, so it has to be
  // validated again with videos alone before the click below can work.
  EXPECT_TRUE(controller->validateUserInterfaceItem(controller->labelItemMenuItem()));
  EXPECT_TRUE(picker->isEnabled());
  list()->selectRowIndexes({list()->rowForItem(a), list()->rowForItem(lesson)}, false);
  EXPECT_FALSE(controller->validateUserInterfaceItem(controller->labelItemMenuItem()));
  EXPECT_FALSE(picker->isEnabled());
  list()->selectRowIndexes({list()->rowForItem(a), list()->rowForItem(b)}, false);
  EXPECT_TRUE(controller->validateUserInterfaceItem(controller->labelItemMenuItem()));

  picker->show();
  const QPoint green =
      QDXColorLabelMenuItemView::widgetRectForColorViewAtIndex(4, picker->height()).center().toPoint();
  QTest::mouseClick(picker, Qt::LeftButton, {}, green);
  // The label arrives only after the blink, hence the wait. Both selected videos are labelled by
  // the one action, so b needs no wait of its own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return a->metadataLabelColor() == 4; }));
  EXPECT_EQ(b->metadataLabelColor(), 4);
  // The action saves what it changed, so nothing is left pending in the context.
  EXPECT_FALSE(context()->hasChanges());
  EXPECT_EQ(list()->backgroundGradientForItem(a), LabelGradients::rowGradient(4));
}

TEST_F(LibraryLabels, TheContextMenuShowsThePickerInPlaceOfTheLabelItemsTitle) {
  makeController();
  QMenu *menu = controller->shortcutMenu()->qmenu();
  QDXColorLabelMenuItemView *picker = controller->labelPicker();
  // popup() returns at once, where exec() would block until the menu closed and the checks could
  // not run.
  menu->popup(QPoint(0, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
  EXPECT_EQ(picker->parentWidget(), menu);
  EXPECT_TRUE(QTest::qWaitFor([&] { return picker->isVisible(); }));
  EXPECT_EQ(menu->actions().last(), controller->labelItemMenuItem()->qaction());
  // The row has to be at least as tall as the picker that stands in it, or the picker would reach
  // beyond its own item.
  EXPECT_GE(menu->actionGeometry(menu->actions().last()).height(), picker->height());
  menu->hide();
}

} // namespace
