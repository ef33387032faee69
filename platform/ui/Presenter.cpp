/*
 * Holds one process-wide presenter pointer, not owned; while it is null, current() answers a
 * static dialog presenter built on first use.
 */
#include "platform/ui/Presenter.h"

#include "platform/ui/DialogPresenter.h"

namespace {

Presenter *&installedPresenter() {
  static Presenter *presenter = nullptr;
  return presenter;
}

} // namespace

Presenter *Presenter::current() {
  if (Presenter *presenter = installedPresenter()) {
    return presenter;
  }
  static DialogPresenter dialogs;
  return &dialogs;
}

void Presenter::setCurrent(Presenter *presenter) {
  installedPresenter() = presenter;
}
