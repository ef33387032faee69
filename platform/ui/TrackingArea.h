#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QVariantMap>

class QWidget;
class TrackingArea;

// What a tracking area reports to its owner: the area and the pointer in the view's window.
struct TrackingEvent {
  TrackingArea *trackingArea = nullptr;
  QPoint locationInWindow;
};

class TrackingAreaOwner {
public:
  virtual ~TrackingAreaOwner() = default;
  virtual void mouseEntered(const TrackingEvent &) {}
  virtual void mouseExited(const TrackingEvent &) {}
  virtual void mouseMoved(const TrackingEvent &) {}
};

// A region of a view (the whole of it, following its visible part) that tells its owner when the
// pointer enters and leaves it and, when asked, where it moves inside. Removing the area, or the view
// going away, ends the reports.
class TrackingArea : public QObject {
  Q_OBJECT
public:
  enum Option : unsigned { MouseEnteredAndExited = 1U << 0, MouseMoved = 1U << 1 };
  Q_DECLARE_FLAGS(Options, Option)

  TrackingArea(QWidget *view, Options options, TrackingAreaOwner *owner, const QVariantMap &userInfo);
  ~TrackingArea() override;

  QWidget *view() const { return _view; }
  Options options() const { return _options; }
  QVariantMap userInfo() const { return _userInfo; }
  // The area stops reporting (the owner may go away).
  void invalidate();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QPointer<QWidget> _view;
  Options _options;
  TrackingAreaOwner *_owner;
  QVariantMap _userInfo;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TrackingArea::Options)
