#pragma once

// The library's source list: on every reload it opens again the items whose stored flag says they
// were open, it indents 10 points a level, it turns Return, Escape and Ctrl+Left/Right into library
// notifications, and it remembers the row under the last mouse press for the hover preview.

#include "library/QVSourceList.h"

class BRVCDVideo;

class BRVSourceList : public QVSourceList {
  Q_OBJECT
public:
  explicit BRVSourceList(QWidget *parent = nullptr);

  void reloadData() override;

  // The row under the last mouse press; -1 when the press was on no row.
  qint64 currentRow() const { return _currentRow; }
  void setCurrentRow(qint64 row) { _currentRow = row; }

  // Posts the left or right load request for `video`, then the Escape notification.
  static void postLoadRequest(BRVCDVideo *video, bool leftPane);
  // The left or right load request alone.
  static void postLoadNotification(BRVCDVideo *video, bool leftPane);

protected:
  bool event(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;

private:
  bool handleLibraryKey(QKeyEvent *event);

  qint64 _currentRow = 0;
};
