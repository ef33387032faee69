/*
 * Holds a stack of animation settings that a layer setter such as Layer::setOpacity reads at the
 * moment of the change. Commit only drops the top entry, since changes are not queued here;
 * without an entry the setters do nothing and the getters return the defaults.
 */
#include "platform/layers/LayerTransaction.h"

#include <vector>

namespace {

struct Settings {
  bool disableActions = false;
  double duration = 0.0;
};

std::vector<Settings> &stack() {
  static std::vector<Settings> transactions;
  return transactions;
}

} // namespace

void LayerTransaction::begin() {
  auto &s = stack();
  // A nested transaction starts with its outer one's settings.
  s.push_back(s.empty() ? Settings{} : s.back());
}

void LayerTransaction::commit() {
  auto &s = stack();
  if (!s.empty()) {
    s.pop_back();
  }
}

void LayerTransaction::setDisableActions(bool disable) {
  if (!stack().empty()) {
    stack().back().disableActions = disable;
  }
}

bool LayerTransaction::disableActions() {
  return stack().empty() ? false : stack().back().disableActions;
}

void LayerTransaction::setAnimationDuration(double seconds) {
  if (!stack().empty()) {
    stack().back().duration = seconds;
  }
}

double LayerTransaction::animationDuration() {
  return stack().empty() ? 0.0 : stack().back().duration;
}

LayerTransaction::Scope::Scope(double animationDurationSeconds, bool disableActions) {
  // The entry must exist before the setters run, or they would alter the outer transaction. Both
  // arguments replace inherited settings: a default Scope inside a 0.25 second transaction has
  // duration 0.
  begin();
  setAnimationDuration(animationDurationSeconds);
  setDisableActions(disableActions);
}

LayerTransaction::Scope::~Scope() {
  commit();
}
