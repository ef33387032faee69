/*
 * Turns Qt's drag events into calls on a drop delegate and paints the image with a highlight while
 * an accepted drag is over it. An entry asks the delegate once and stores its answer in
 * _lastOperation, which later move events reuse. A drop runs prepare, perform, conclude and ended
 * in that order, while leaving calls draggingExited() instead.
 */
#include "workspace/DropDelegateImageView.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleOptionFrame>

DropDelegateImageView::DropDelegateImageView(QWidget *parent) : QWidget(parent) {
  setAcceptDrops(true);
}

void DropDelegateImageView::setImage(const QImage &image) {
  _image = image;
  update();
}

void DropDelegateImageView::registerForDraggedTypes(const QStringList &mimeTypes) {
  for (const QString &type : mimeTypes) {
    if (!_registeredTypes.contains(type)) {
      _registeredTypes.append(type);
    }
  }
}

bool DropDelegateImageView::hasRegisteredType(const QMimeData *data) const {
  if (!data) {
    return false;
  }
  for (const QString &type : _registeredTypes) {
    if (data->hasFormat(type)) {
      return true;
    }
  }
  return false;
}

Qt::DropAction DropDelegateImageView::draggingEntered(const DraggingInfo &info) {
  // A missing delegate or an unregistered type also resets the stored operation, so the answer to
  // an earlier drag cannot leak into this one.
  _lastOperation = _dropDelegate && hasRegisteredType(info.draggingPasteboard)
                       ? _dropDelegate->draggingEntered(info)
                       : Qt::IgnoreAction;
  return _lastOperation;
}

bool DropDelegateImageView::dropDragging(const DraggingInfo &info) {
  if (!_dropDelegate || !hasRegisteredType(info.draggingPasteboard)) {
    return false;
  }
  // The short circuit matters: a delegate that refuses to prepare is not asked to perform.
  const bool done = _dropDelegate->prepareForDragOperation(info) && _dropDelegate->performDragOperation(info);
  if (done) {
    _dropDelegate->concludeDragOperation(info);
  }
  // Sent after a failed drop as well, so a delegate can release what it set up; a drop turned away
  // by the check above does not reach it.
  _dropDelegate->draggingEnded();
  return done;
}

void DropDelegateImageView::dragEnterEvent(QDragEnterEvent *event) {
  const Qt::DropAction operation = draggingEntered({event->mimeData(), event->possibleActions()});
  if (operation == Qt::IgnoreAction) {
    event->ignore();
    return;
  }
  event->setDropAction(operation);
  event->accept();
  _highlighted = true;
  update();
}

void DropDelegateImageView::dragMoveEvent(QDragMoveEvent *event) {
  if (_lastOperation == Qt::IgnoreAction) {
    event->ignore();
    return;
  }
  event->setDropAction(_lastOperation);
  event->accept();
}

void DropDelegateImageView::dragLeaveEvent(QDragLeaveEvent *event) {
  if (_dropDelegate) {
    _dropDelegate->draggingExited();
  }
  _highlighted = false;
  update();
  QWidget::dragLeaveEvent(event);
}

void DropDelegateImageView::dropEvent(QDropEvent *event) {
  _highlighted = false;
  update();
  if (dropDragging({event->mimeData(), event->possibleActions()})) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void DropDelegateImageView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  QStyleOptionFrame frame;
  frame.initFrom(this);
  frame.frameShape = QFrame::StyledPanel;
  frame.state |= QStyle::State_Sunken;
  frame.lineWidth = 1;
  style()->drawPrimitive(QStyle::PE_Frame, &frame, &painter, this);
  if (_highlighted) {
    painter.setPen(QPen(palette().highlight(), 3));
    // The 3-point pen reaches one pixel to either side of its line, so the inset keeps the whole
    // border visible: at a width of 160 the vertical lines run at 1 and 158 and cover pixels 0 to
    // 2 and 157 to 159.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
  }
  if (_image.isNull()) {
    return;
  }
  const QRectF box = QRectF(rect()).adjusted(6, 6, -6, -6);
  QSizeF size = QSizeF(_image.size());
  // Images are shrunk to fit but not enlarged. In a 160 by 120 view the box is 148 by 108, so a
  // 320 by 120 image is drawn at 148 by 55.5.
  if (size.width() > box.width() || size.height() > box.height()) {
    size.scale(box.size(), Qt::KeepAspectRatio);
  }
  const QRectF target(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, _image);
}
