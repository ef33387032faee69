#pragma once

// The Video B | Video A split of the workspace: two panes side by side and one 12-point divider drawn
// in the workspace toolbar's colours, with a band like the pane toolbars at its foot, a dimple at its
// middle and a two-part text written upwards along it.

#include "platform/foundation/NotificationCenter.h"
#include "shell/window/SplitView.h"

#include <QFont>
#include <QRectF>
#include <QString>

// Defaults keys of the two text parts (read only; a missing key draws the built-in part).
inline const QString SplitterDomainNamePartOne = QStringLiteral("SplitterDomainNamePartOne");
inline const QString SplitterDomainNamePartTwo = QStringLiteral("SplitterDomainNamePartTwo");

class BRVSplitView : public SplitView {
  Q_OBJECT
  Q_PROPERTY(QString autosaveName READ autosaveName WRITE setAutosaveName)

public:
  static constexpr double kDividerThickness = 12.0;
  // Characters of the built-in first part; a configured first part of another length starts this many
  // points further along the text per missing character.
  static constexpr int kDefaultPartOneLength = 11;
  static constexpr int kPartOneShiftPerCharacter = 14;

  explicit BRVSplitView(QWidget *parent = nullptr);
  ~BRVSplitView() override;

  double dividerThickness() const { return kDividerThickness; }

  double bottomAreaHeight() const { return _bottomAreaHeight; }
  // Stored without a redraw (set once while the workspace is set up).
  void setBottomAreaHeight(double height) { _bottomAreaHeight = height; }

  bool showDividerText() const { return _showDividerText; }
  // Redraws only when the value changes.
  void setShowDividerText(bool show);

  // The divider's places are kept in the user defaults under a key that ends with this name; empty:
  // not kept.
  QString autosaveName() const { return _autosaveName; }
  void setAutosaveName(const QString &name);
  // The defaults key the divider's places are kept under.
  static QString autosaveKeyForName(const QString &name);

  // Draws the dimple centred in `rect` (on whole device pixels) and returns where it went.
  QRectF drawDimpleInRect(QPainter &painter, const QRectF &rect) const;

  // The built-in text parts, and the font and measures the divider text is drawn with.
  static QString defaultPartOne();
  static QString defaultPartTwo();
  static QFont dividerTextFont();
  // Where the two text parts start, as offsets from the middle of the divider above its foot band in the
  // turned drawing (along the text, across it; the text's top-left corner), for the current defaults.
  struct TextPlacement {
    QString partOne;
    QPointF partOneOrigin;
    QString partTwo;
    QPointF partTwoOrigin;
  };
  TextPlacement dividerTextPlacement(double dimpleHeight) const;

protected:
  void drawDividerInRect(QPainter &painter, const QRect &rect) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void saveDividerPlaces();
  void restoreDividerPlaces();

  double _bottomAreaHeight = 0.0;
  bool _showDividerText = true;
  QString _autosaveName;
  bool _placesRestored = false;
  ScopedObserver _redrawObserver;
};
