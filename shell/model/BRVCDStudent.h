/*
 * Declares the student record of the library tree: name, contact, handicap and goal details kept
 * as text, plus the links to its group and lessons. The attribute accessors go straight to the
 * key-value store, and the class keeps no member copy that could fall out of step. The title shown
 * comes from the inherited title attribute, not from the name fields.
 */
#pragma once

#include "shell/model/BRVCDSourceListItem.h"

class BRVCDLesson;
class BRVCDVideoGroup;

// Has no videos relation of its own: a video's container can be a lesson but not a student.
class BRVCDStudent : public BRVCDSourceListItem {
  Q_OBJECT
public:
  using BRVCDSourceListItem::BRVCDSourceListItem;

  QString abForename() const { return stringForKey("abForename"); }
  void setAbForename(const QString &v) { setValueForKey(v, "abForename"); }
  QString abSurname() const { return stringForKey("abSurname"); }
  void setAbSurname(const QString &v) { setValueForKey(v, "abSurname"); }
  // The linked Contacts card.
  QString abUniqueIdentifier() const { return stringForKey("abUniqueIdentifier"); }
  void setAbUniqueIdentifier(const QString &v) { setValueForKey(v, "abUniqueIdentifier"); }
  // Handicaps are strings, so sorting or comparing them as numbers needs parsing first.
  QString handicapBeginning() const { return stringForKey("handicapBeginning"); }
  void setHandicapBeginning(const QString &v) { setValueForKey(v, "handicapBeginning"); }
  QString handicapCurrent() const { return stringForKey("handicapCurrent"); }
  void setHandicapCurrent(const QString &v) { setValueForKey(v, "handicapCurrent"); }
  QString currentGoals() const { return stringForKey("currentGoals"); }
  void setCurrentGoals(const QString &v) { setValueForKey(v, "currentGoals"); }
  QString shotPattern() const { return stringForKey("shotPattern"); }
  void setShotPattern(const QString &v) { setValueForKey(v, "shotPattern"); }
  QString physicalLimitations() const { return stringForKey("physicalLimitations"); }
  void setPhysicalLimitations(const QString &v) { setValueForKey(v, "physicalLimitations"); }
  QString distances() const { return stringForKey("distances"); }
  void setDistances(const QString &v) { setValueForKey(v, "distances"); }
  QString emailAddress() const { return stringForKey("emailAddress"); }
  void setEmailAddress(const QString &v) { setValueForKey(v, "emailAddress"); }
  QString studentNotes() const { return stringForKey("studentNotes"); }
  void setStudentNotes(const QString &v) { setValueForKey(v, "studentNotes"); }

  BRVCDVideoGroup *group() const;
  void setGroup(BRVCDVideoGroup *group);
  QList<BRVCDLesson *> lessons() const;

  // Both overrides are built on lessons(), so an item that reports children has at least one to
  // list.
  bool hasChildren() const override;
  QList<BRVCDSourceListItem *> children() const override;
};
