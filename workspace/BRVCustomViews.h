#pragma once

// The workspace's small custom-drawn views: the pane toolbar strip, the countdown badge, the tintable
// image view and button, the plain colour view, the rounded text box and the overlay bars.

#include "platform/foundation/NotificationCenter.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <optional>

// A view's opacity (1 is opaque), drawn through an opacity effect below 1.
void BRVSetAlphaValue(QWidget *view, double alpha);
double BRVAlphaValue(const QWidget *view);

// The strip under a pane's movie: a gradient in the workspace's toolbar colours, redrawn when the
// main window's state changes.
class BRVMoviePlayerToolbar : public QWidget {
  Q_OBJECT
public:
  explicit BRVMoviePlayerToolbar(QWidget *parent = nullptr);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  ScopedObserver _redrawObserver;
};

// A circular badge with a number in it (the recorders' countdowns).
class BRVCountdownOverlayView : public QWidget {
  Q_OBJECT
public:
  explicit BRVCountdownOverlayView(QWidget *parent = nullptr);

  QString currentNumber() const { return _currentNumber; }
  void setCurrentNumber(const QString &number);
  bool isFlipped() const { return true; }

  // The circle's diameter: 64 for fewer than two characters, else the text's width plus 20.
  double circleDiameter() const;
  QFont textFont() const { return _textFont; }

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString _currentNumber;
  QFont _textFont;
};

// An image view whose image is drawn in its tint colour when one is set.
class TintableImageView : public QLabel {
  Q_OBJECT
public:
  explicit TintableImageView(QWidget *parent = nullptr);

  std::optional<QColor> tintColor() const { return _tintColor; }
  void setTintColor(const std::optional<QColor> &color);
  QImage image() const { return _image; }
  void setImage(const QImage &image);

private:
  void refresh();
  std::optional<QColor> _tintColor;
  QImage _image;
};

// A borderless image button whose image is drawn in its tint colour when one is set.
class TintableButton : public QToolButton {
  Q_OBJECT
public:
  explicit TintableButton(QWidget *parent = nullptr);

  std::optional<QColor> tintColor() const { return _tintColor; }
  void setTintColor(const std::optional<QColor> &color);
  QImage image() const { return _image; }
  void setImage(const QImage &image);
  // The image shown while the button is pressed (none: the image).
  QImage alternateImage() const { return _alternateImage; }
  void setAlternateImage(const QImage &image);

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  std::optional<QColor> _tintColor;
  QImage _image;
  QImage _alternateImage;
};

// Fills itself with its background colour, or draws nothing without one.
class CustomColorView : public QWidget {
  Q_OBJECT
public:
  explicit CustomColorView(QWidget *parent = nullptr);

  std::optional<QColor> backgroundColor() const { return _backgroundColor; }
  void setBackgroundColor(const std::optional<QColor> &color);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  std::optional<QColor> _backgroundColor;
};

// A small rounded box (grey 0.2 at 80 %) for text over a movie.
class JQVideoTextOverlayView : public QWidget {
  Q_OBJECT
public:
  explicit JQVideoTextOverlayView(QWidget *parent = nullptr);

protected:
  void paintEvent(QPaintEvent *event) override;
};

// A translucent bar over a pane's movie (grey 0.2 at 80 %).
class BRVOverlayView : public QWidget {
  Q_OBJECT
public:
  explicit BRVOverlayView(QWidget *parent = nullptr);

protected:
  void paintEvent(QPaintEvent *event) override;
};

// The bottom bar: volume icons and slider, loop and rotate buttons, zoom icons and slider in one row.
class BRVOverlayViewBottom : public BRVOverlayView {
  Q_OBJECT
public:
  explicit BRVOverlayViewBottom(QWidget *parent = nullptr);

  QWidget *overlayVolumeMinImageView = nullptr;
  QWidget *overlayVolumeSlider = nullptr;
  QWidget *overlayVolumeMaxImageView = nullptr;
  QWidget *overlayToggleLoopingButton = nullptr;
  QWidget *overlayRotateButton = nullptr;
  QWidget *overlayZoomMinImageView = nullptr;
  QWidget *overlayZoomSlider = nullptr;
  QWidget *overlayZoomMaxImageView = nullptr;

  // Lays the eight controls out in one row: 10 points around each, sliders at most 200 points wide
  // and the row centred when they would be wider.
  void resizeSubviewsWithOldSize(const QSize &oldSize);

protected:
  void resizeEvent(QResizeEvent *event) override;
};
