#pragma once

// Groups layer changes. Outside any transaction, and inside one without a duration, every change
// applies at once; a transaction with a duration fades opacity changes over it unless its actions
// are disabled. Transactions nest; the innermost settings apply. Main thread only.
class LayerTransaction {
public:
  static void begin();
  static void commit();

  static void setDisableActions(bool disable);
  static bool disableActions();
  static void setAnimationDuration(double seconds);
  static double animationDuration();

  // Begins on construction and commits on destruction.
  class Scope {
  public:
    explicit Scope(double animationDurationSeconds = 0.0, bool disableActions = false);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
  };
};
