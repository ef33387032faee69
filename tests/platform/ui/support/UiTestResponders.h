#pragma once

#include "platform/ui/Application.h"
#include "platform/ui/Responder.h"
#include "platform/ui/UserInterfaceItem.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WindowController.h"
#include "tests/support/QuietApplication.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &value, std::ostream *os) {
  *os << '"' << value.toStdString() << '"';
}
inline void PrintTo(const QStringList &value, std::ostream *os) {
  *os << '[' << value.join(", ").toStdString() << ']';
}

// Shared by the ui tests: a log of which responder received which action, and responders that write
// to it.
struct ActionLog {
  QStringList entries; // "<responder name>:<selector>"
  void add(const QString &name, const QString &selector) { entries.append(name + ':' + selector); }
};

// Mixes into any responder class: answers the given selectors by logging, validates by a table.
template <class Base> class LoggingResponder : public Base {
public:
  template <class... Args>
  LoggingResponder(QString name, ActionLog *log, Args &&...args)
      : Base(std::forward<Args>(args)...), _name(std::move(name)), _log(log) {}

  void answer(const QString &selector) {
    this->registerAction(selector, [this, selector](const ActionSender &) { _log->add(_name, selector); });
  }
  // The validation answer for one action (absent: enabled).
  void setValidation(const QString &selector, bool enabled) { _validation.insert(selector, enabled); }
  QStringList validated;

  bool validateUserInterfaceItem(UserInterfaceItem *item) override {
    validated.append(item->action());
    const auto it = _validation.constFind(item->action());
    return it != _validation.constEnd() ? it.value() : Base::validateUserInterfaceItem(item);
  }
  QString name() const { return _name; }

private:
  QString _name;
  ActionLog *_log;
  QHash<QString, bool> _validation;
};

class PlainResponder : public Responder {};
class PlainDelegate : public ApplicationDelegate {};
class ResponderWidget : public QWidget, public Responder {
public:
  explicit ResponderWidget(QWidget *parent = nullptr) : QWidget(parent) {}
};
