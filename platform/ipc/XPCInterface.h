#pragma once

#include <QList>
#include <QString>

// One operation of a remote interface. Calls are matched by selector and argument count; the reply
// carries `replyArgumentCount` values. An operation that returns a progress object gets one on the
// caller's side at once, mirrored from the service's.
struct XPCMethod {
  QString selector;
  int argumentCount = 0;
  int replyArgumentCount = 0;
  bool returnsProgress = false;
};

// The operations one side accepts (exported) or calls (remote).
class XPCInterface {
public:
  XPCInterface() = default;
  XPCInterface(const QString &name, const QList<XPCMethod> &methods) : _name(name), _methods(methods) {}

  bool isNull() const { return _methods.isEmpty(); }
  QString name() const { return _name; }
  QList<XPCMethod> methods() const { return _methods; }
  // Nullptr for a selector the interface does not have.
  const XPCMethod *method(const QString &selector) const {
    for (const XPCMethod &m : _methods) {
      if (m.selector == selector) {
        return &m;
      }
    }
    return nullptr;
  }

private:
  QString _name;
  QList<XPCMethod> _methods;
};
