#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QMimeData;

// What a drop target hands on: the dragged data and the operations the drag's source allows.
struct DraggingInfo {
  const QMimeData *draggingPasteboard = nullptr;
  Qt::DropActions draggingSourceOperationMask;
};

// Takes the drags that reach a view. Every message is optional: the defaults refuse.
class DraggingDestination {
public:
  virtual ~DraggingDestination() = default;
  virtual Qt::DropAction draggingEntered(const DraggingInfo &) { return Qt::IgnoreAction; }
  virtual void draggingExited() {}
  virtual bool prepareForDragOperation(const DraggingInfo &) { return false; }
  virtual bool performDragOperation(const DraggingInfo &) { return false; }
  virtual void concludeDragOperation(const DraggingInfo &) {}
  virtual void draggingEnded() {}
  virtual bool wantsPeriodicDraggingUpdates() const { return false; }
};

// An image view (the image fitted, centred, over a sunken frame) that hands every drag to its drop
// delegate. Without one, every drag is refused.
class DropDelegateImageView : public QWidget {
  Q_OBJECT
public:
  explicit DropDelegateImageView(QWidget *parent = nullptr);

  QImage image() const { return _image; }
  void setImage(const QImage &image);
  // Not owned: the delegate clears it before it goes.
  DraggingDestination *dropDelegate() const { return _dropDelegate; }
  void setDropDelegate(DraggingDestination *delegate) { _dropDelegate = delegate; }
  // The MIME types the view takes drags of (others are refused before the delegate is asked).
  QStringList registeredDraggedTypes() const { return _registeredTypes; }
  void registerForDraggedTypes(const QStringList &mimeTypes);

  // The drag messages, as the view's drag events send them (tests call them directly).
  Qt::DropAction draggingEntered(const DraggingInfo &info);
  bool dropDragging(const DraggingInfo &info);

  QSize sizeHint() const override { return {160, 120}; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dragLeaveEvent(QDragLeaveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  bool hasRegisteredType(const QMimeData *data) const;

  QImage _image;
  DraggingDestination *_dropDelegate = nullptr;
  QStringList _registeredTypes;
  Qt::DropAction _lastOperation = Qt::IgnoreAction;
  bool _highlighted = false;
};
