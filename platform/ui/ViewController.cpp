/*
 * Makes a controller's view on first request and keeps a map from view to controller, which
 * controllerOfView() searches. view() runs loadView(), then awakeFromNib() and viewDidLoad(),
 * while setView() keeps the map in step with the view held.
 */
#include "platform/ui/ViewController.h"

#include <QHash>
#include <QWidget>

namespace {

QHash<const QWidget *, ViewController *> &controllersByView() {
  static QHash<const QWidget *, ViewController *> map;
  return map;
}

} // namespace

ViewController::ViewController(const QString &nibName, QObject *parent)
    : QObject(parent), _nibName(nibName) {}

ViewController::~ViewController() {
  if (QWidget *view = _view.data()) {
    // The entry goes first, or a lookup could find a dead controller.
    controllersByView().remove(view);
    if (!view->parentWidget()) {
      delete view;
    }
  }
}

QWidget *ViewController::view() {
  // _loading keeps a view() call made from inside loadView() from starting a second load.
  if (!_view && !_loading) {
    _loading = true;
    loadView();
    if (!_view) {
      setView(new QWidget);
    }
    awakeFromNib();
    viewDidLoad();
    _loading = false;
  }
  return _view;
}

void ViewController::setView(QWidget *view) {
  if (_view) {
    controllersByView().remove(_view.data());
  }
  _view = view;
  if (view) {
    controllersByView().insert(view, this);
    // A view deleted by its window leaves the map at once (its address may be reused).
    connect(view, &QObject::destroyed, this, [view] { controllersByView().remove(view); });
  }
}

void ViewController::loadView() {
  auto *view = new QWidget;
  view->setObjectName(_nibName);
  setView(view);
}

ViewController *ViewController::controllerOfView(const QWidget *view) {
  return view ? controllersByView().value(view, nullptr) : nullptr;
}
