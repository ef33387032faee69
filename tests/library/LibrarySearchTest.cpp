// The library search: name words, view codes and the PIC/VID keywords over a small library, the
// category switches and their menu, and the search text's parsing.
#include "support/LibraryFixture.h"

#include "library/LibrarySearchText.h"

namespace {

using library_test::LibraryFixture;

// Tests the search in two layers: the LibrarySearchText functions on plain strings, then the whole
// tree as the controller filters it. The fixture's library has names that overlap the keywords,
// such as Picture, Vida and video demo, so a keyword can be told from a name word. search sets the
// field's text and returns the rows then shown, which are compared with complete expected lists.
// The category tests go through the search menu's items and the user defaults, and a second
// controller then reads back what the first one stored.
TEST(LibrarySearchText, WordsNameWordsViewCodesAndKeywords) {
  const QHash<QString, qint64> codes{{"DTL", 1}, {"FO", 2}};
  EXPECT_EQ(LibrarySearchText::trimmed(" \tann lee \t"), "ann lee");
  // The double space yields an empty word, which words keeps and nameWords later drops.
  EXPECT_EQ(LibrarySearchText::words(" ann  lee "), (QStringList{"ann", "", "lee"}));
  // View codes and keywords are taken out by exact case, so DTL, PIC and VID go while pic and dtl
  // stay as name words.
  EXPECT_EQ(LibrarySearchText::nameWords({"ann", "", "DTL", "PIC", "VID", "pic", "dtl"}, codes),
            (QStringList{"ann", "pic", "dtl"}));
  EXPECT_EQ(LibrarySearchText::viewFilterID("   ", codes), -1);
  // The first code in the text wins: FO stands before DTL, so the result is 2 although DTL has the
  // lower number. With no code as a whole word, as in FOX, the result is -1.
  EXPECT_EQ(LibrarySearchText::viewFilterID("ann FO DTL", codes), 2);
  EXPECT_EQ(LibrarySearchText::viewFilterID("FOX", codes), -1);
  EXPECT_TRUE(LibrarySearchText::containsMediaKeywords("ann VID"));
  EXPECT_FALSE(LibrarySearchText::containsMediaKeywords("VIDEO PICTURE"));
  EXPECT_FALSE(LibrarySearchText::containsMediaKeywords("vid pic"));
}

class LibrarySearch : public LibraryFixture {
protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    makeController();
    BRVCDStudent *ann = addStudent("Ann", "Lee");
    BRVCDLesson *annFirst = addLesson(ann, "2026-03-01");
    // The number is the video's view: the cases below find 1 by DTL and 2 by FO, and 0 by neither.
    // A final true makes the item a picture, which PIC finds.
    addVideo(annFirst, "drive", 1);
    addVideo(annFirst, "setup", 0, true);
    addVideo(addLesson(ann, "2026-03-06"), "wedge", 2);
    addVideo(addLesson(addStudent("José", "Álvarez"), "2026-03-02"), "putt", 2);
    addVideo(addLesson(addStudent("Pat", "Picture"), "2026-03-03"), "photo", 0, true);
    addVideo(addLesson(addStudent("Tom", "\"Tiger\" Woods"), "2026-03-04"), "range");
    addVideo(addLesson(addStudent("Vida", "Pickett"), "2026-03-05"), "lob");
    // Stored directly under the group, as a recorded analysis can be.
    addVideo(group("STUDENTS"), "loose", 1);
    auto *pros = addFolder<BRVCDModel>("Model", "MODELS", "Tour Pros");
    addVideo(pros, "pro drive", 1);
    addVideo(pros, "pro iron", 2);
    addVideo(group("MODELS"), "back\\slash");
    addVideo(group("MODELS"), "clip shot", 0, true);
    addVideo(group("MODELS"), "video demo");
    addVideo(group("MODELS"), "video still", 0, true);
    auto *drills = addFolder<BRVCDOtherFolder>("OtherFolder", "OTHER", "Drills");
    addVideo(drills, "gate drill");
    addVideo(drills, "tee drill");
    save();
    controller->refreshLibrary();
  }

  QStringList search(const QString &text) {
    // Setting the text filters at once, so the rows can be read without waiting.
    controller->searchField()->setText(text);
    return shownRows();
  }

  MenuItem *categoryItem(qint64 tag) {
    for (MenuItem *item : controller->searchField()->searchMenu()->items()) {
      // The action is compared as well as the tag, so an item with the same tag but another action
      // is not taken.
      if (item->action() == "setSearchCategoryFrom:" && item->tag() == tag) {
        return item;
      }
    }
    // Marks the test as failed but lets it go on, and the caller then gets null.
    ADD_FAILURE() << "no category item " << tag;
    return nullptr;
  }
  void choose(qint64 tag) {
    // The menu item is passed as the sender, and the controller reads from it which category to
    // switch.
    controller->setSearchCategoryFrom(QVariant::fromValue<QObject *>(categoryItem(tag)));
  }
  bool enabled(qint64 tag) { return controller->validateUserInterfaceItem(categoryItem(tag)); }

  // Rows as shownRows gives them, two spaces for each level of depth. The item loose stands at the
  // level of the students because it lies directly under the group.
  const QStringList students{"STUDENTS",       "  Ann Lee",
                             "    2026-03-01", "      drive",
                             "      setup",    "    2026-03-06",
                             "      wedge",    "  José Álvarez",
                             "    2026-03-02", "      putt",
                             "  Pat Picture",  "    2026-03-03",
                             "      photo",    "  Tom \"Tiger\" Woods",
                             "    2026-03-04", "      range",
                             "  Vida Pickett", "    2026-03-05",
                             "      lob",      "  loose"};
  const QStringList models{"MODELS",        "  Tour Pros", "    pro drive", "    pro iron",
                           "  back\\slash", "  clip shot", "  video demo",  "  video still"};
  const QStringList other{"OTHER", "  Drills", "    gate drill", "    tee drill"};
};

TEST_F(LibrarySearch, TheTextFiltersTheTree) {
  struct Case {
    const char *text;
    QStringList rows;
  };
  // Name words must all match, ignoring case and accents: alvarez finds Álvarez, and vid pic finds
  // Vida Pickett but not Pat Picture, who lacks vid. Quotes and the backslash are plain
  // characters. Codes and keywords narrow the result further: DTL loose leaves the one item with
  // both, while PIC loose leaves none because loose is a movie.
  const Case cases[] = {
      {"", students + models + other},
      {"   ", students + models + other},
      // "PIC" decides first: pictures only; folders of MODELS and OTHER stay listed, maybe empty.
      {"PIC VID",
       {"STUDENTS", "  Ann Lee", "    2026-03-01", "      setup", "  Pat Picture", "    2026-03-03",
        "      photo", "MODELS", "  Tour Pros", "  clip shot", "  video still", "OTHER", "  Drills"}},
      // VID is the keyword, the text contains PIC (pictures), PICTURE is a name word.
      {"VID PICTURE", {"STUDENTS", "  Pat Picture", "    2026-03-03", "      photo", "MODELS", "OTHER"}},
      // No keyword as a word: a name search, but MODELS and OTHER keep only movies.
      {"VIDEO", {"STUDENTS", "MODELS", "  video demo", "OTHER"}},
      {"vid pic", {"STUDENTS", "  Vida Pickett", "    2026-03-05", "      lob", "MODELS", "OTHER"}},
      {"ann  ann",
       {"STUDENTS", "  Ann Lee", "    2026-03-01", "      drive", "      setup", "    2026-03-06",
        "      wedge", "MODELS", "OTHER"}},
      {"\"Tiger\"",
       {"STUDENTS", "  Tom \"Tiger\" Woods", "    2026-03-04", "      range", "MODELS", "OTHER"}},
      {"k\\s", {"STUDENTS", "MODELS", "  back\\slash", "OTHER"}},
      {"alvarez", {"STUDENTS", "  José Álvarez", "    2026-03-02", "      putt", "MODELS", "OTHER"}},
      {"JOSE", {"STUDENTS", "  José Álvarez", "    2026-03-02", "      putt", "MODELS", "OTHER"}},
      // A view code hides the lessons (and students, folders) without such a video.
      {"FO",
       {"STUDENTS", "  Ann Lee", "    2026-03-06", "      wedge", "  José Álvarez", "    2026-03-02",
        "      putt", "MODELS", "  Tour Pros", "    pro iron", "OTHER"}},
      {"DTL",
       {"STUDENTS", "  Ann Lee", "    2026-03-01", "      drive", "  loose", "MODELS", "  Tour Pros",
        "    pro drive", "OTHER"}},
      {"DTL loose", {"STUDENTS", "  loose", "MODELS", "OTHER"}},
      {"PIC loose", {"STUDENTS", "MODELS", "OTHER"}},
      // Each word in another video: the folder is listed, but no single video holds both.
      {"gate tee", {"STUDENTS", "MODELS", "OTHER", "  Drills"}},
      {"drill", {"STUDENTS", "MODELS", "OTHER", "  Drills", "    gate drill", "    tee drill"}},
  };
  for (const Case &c : cases) {
    // EXPECT lets the remaining texts run after a mismatch, and the streamed text names the case
    // that failed.
    EXPECT_EQ(search(QString::fromUtf8(c.text)), c.rows) << c.text;
  }
}

TEST_F(LibrarySearch, TypingClearsTheSelection) {
  // Row 1 is Ann Lee, which the search for ann still shows. The empty selection therefore comes
  // from typing and not from the row going away.
  list()->selectRowIndexes({1}, false);
  ASSERT_EQ(list()->selectedRowIndexes().size(), 1);
  search("ann");
  EXPECT_TRUE(list()->selectedRowIndexes().isEmpty());
}

TEST_F(LibrarySearch, CategorySwitchesAreStoredAndAtLeastOneStaysOn) {
  choose(1); // Students off
  EXPECT_FALSE(controller->searchCategoryStudents());
  // The stored array follows the tags: index 0 is Students (tag 1), index 1 Models (tag 2) and
  // index 2 Other (tag 3). Tag 0 has no entry, as it switches all three on.
  EXPECT_EQ(UserDefaults::standardUserDefaults()->boolArrayForKey(SelectedSearchFilterUserDefault),
            (QList<bool>{false, true, true}));
  // The switched-off branch is shown whole, the others are still filtered.
  EXPECT_EQ(search("drill"),
            students + QStringList({"MODELS", "OTHER", "  Drills", "    gate drill", "    tee drill"}));

  // Filter All can be chosen while some switch is off, and is disabled once all three are on.
  EXPECT_TRUE(enabled(0));
  choose(0); // Filter All
  EXPECT_EQ(UserDefaults::standardUserDefaults()->boolArrayForKey(SelectedSearchFilterUserDefault),
            (QList<bool>{true, true, true}));
  EXPECT_TRUE(controller->searchCategoryStudents());
  EXPECT_FALSE(enabled(0));
  EXPECT_EQ(search("drill"),
            (QStringList{"STUDENTS", "MODELS", "OTHER", "  Drills", "    gate drill", "    tee drill"}));

  // Each choice flips one switch. Starting from all on, these two leave Students as the last one.
  choose(2);
  choose(3);
  EXPECT_FALSE(enabled(1)); // the last one on cannot be switched off
  EXPECT_TRUE(enabled(2));
  EXPECT_EQ(categoryItem(1)->state(), ControlState::On);
  EXPECT_EQ(categoryItem(2)->state(), ControlState::Off);

  // The switches come back with the next library.
  makeController();
  // This is a new controller, so its switches can come from the stored defaults alone.
  EXPECT_TRUE(controller->searchCategoryStudents());
  EXPECT_FALSE(controller->searchCategoryModels());
  EXPECT_FALSE(controller->searchCategoryOther());
  EXPECT_EQ(categoryItem(3)->state(), ControlState::Off);
}

TEST_F(LibrarySearch, TheSearchMenuListsRecentSearchesUnderItsTags) {
  SearchField *field = controller->searchField();
  field->setRecentSearches({});
  Menu *menu = field->searchMenu();
  // Without recent searches the item tagged 1002 is hidden and the one tagged 1003 shown; with
  // some recorded the two change places.
  EXPECT_TRUE(menu->itemWithTag(1002)->isHidden());
  EXPECT_FALSE(menu->itemWithTag(1003)->isHidden());
  field->setText("ann");
  field->recordCurrentSearch();
  field->setText("FO");
  field->recordCurrentSearch();
  field->setText("ann");
  field->recordCurrentSearch();
  // Recording ann again moves it to the front instead of adding it twice: ann, then FO ann, then
  // ann FO.
  EXPECT_EQ(field->recentSearches(), (QStringList{"ann", "FO"}));
  // The menu is fetched again because it was last read before the searches were recorded.
  menu = field->searchMenu();
  EXPECT_FALSE(menu->itemWithTag(1000)->isHidden());
  EXPECT_FALSE(menu->itemWithTag(1002)->isHidden());
  EXPECT_TRUE(menu->itemWithTag(1003)->isHidden());
  // The recent searches follow directly after the item tagged 1001, newest first. Titles are
  // trimmed so that an indent does not matter.
  const int at = menu->indexOfItem(menu->itemWithTag(1001));
  EXPECT_EQ(menu->itemAtIndex(at + 1)->title().trimmed(), "ann");
  EXPECT_EQ(menu->itemAtIndex(at + 2)->title().trimmed(), "FO");
  // Kept for the next start under the library's autosave name.
  makeController();
  EXPECT_EQ(controller->searchField()->recentSearches(), (QStringList{"ann", "FO"}));
}

} // namespace
