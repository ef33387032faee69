/*
 * Keeps four segmented controls in step with the palette, in both directions. A touch goes through
 * choose(), which moves the selection and then hands an id to the controller; the note methods go
 * the other way and send no choice back. Segments count from 0 and palette ids from 1, with id 0
 * for the custom colour.
 */
#include "workspace/MovieAreaTouchBar.h"

#include "workspace/MovieAreaViewController.h"

#include <algorithm>

MovieAreaTouchBar::MovieAreaTouchBar(MovieAreaViewController *area) : _movieArea(area) {
  if (!_movieArea) {
    return;
  }
  for (int id = 1; id <= _colorControl.segmentCount(); ++id) {
    _colorControl.images[id - 1] = swatch(id);
  }
  noteCustomColorChanged();
}

QImage MovieAreaTouchBar::swatch(qint64 colorId) const {
  return _movieArea ? _movieArea->colorButtonImageOfSize(_colorImageSize, colorId, true, false) : QImage();
}

void MovieAreaTouchBar::setEnabled(bool enabled) {
  _enabled = enabled;
  // The controls start disabled, so choose() drops touches until this has been called with true.
  for (Segments *control : {&_toolControl, &_thicknessControl, &_colorControl, &_customColorControl}) {
    control->enabled = enabled;
  }
}

void MovieAreaTouchBar::setHideCustomColorButton(bool hide) {
  _hideCustomColorButton = hide;
  _customColorControl.hidden = hide;
}

void MovieAreaTouchBar::noteCurrentToolIdIs(qint64 toolId) {
  // Ids beyond the segments select nothing; ids below 1 leave the selection as it is.
  if (toolId >= 1) {
    // The minimum is taken in 64 bits, so a huge id cannot wrap in the cast. Tool id 9 with 7
    // segments gives 7, one past the end, which select() turns into -1.
    _toolControl.select(static_cast<int>(std::min<qint64>(toolId - 1, _toolControl.segmentCount())));
  }
}

void MovieAreaTouchBar::noteCurrentThicknessIdIs(qint64 thicknessId) {
  if (thicknessId >= 1) {
    _thicknessControl.select(
        static_cast<int>(std::min<qint64>(thicknessId - 1, _thicknessControl.segmentCount())));
  }
}

void MovieAreaTouchBar::noteCurrentColorIdIs(qint64 colorId) {
  if (_movieArea) {
    _colorPopoverImage = swatch(colorId);
  }
  if (colorId < 1) {
    // The two controls share one selection: setting either clears the other.
    _customColorControl.select(0);
    _colorControl.select(-1);
  } else {
    _colorControl.select(static_cast<int>(std::min<qint64>(colorId - 1, _colorControl.segmentCount())));
    _customColorControl.select(-1);
  }
}

void MovieAreaTouchBar::noteCustomColorChanged() {
  if (!_movieArea) {
    return;
  }
  _customColorControl.images[0] = swatch(0);
  // The popover image follows the custom colour only while that colour is the selected one.
  if (_customColorControl.selectedSegment == 0) {
    _colorPopoverImage = swatch(0);
  }
}

void MovieAreaTouchBar::choose(Segments &control, int segment,
                               void (MovieAreaViewController::*setFromId)(qint64), qint64 id) {
  // A disabled control takes no touch.
  if (!control.enabled) {
    return;
  }
  // The selection must move first, because the id is read back from it: segment 2 becomes id 3.
  control.select(segment);
  if (_movieArea) {
    (_movieArea->*setFromId)(id < 0 ? control.selectedSegment + 1 : id);
  }
}

void MovieAreaTouchBar::newToolChosenWithSender(int segment) {
  choose(_toolControl, segment, &MovieAreaViewController::setDrawingToolFromId);
}

void MovieAreaTouchBar::newThicknessChosenWithSender(int segment) {
  choose(_thicknessControl, segment, &MovieAreaViewController::setLineThicknessFromId);
}

void MovieAreaTouchBar::newColorChosenWithSender(int segment) {
  choose(_colorControl, segment, &MovieAreaViewController::setColorIdFromTouchBar);
}

void MovieAreaTouchBar::customColorChosenWithSender() {
  // The id is given explicitly, since segment 0 would otherwise yield 1, the first palette colour.
  choose(_customColorControl, 0, &MovieAreaViewController::setColorIdFromTouchBar, 0);
}
