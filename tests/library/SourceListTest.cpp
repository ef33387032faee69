// The source list: its geometry and selection rules, group rows, the arrow keys over group rows and
// the delete-key notification, over a small tree of plain objects.
#include "library/QVSourceList.h"
#include "library/QVSourceListLayout.h"

#include "platform/foundation/NotificationCenter.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using namespace QVSourceListLayout;

TEST(SourceListLayout, BadgeSizes) {
  struct Case {
    bool hasBadge;
    bool selected;
    qreal textWidth;
    QSizeF size;
  };
  const Case cases[] = {
      {false, false, 0, {0, 0}},   // nothing reserved
      {false, true, 0, {28, 14}},  // the room of the label pill
      {true, false, 12, {28, 14}}, // narrow text: the minimum
      {true, true, 40, {50, 14}},  // text plus 10
      {true, false, 18, {28, 14}}, // exactly the minimum
  };
  for (const Case &c : cases) {
    EXPECT_EQ(badgeSize(c.hasBadge, c.selected, c.textWidth), c.size) << c.textWidth;
  }
  // A selected row without a badge still gives up 33 points at the right for the pill.
  const QRectF row(0, 40, 200, 20);
  const QRectF text = textFrame(row, 10, 2, std::nullopt, badgeSize(false, true, 0).width(), 14);
  EXPECT_DOUBLE_EQ(text.x(), 32);
  EXPECT_DOUBLE_EQ(text.right(), 200 - 33);
  EXPECT_DOUBLE_EQ(text.y(), 43);
  EXPECT_EQ(badgeRect(row, {50, 14}), QRectF(145, 43, 50, 14));
  EXPECT_EQ(pillRect(row), QRectF(167, 43, 28, 14));
}

TEST(SourceListLayout, TheBandStartsNineLeftOfTheIconAndEndsTwoBeforeTheEdge) {
  const QRectF row(0, 20, 200, 20);
  const QRectF text = textFrame(row, 10, 1, 16.0, 0, 14);
  EXPECT_DOUBLE_EQ(text.x(), 46); // 10 + 12 + 16 + 8
  const QRectF box = iconBox(text, {16, 16});
  EXPECT_EQ(box, QRectF(28, 22, 16, 16));
  const QRectF band = bandRect(row, box.x());
  EXPECT_DOUBLE_EQ(band.left(), 19);
  EXPECT_DOUBLE_EQ(band.right(), 198);
  EXPECT_DOUBLE_EQ(band.top(), 21);
  EXPECT_DOUBLE_EQ(band.height(), 18);
  EXPECT_EQ(bandRect(row, std::nullopt), QRectF(3, 21, 196, 18));
}

TEST(SourceListLayout, IconsSmallerThanTheBoxKeepTheirSizeCentredLargerOnesAreScaledIn) {
  const QRectF box(10, 20, 16, 16);
  EXPECT_EQ(iconImageRect(box, {12, 12}), QRectF(12, 22, 12, 12));
  EXPECT_EQ(iconImageRect(box, {32, 32}), box);
  EXPECT_EQ(iconImageRect(box, {32, 8}), QRectF(2, 24, 32, 8));
}

TEST(SourceListLayout, SelectionRepairAndArrowSteps) {
  // Rows: 0 group, 1, 2, 3 group, 4, 5 group.
  const auto isGroup = [](int row) { return row == 0 || row == 3 || row == 5; };
  struct Repair {
    QList<int> selected;
    bool allowsEmpty;
    std::optional<QList<int>> result;
  };
  const Repair repairs[] = {
      {{}, true, std::nullopt},      // an empty selection may stay empty
      {{}, false, QList<int>{1}},    // forced: the first row that is not a group
      {{2, 4}, false, std::nullopt}, // first selected row is not a group
      {{3}, true, QList<int>{2}},    // left on a group header: the nearest row above
      {{0}, true, QList<int>{}},     // on row 0: cleared
      {{5, 4}, true, std::nullopt},  // the first selected row (4) decides
  };
  for (const Repair &r : repairs) {
    EXPECT_EQ(repairedSelection(r.selected, 6, r.allowsEmpty, isGroup), r.result);
  }
  const auto allGroups = [](int) { return true; };
  EXPECT_EQ(repairedSelection({}, 3, false, allGroups), std::nullopt);
  EXPECT_EQ(repairedSelection({2}, 3, true, allGroups), QList<int>{});

  EXPECT_EQ(selectableRows({0, 1, 3, 4}, isGroup), (QList<int>{1, 4}));
  EXPECT_EQ(proposedSelection({0, 1}, true, isGroup), QList<int>{});        // starts on a header
  EXPECT_EQ(proposedSelection({1, 3}, true, isGroup), (QList<int>{1, 3}));  // starts on a row
  EXPECT_EQ(proposedSelection({0, 1}, false, isGroup), (QList<int>{0, 1})); // something was selected
  EXPECT_EQ(arrowStep(2, 1, 6, isGroup), 4);                                // Down skips the header
  EXPECT_EQ(arrowStep(4, -1, 6, isGroup), 2);                               // Up skips it too
  EXPECT_EQ(arrowStep(1, -1, 6, isGroup), std::nullopt);                    // only a group above: stay
  EXPECT_EQ(arrowStep(4, 1, 6, isGroup), std::nullopt);                     // only a group below: stay
}

// A tree of named objects: groups at the root.
class Tree : public QVSourceListDataSource, public QVSourceListDelegate {
public:
  QObject *add(QObject *parent, const QString &name) {
    auto *object = new QObject(&owner);
    object->setObjectName(name);
    children[parent].append(object);
    return object;
  }
  qint64 sourceListNumberOfChildrenOfItem(QVSourceList *, QObject *item) override {
    return children.value(item).size();
  }
  QObject *sourceListChildOfItem(QVSourceList *, qint64 index, QObject *item) override {
    return children.value(item).value(index);
  }
  QVariant sourceListObjectValueForItem(QVSourceList *, QObject *item) override { return item->objectName(); }
  bool sourceListIsItemExpandable(QVSourceList *, QObject *item) override {
    return !children.value(item).isEmpty();
  }
  bool sourceListIsGroupAlwaysExpanded(QVSourceList *, QObject *) override { return alwaysExpanded; }
  QList<int> sourceListSelectionIndexesForProposedSelection(QVSourceList *, const QList<int> &rows) override {
    proposals << rows;
    return answer.value_or(rows);
  }

  QObject owner;
  QList<QList<int>> proposals;
  std::optional<QList<int>> answer;
  QHash<QObject *, QList<QObject *>> children;
  bool alwaysExpanded = true;
};

class SourceList : public ::testing::Test {
protected:
  void SetUp() override {
    list.resize(300, 400);
    list.setDelegate(&tree);
  }
  void TearDown() override {
    list.setDelegate(nullptr);
    list.setDataSource(nullptr);
  }
  QStringList selectedNames() {
    QStringList names;
    for (int row : list.selectedRowIndexes()) {
      names << list.itemAtRow(row)->objectName();
    }
    return names;
  }
  void select(const QString &name) {
    for (int row = 0; row < list.numberOfRows(); ++row) {
      if (list.itemAtRow(row)->objectName() == name) {
        list.selectRowIndexes({row}, false);
      }
    }
  }
  // A: empty, B: b1 b2, C: c1.
  void threeGroups() {
    tree.add(nullptr, "A");
    QObject *b = tree.add(nullptr, "B");
    tree.add(b, "b1");
    tree.add(b, "b2");
    tree.add(tree.add(nullptr, "C"), "c1");
  }

  Tree tree;
  QVSourceList list;
};

TEST_F(SourceList, AForcedSelectionTakesTheFirstChildOfTheFirstGroupWithChildren) {
  threeGroups();
  list.setAllowsEmptySelection(false);
  list.setDataSource(&tree);
  EXPECT_EQ(list.numberOfRows(), 6);
  EXPECT_EQ(selectedNames(), QStringList{"b1"});
  EXPECT_EQ(list.numberOfGroups(), 3);

  Tree empty;
  for (const char *name : {"A", "B", "C"}) {
    empty.add(nullptr, name);
  }
  list.setDelegate(&empty);
  list.setDataSource(&empty);
  EXPECT_TRUE(list.selectedRowIndexes().isEmpty());
}

TEST_F(SourceList, CodeNeverSelectsGroupRowsAndAClickOnOneStartsNoSelection) {
  threeGroups();
  list.setDataSource(&tree);
  list.selectRowIndexes({0, 1, 2, 4, 5}, false);
  EXPECT_EQ(selectedNames(), (QStringList{"b1", "c1"}));
  list.selectRowIndexes({}, false);
  int changes = 0;
  auto observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, QVSourceListSelectionDidChangeNotification, &list, [&](const Notification &) { ++changes; });
  const auto click = [&](int row, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, list.rectOfRow(row).center());
  };
  // Nothing selected: a click on a header selects nothing, without asking the delegate.
  click(1);
  EXPECT_TRUE(list.selectedRowIndexes().isEmpty());
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(tree.proposals.isEmpty());
  // Once a row is selected, the mouse may take a header like any row, alone or beside others.
  click(3);
  EXPECT_EQ(selectedNames(), QStringList{"b2"});
  click(4);
  EXPECT_EQ(selectedNames(), QStringList{"C"});
  click(5, Qt::ControlModifier);
  EXPECT_EQ(selectedNames(), (QStringList{"C", "c1"}));
  EXPECT_EQ(changes, 3) << "one change each, the proposal itself never shows";
  EXPECT_EQ(tree.proposals.last(), (QList<int>{4, 5}));
  // The delegate has the last word.
  tree.answer = QList<int>{5};
  click(2);
  EXPECT_EQ(selectedNames(), QStringList{"c1"});

  // A list that may not be empty ignores an empty request.
  tree.answer.reset();
  list.setAllowsEmptySelection(false);
  select("b2");
  list.selectRowIndexes({}, false);
  EXPECT_EQ(selectedNames(), QStringList{"b2"});
  // A request made only of group rows selects what is left of it: nothing.
  list.selectRowIndexes({4}, false);
  EXPECT_TRUE(list.selectedRowIndexes().isEmpty());
}

TEST_F(SourceList, ArrowKeysSkipGroupRowsAndStopAtTheEdges) {
  threeGroups();
  list.setDataSource(&tree);
  select("b2");
  QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_EQ(selectedNames(), QStringList{"c1"});
  QTest::keyClick(&list, Qt::Key_Up);
  EXPECT_EQ(selectedNames(), QStringList{"b2"});
  QTest::keyClick(&list, Qt::Key_Up);
  EXPECT_EQ(selectedNames(), QStringList{"b1"});
  // Only group rows above: the selection stays where it is.
  QTest::keyClick(&list, Qt::Key_Up);
  EXPECT_EQ(selectedNames(), QStringList{"b1"});
  select("c1");
  QTest::keyClick(&list, Qt::Key_Down);
  EXPECT_EQ(selectedNames(), QStringList{"c1"});
}

TEST_F(SourceList, DeleteAndBackspacePostTheSelectedRowsOnceAndDeleteNothing) {
  threeGroups();
  list.setDataSource(&tree);
  QList<QList<int>> posted;
  auto observer = NotificationCenter::defaultCenter()->addScopedObserver(
      nullptr, QVSourceListDeleteKeyPressedOnRowsNotification, &list,
      [&](const Notification &n) { posted << n.userInfo().value(QVSourceListRowsKey).value<QList<int>>(); });
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_TRUE(posted.isEmpty()); // nothing selected: the tree view's own handling
  list.selectRowIndexes({2, 5}, false);
  QTest::keyClick(&list, Qt::Key_Delete);
  ASSERT_EQ(posted.size(), 1);
  EXPECT_EQ(posted.first(), (QList<int>{2, 5}));
  QTest::keyClick(&list, Qt::Key_Backspace);
  EXPECT_EQ(posted.size(), 2);
  EXPECT_EQ(list.numberOfRows(), 6);
}

TEST_F(SourceList, AlwaysExpandedGroupsCannotBeCollapsedOtherGroupsCan) {
  threeGroups();
  list.setDataSource(&tree);
  QObject *b = list.itemAtRow(1);
  list.collapseItem(b);
  EXPECT_TRUE(list.isItemExpanded(b));
  tree.alwaysExpanded = false;
  list.collapseItem(b);
  EXPECT_FALSE(list.isItemExpanded(b));
  EXPECT_EQ(list.numberOfRows(), 4);
}

} // namespace
