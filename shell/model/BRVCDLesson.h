#pragma once

#include "shell/model/BRVCDSourceListItem.h"

#include <QDateTime>

class BRVCDStudent;
class BRVCDVideo;

// At most one per student and calendar day. The stored title and sortString keep "yyyy-MM-dd"; the
// title shown is the lesson date in the medium date style of the current locale.
class BRVCDLesson : public BRVCDSourceListItem {
  Q_OBJECT
public:
  using BRVCDSourceListItem::BRVCDSourceListItem;

  QDateTime lessonDate() const { return primitiveValueForKey("lessonDate").toDateTime(); }
  void setLessonDate(const QDateTime &date) { setValueForKey(date, "lessonDate"); }

  QString title() const override;

  BRVCDStudent *student() const;
  void setStudent(BRVCDStudent *student);
  QList<BRVCDVideo *> videos() const;

  bool hasChildren() const override;
  QList<BRVCDSourceListItem *> children() const override;
};
