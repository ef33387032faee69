#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class WatermarkModel;

// Which corners a pane's manager serves: the left pane the two left ones, the right pane the two
// right ones, so that the watermark shows once, in an outer corner of the two-pane area.
enum class WatermarkViewLayoutMode : qint64 {
  leftPlayer = 0,
  rightPlayer = 1,
};

// The pane's watermark: the image fitted into its square box, hugging the box's corner given by the
// alignment, at the view's opacity. A child of the movie view, so that it is painted with the pane
// (screenshots, prints, the mirror and recordings included).
class WatermarkImageView : public QWidget {
  Q_OBJECT
public:
  explicit WatermarkImageView(QWidget *parent = nullptr);

  QImage image() const { return _image; }
  void setImage(const QImage &image);
  double opacity() const { return _opacity; }
  void setOpacity(double opacity);
  Qt::Alignment imageAlignment() const { return _imageAlignment; }
  void setImageAlignment(Qt::Alignment alignment);
  // Where the image is painted inside the view (its rectangle, in the view's coordinates).
  QRectF imageRect() const;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QImage _image;
  double _opacity = 1;
  Qt::Alignment _imageAlignment = Qt::AlignRight | Qt::AlignBottom;
};

// Keeps a pane's watermark view in line with the shared model: the model's image at its opacity, as
// a square box of the chosen size in the chosen corner of the parent view (inset by 10 points), hidden
// when the watermark is off, has no image or belongs to the other pane. The layout runs for a hidden
// view too, so its frame and opacity stay current.
class WatermarkViewLayoutManager : public QObject {
  Q_OBJECT
public:
  // Lays out at once and follows the model's two notifications and the parent's size from then on.
  WatermarkViewLayoutManager(WatermarkImageView *managing, QWidget *in, WatermarkViewLayoutMode layoutMode,
                             WatermarkModel *model = nullptr);
  ~WatermarkViewLayoutManager() override;

  WatermarkModel *model() const { return _model; }
  WatermarkImageView *watermarkView() const { return _watermarkView; }
  QWidget *parentView() const { return _parentView; }
  WatermarkViewLayoutMode mode() const { return _mode; }
  // The box in the parent's y-up coordinates (origin bottom-left), as last set.
  QRectF watermarkFrame() const { return _watermarkFrame; }

  void layoutWatermark();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  WatermarkModel *_model;
  QPointer<WatermarkImageView> _watermarkView;
  QPointer<QWidget> _parentView;
  WatermarkViewLayoutMode _mode;
  QRectF _watermarkFrame;
  ScopedObserver _watermarkSettingsObserver;
  ScopedObserver _watermarkImageObserver;
};
