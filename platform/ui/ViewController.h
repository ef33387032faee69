#pragma once

#include "platform/ui/Responder.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QWidget;

// Controls one view, loaded on first use from the layout `nibName`. A subclass loads it in loadView()
// (from an AUTOUIC form, or in code where the view is mostly custom-drawn) and calls setView(); then
// awakeFromNib() and viewDidLoad() run. While the view is in a window, the controller follows the view
// in that window's responder chain (after the view, before the view's parent widget).
class ViewController : public QObject, public Responder {
  Q_OBJECT
public:
  explicit ViewController(const QString &nibName = {}, QObject *parent = nullptr);
  ~ViewController() override;

  QString nibName() const { return _nibName; }

  // The view, loading it first when needed. The controller deletes a view that has no parent widget
  // when it is destroyed; a view placed into a window belongs to that window.
  QWidget *view();
  bool isViewLoaded() const { return !_view.isNull(); }
  void setView(QWidget *view);

  QString title() const { return _title; }
  void setTitle(const QString &title) { _title = title; }
  QVariant representedObject() const { return _representedObject; }
  void setRepresentedObject(const QVariant &object) { _representedObject = object; }

  // The controller whose view `view` is, or nullptr.
  static ViewController *controllerOfView(const QWidget *view);

protected:
  // Creates the view (setView); the default makes an empty QWidget.
  virtual void loadView();
  virtual void awakeFromNib() {}
  virtual void viewDidLoad() {}

private:
  QString _nibName;
  QString _title;
  QVariant _representedObject;
  QPointer<QWidget> _view;
  bool _loading = false;
};
