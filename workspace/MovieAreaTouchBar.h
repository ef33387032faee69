#pragma once

// The drawing palette as a Touch Bar offers it: tool, thickness and colour controls with small colour
// swatches, and a colour item whose face shows the current colour. Linux has no Touch Bar, so this is
// the model such a device would show, without a widget: it keeps the controls' selection, enabled
// state and images, hands every choice to the workspace controller as a palette id, and shows what the
// workspace says is selected.

#include <QImage>
#include <QList>
#include <QPointer>
#include <QSizeF>

class MovieAreaViewController;

class MovieAreaTouchBar {
public:
  // One segmented control of the bar.
  struct Segments {
    explicit Segments(int count) : images(count) {}
    int segmentCount() const { return static_cast<int>(images.size()); }
    // -1 when none is selected.
    int selectedSegment = -1;
    bool enabled = false;
    bool hidden = false;
    QList<QImage> images;
    void select(int segment) { selectedSegment = segment >= 0 && segment < segmentCount() ? segment : -1; }
  };

  explicit MovieAreaTouchBar(MovieAreaViewController *area);

  bool enabled() const { return _enabled; }
  void setEnabled(bool enabled);
  bool hideCustomColorButton() const { return _hideCustomColorButton; }
  void setHideCustomColorButton(bool hide);

  void noteCurrentToolIdIs(qint64 toolId);
  void noteCurrentThicknessIdIs(qint64 thicknessId);
  void noteCurrentColorIdIs(qint64 colorId);
  void noteCustomColorChanged();

  // What a touch on a control does: the control's selection moves to the segment, then the workspace
  // gets the id.
  void newToolChosenWithSender(int segment);
  void newThicknessChosenWithSender(int segment);
  void newColorChosenWithSender(int segment);
  void customColorChosenWithSender();

  const Segments &toolControl() const { return _toolControl; }
  const Segments &thicknessControl() const { return _thicknessControl; }
  const Segments &colorControl() const { return _colorControl; }
  const Segments &customColorControl() const { return _customColorControl; }
  // The colour item's collapsed face.
  QImage colorPopoverCollapsedImage() const { return _colorPopoverImage; }
  QSizeF colorImageSize() const { return _colorImageSize; }

private:
  QImage swatch(qint64 colorId) const;
  // Selects the touched segment and hands the id (its segment + 1, or `id` when given) to the workspace.
  void choose(Segments &control, int segment, void (MovieAreaViewController::*setFromId)(qint64),
              qint64 id = -1);

  QPointer<MovieAreaViewController> _movieArea;
  bool _enabled = false;
  bool _hideCustomColorButton = false;
  Segments _toolControl{7};
  Segments _thicknessControl{3};
  Segments _colorControl{8};
  Segments _customColorControl{1};
  QImage _colorPopoverImage;
  QSizeF _colorImageSize{22, 22};
};
