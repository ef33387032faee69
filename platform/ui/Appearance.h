#pragma once

#include <QObject>

// The light or dark appearance, guessed from the application palette's window colour, with a signal
// when the palette changes between them.
class Appearance : public QObject {
  Q_OBJECT
public:
  static Appearance *shared();

  bool isDark() const { return _dark; }
  // Whether a palette window colour counts as dark.
  static bool isDarkColor(const QColor &windowColor);

Q_SIGNALS:
  void changed(bool dark);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  Appearance();
  bool _dark = false;
};
