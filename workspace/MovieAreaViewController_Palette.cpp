// The drawing palette of the workspace: the tool, thickness and colour pickers above the panes, the
// Tools menu's actions, the colour panel for the user's own colour, and the palette notifications that
// the movie views, the menu and the Touch Bar model follow.
#include "workspace/MovieAreaViewController.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItem.h"
#include "shell/AppDelegate.h"
#include "shell/support/UserDefaultsBRVAdditions.h"
#include "workspace/BRVDrawingPalette.h"
#include "workspace/BRVMovieView.h"
#include "workspace/BRVSegmentedControl.h"
#include "workspace/MovieAreaTouchBar.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>

namespace {

// The pickers are this tall; their swatches are 8 points smaller.
constexpr int kPickerHeight = 30;
constexpr int kGlyphSize = 18;

const QString kMovieDidLoadIntoPlayerNotification = QStringLiteral("MovieDidLoadIntoPlayerNotification");

// The layout makes the placeholder the control's parent, so the placeholder deletes it. Use each
// placeholder once: a widget that already has a layout does not take a second one.
BRVSegmentedControl *placeControl(QWidget *placeholder, int segments) {
  auto *control = new BRVSegmentedControl(segments, placeholder);
  auto *layout = new QHBoxLayout(placeholder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(control);
  control->setFixedHeight(kPickerHeight);
  return control;
}

// The glyphs are drawn in the buttons' text colour.
QColor glyphColor() {
  // The Active group is named so that the colour does not depend on which window is in front when
  // the glyphs are drawn.
  return QGuiApplication::palette().color(QPalette::Active, QPalette::ButtonText);
}

// The tool pictures of the pickers, y down as images are.
QImage toolGlyph(int toolId) {
  QImage image(kGlyphSize, kGlyphSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it has to be cleared before anything is painted over
  // it.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(glyphColor(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const double s = kGlyphSize;
  QPainterPath path;
  // Ids count from 1 while segments count from 0, so setUpPalette passes the segment plus one. The
  // default case draws the scribble, for 7 and for any id without a case of its own.
  switch (toolId) {
  case 1: // hand: a palm and four fingers
    path.addRoundedRect(QRectF(4, 8, 10, 8), 3, 3);
    for (int i = 0; i < 4; ++i) {
      // The fingers stand at x 5, 7.7, 10.4 and 13.1; the outer two end at y 4, the inner two
      // reach up to 2.5.
      path.moveTo(5 + i * 2.7, 8);
      path.lineTo(5 + i * 2.7, 2.5 + (i == 0 || i == 3 ? 1.5 : 0));
    }
    break;
  case 2:
    path.moveTo(3, s - 3);
    path.lineTo(s - 3, 3);
    break;
  case 3:
    path.moveTo(3, s - 3);
    path.lineTo(s - 3, 3);
    path.moveTo(s - 9, 3);
    path.lineTo(s - 3, 3);
    path.lineTo(s - 3, 9);
    break;
  case 4:
    path.addRect(QRectF(3, 4, s - 6, s - 8));
    break;
  case 5:
    path.addEllipse(QRectF(2.5, 4, s - 5, s - 8));
    break;
  case 6:
    path.moveTo(s - 3, 3);
    path.lineTo(3, s - 3);
    path.lineTo(s - 2, s - 3);
    break;
  default:
    path.moveTo(2, s - 6);
    path.cubicTo(5, 2, 8, 2, 9, 9);
    path.cubicTo(10, 16, 14, 14, s - 2, 4);
    break;
  }
  painter.drawPath(path);
  return image;
}

QImage thicknessGlyph(int thicknessId) {
  QImage image(kGlyphSize + 8, kGlyphSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The clamp concerns the picture only, so that a stroke stays visible and fits the 18-pixel
  // height; setLineThicknessFromId posts the unclamped width.
  const double width = std::clamp(BRVDrawingPalette::lineWidthForThicknessId(thicknessId), 1.0, 10.0);
  painter.setPen(QPen(glyphColor(), width, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(4, kGlyphSize / 2.0), QPointF(image.width() - 4, kGlyphSize / 2.0));
  return image;
}

void post(const QString &name, const QVariantMap &userInfo) {
  NotificationCenter::defaultCenter()->post(name, nullptr, userInfo);
}

void saveId(qint64 id, const QString &key) {
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  defaults->setInteger(id, key);
  defaults->synchronize();
}

} // namespace

// One panel serves the whole application and is built on first use. The QPointer becomes null if
// the panel is deleted, so a later call builds a new one.
QColorDialog *MovieAreaViewController::sharedColorPanel() {
  static QPointer<QColorDialog> panel;
  if (!panel) {
    panel = new QColorDialog;
    panel->setWindowTitle(QCoreApplication::translate("MovieAreaViewController", "Colors"));
    // There are no buttons to confirm with: a colour picked takes effect at once through
    // currentColorChanged, which setUpPalette connects to changeColor.
    panel->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons |
                      QColorDialog::DontUseNativeDialog);
    panel->setModal(false);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel, &QObject::deleteLater);
  }
  return panel;
}

void MovieAreaViewController::setUpPalette() {
  // The custom colour's registered default (the movie views read it too).
  BRVMovieView::initialize();
  // The Touch Bar model must exist before enableToolboxItems, changeColor or one of the methods
  // taking an id runs, because they use it without a null check, whereas they do check the
  // pickers.
  _movieAreaTouchBar = std::make_unique<MovieAreaTouchBar>(this);
  _toolControl = placeControl(toolPicker(), BRVDrawingPalette::kToolCount);
  _thicknessControl = placeControl(thicknessPicker(), BRVDrawingPalette::kThicknessCount);
  _colorControl = placeControl(colorPicker(), BRVDrawingPalette::kPaletteColorCount);
  _customColorControl = placeControl(customColorPicker(), 1);
  // The tips run in id order and are indexed by segment, so a new tool needs an entry here and a
  // case in toolGlyph.
  const QStringList toolTips = {tr("Hand"), tr("Line"),  tr("Arrow"),   tr("Rectangle"),
                                tr("Oval"), tr("Angle"), tr("Scribble")};
  for (int i = 0; i < BRVDrawingPalette::kToolCount; ++i) {
    _toolControl->setImage(toolGlyph(i + 1), i);
    _toolControl->setToolTip(toolTips[i], i);
  }
  const QStringList thicknessTips = {tr("Thin"), tr("Medium"), tr("Thick")};
  for (int i = 0; i < BRVDrawingPalette::kThicknessCount; ++i) {
    _thicknessControl->setImage(thicknessGlyph(i + 1), i);
    _thicknessControl->setToolTip(thicknessTips[i], i);
  }
  _customColorControl->setToolTip(tr("Your own colour (double-click to choose it)"), 0);
  paintPaletteSwatches();

  // Taking a QObject pointer makes the variant hold that type and not the control's own, so a
  // picker click enters the same action methods as a menu item.
  const auto asSender = [](QObject *control) { return QVariant::fromValue(control); };
  // The segment argument is ignored and setDrawingTool reads selectedSegment, so the control has
  // to update its selection before it emits the signal.
  connect(_toolControl, &BRVSegmentedControl::segmentClicked, this,
          [this, asSender](int, int) { setDrawingTool(asSender(_toolControl)); });
  connect(_thicknessControl, &BRVSegmentedControl::segmentClicked, this,
          [this, asSender](int, int) { setLineThickness(asSender(_thicknessControl)); });
  connect(_colorControl, &BRVSegmentedControl::segmentClicked, this,
          [this, asSender](int, int) { setLineColor(asSender(_colorControl)); });
  // The click count travels with the click: a double-click on the custom swatch opens the panel.
  connect(_customColorControl, &BRVSegmentedControl::segmentClicked, this,
          [this](int, int clickCount) { setLineColorFromId(0, clickCount); });

  registerAction(QStringLiteral("setDrawingTool:"), this, &MovieAreaViewController::setDrawingTool);
  registerAction(QStringLiteral("setLineThickness:"), this, &MovieAreaViewController::setLineThickness);
  registerAction(QStringLiteral("setLineColor:"), this, &MovieAreaViewController::setLineColor);

  connect(sharedColorPanel(), &QColorDialog::currentColorChanged, this,
          [this](const QColor &color) { changeColor(color); });
  // Disabled until a movie has loaded into a pane; nothing disables it again.
  enableToolboxItems(false);
  _paletteObservers.push_back(NotificationCenter::defaultCenter()->addScopedObserver(
      this, kMovieDidLoadIntoPlayerNotification, nullptr,
      [this](const Notification &) { enableToolboxItems(true); }));
}

void MovieAreaViewController::paintPaletteSwatches() {
  const double side = kPickerHeight - 8;
  const QSizeF size(side, side);
  // Segment i shows colour id i + 1; id 0 is kept for the user's own colour, which sits in a
  // picker of its own.
  for (int i = 0; i < BRVDrawingPalette::kPaletteColorCount; ++i) {
    _colorControl->setImage(colorButtonImageOfSize(size, i + 1, true, true), i);
  }
  _customColorControl->setImage(colorButtonImageOfSize(size, 0, true, true), 0);
}

QImage MovieAreaViewController::colorButtonImageOfSize(const QSizeF &size, qint64 colorId, bool rounded,
                                                       bool drawBorder) const {
  // Sizes are rounded up and are at least one pixel, because QPainter cannot paint on an empty
  // image: 21.3 becomes 22 and 0 becomes 1.
  const QSize pixels(std::max(1, static_cast<int>(std::ceil(size.width()))),
                     std::max(1, static_cast<int>(std::ceil(size.height()))));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const QColor color =
      colorId == 0 ? BRVDrawingPalette::customColor() : BRVDrawingPalette::buttonColorForColorId(colorId);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  const QRectF rect(QPointF(0, 0), size);
  if (rounded) {
    path.addRoundedRect(rect, 3, 3);
  } else {
    path.addRect(rect);
  }
  // An invalid colour would be painted as black, so it is left unfilled and only the border shows,
  // if one was asked for.
  if (color.isValid()) {
    painter.fillPath(path, color);
  }
  if (drawBorder) {
    // A 0.5-point line inside the outline: a 1-point stroke clipped to the path.
    painter.setClipPath(path);
    painter.strokePath(path, QPen(QColor(Qt::gray), 1.0));
  }
  return image;
}

// A picker's segment is turned into an id by adding one, a menu item's tag by toolIdForTag; any
// other sender does nothing.
void MovieAreaViewController::setDrawingTool(const ActionSender &sender) {
  if (auto *control = senderAs<BRVSegmentedControl>(sender)) {
    setDrawingToolFromId(control->selectedSegment() + 1);
  } else if (auto *item = senderAs<MenuItem>(sender)) {
    setDrawingToolFromId(BRVDrawingPalette::toolIdForTag(item->tag()));
  }
}

void MovieAreaViewController::setLineThickness(const ActionSender &sender) {
  if (auto *control = senderAs<BRVSegmentedControl>(sender)) {
    setLineThicknessFromId(control->selectedSegment() + 1);
  } else if (auto *item = senderAs<MenuItem>(sender)) {
    setLineThicknessFromId(BRVDrawingPalette::thicknessIdForTag(item->tag()));
  }
}

void MovieAreaViewController::setLineColor(const ActionSender &sender) {
  if (auto *control = senderAs<BRVSegmentedControl>(sender)) {
    // The custom picker's single segment is 0, which the sum would turn into id 1, the first
    // palette colour, so this picker is told apart by its address.
    setLineColorFromId(control == _customColorControl ? 0 : control->selectedSegment() + 1);
  } else if (auto *item = senderAs<MenuItem>(sender)) {
    setLineColorFromId(BRVDrawingPalette::colorIdForTag(item->tag()));
  }
}

void MovieAreaViewController::setDrawingToolFromId(qint64 id) {
  QString name = BRVDrawingPalette::toolName(id);
  if (name.isEmpty()) {
    // An id without a name is announced under the name of tool 2, so that followers still get a
    // tool to use; the picker keeps its segment.
    name = BRVDrawingPalette::toolName(2);
  } else if (_toolControl) {
    _toolControl->setSelectedSegment(static_cast<int>(id - 1));
  }
  saveId(id, SelectedToolboxToolUserDefault);
  _movieAreaTouchBar->noteCurrentToolIdIs(id);
  post(DrawingToolChangedNotification, {{ToolIdentifier, name}});
}

void MovieAreaViewController::setLineThicknessFromId(qint64 id) {
  const double width = BRVDrawingPalette::lineWidthForThicknessId(id);
  const QString name = BRVDrawingPalette::thicknessName(id);
  if (_thicknessControl) {
    // An id without a name clears the selection with -1, and the name is then left out of the
    // notification; the width is sent either way.
    _thicknessControl->setSelectedSegment(name.isEmpty() ? -1 : static_cast<int>(id - 1));
  }
  _movieAreaTouchBar->noteCurrentThicknessIdIs(id);
  saveId(id, SelectedLineWidthUserDefault);
  QVariantMap userInfo{{LineThickness, static_cast<float>(width)}};
  if (!name.isEmpty()) {
    userInfo.insert(LineThicknessName, name);
  }
  post(LineThicknessChangedNotification, userInfo);
}

// Saves and announces the colour on each call. Only a double-click on id 0 also opens the panel,
// so opening it selects the custom colour too.
void MovieAreaViewController::setLineColorFromId(qint64 id, int clickCount) {
  const QString name = BRVDrawingPalette::colorName(id);
  if (id == 0) {
    if (clickCount == 2) {
      QColorDialog *panel = sharedColorPanel();
      const QColor custom = BRVDrawingPalette::customColor();
      if (custom.isValid()) {
        panel->setCurrentColor(custom);
      }
      panel->show();
      panel->raise();
      panel->activateWindow();
    }
    if (_customColorControl) {
      // The two colour pickers act as one group, so selecting in one clears the other; both exist
      // once the custom one does, as setUpPalette creates it last.
      _customColorControl->setSelectedSegment(0);
      _colorControl->setSelectedSegment(-1);
    }
  } else if (_customColorControl) {
    _customColorControl->setSelectedSegment(-1);
    _colorControl->setSelectedSegment(name.isEmpty() ? -1 : static_cast<int>(id - 1));
  }
  saveId(id, SelectedLineColorUserDefault);
  _movieAreaTouchBar->noteCurrentColorIdIs(id);
  QVariantMap userInfo{{LineColorID, id}};
  if (!name.isEmpty()) {
    userInfo.insert(LineColorName, name);
  }
  post(LineColorChangedNotification, userInfo);
}

// Runs also while a palette colour is in use; the new colour is then stored and shown in the
// swatch without changing the drawing colour.
void MovieAreaViewController::changeColor(const QColor &color) {
  if (!color.isValid()) {
    return;
  }
  UserDefaults *defaults = UserDefaults::standardUserDefaults();
  UserDefaultsBRVAdditions::setColor(defaults, color.toRgb(), ColorWellColorUserDefault);
  defaults->synchronize();
  _movieAreaTouchBar->noteCustomColorChanged();
  if (!_customColorControl) {
    return;
  }
  const double side = kPickerHeight - 8;
  // The image takes its colour from customColor() for id 0 and not from the argument, so the new
  // colour must be stored before this line.
  _customColorControl->setImage(colorButtonImageOfSize(QSizeF(side, side), 0, true, true), 0);
  // The id stays 0 here, so without this notification the movie views would not learn that the
  // colour behind it is another one.
  if (_customColorControl->selectedSegment() == 0) {
    post(LineColorChangedNotification, {{LineColorID, 0}});
  }
}

void MovieAreaViewController::enableToolboxItems(bool enabled) {
  for (BRVSegmentedControl *control : {_toolControl, _thicknessControl, _colorControl, _customColorControl}) {
    if (control) {
      control->setEnabled(enabled);
    }
  }
  _movieAreaTouchBar->setEnabled(enabled);
}
