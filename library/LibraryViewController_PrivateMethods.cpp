// The library's search: which children each item shows for the search field's text and the three
// category switches. Name words are matched literally (as predicate arguments), ignoring case and
// diacritics; view codes keep one camera view; "PIC" and "VID" keep pictures or movies.
#include "library/BRVSourceList.h"
#include "library/LibrarySearchText.h"
#include "library/LibraryViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/SearchField.h"
#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDStudent.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCDVideoGroup.h"

#include <algorithm>
#include <vector>

namespace {

// Copies the pointers into a list of the base type, which sorted and the callers' return types
// need; the objects themselves are shared.
template <class T> QList<BRVCDSourceListItem *> items(const QList<T *> &objects) {
  return QList<BRVCDSourceListItem *>(objects.begin(), objects.end());
}

// Items with equal keys keep the order they came in, thanks to the stable sort. QString's <
// compares code units, so "Zoe" comes before "adam" unless sortString evens out case. The list
// must hold no null pointers.
QList<BRVCDSourceListItem *> sorted(const QList<BRVCDSourceListItem *> &list) {
  // Each key is read once: reading an attribute costs more than comparing two strings.
  std::vector<std::pair<QString, BRVCDSourceListItem *>> keyed;
  keyed.reserve(size_t(list.size()));
  for (BRVCDSourceListItem *item : list) {
    keyed.emplace_back(item->sortString(), item);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  QList<BRVCDSourceListItem *> out;
  out.reserve(list.size());
  for (const auto &entry : keyed) {
    out.append(entry.second);
  }
  return out;
}

// A null predicate stands for "no name words" and lets everything through.
template <class T> QList<T *> matching(const QList<T *> &objects, const PredicatePtr &predicate) {
  return predicate ? filteredUsingPredicate(objects, *predicate) : objects;
}

QList<BRVCDVideo *> withView(const QList<BRVCDVideo *> &videos, qint64 viewID) {
  QList<BRVCDVideo *> out;
  for (BRVCDVideo *video : videos) {
    if (video->metadataViewID() == viewID) {
      out.append(video);
    }
  }
  return out;
}

// Only models and other folders have videos here; any other item, or null, gives an empty list.
QList<BRVCDVideo *> videosOf(BRVCDSourceListItem *folder) {
  if (auto *model = qobject_cast<BRVCDModel *>(folder)) {
    return model->videos();
  }
  if (auto *other = qobject_cast<BRVCDOtherFolder *>(folder)) {
    return other->videos();
  }
  return {};
}

// A group is recognised by its displayed title in the current language. Its title must therefore
// come from the same localisation key, or librarySourceArrayForItem treats it as an ordinary group
// and leaves it unfiltered.
bool hasTitle(const BRVCDSourceListItem *item, const QString &key) {
  return item->title() == Bundle::mainBundle().localizedString(key);
}

} // namespace

// A missing search field counts as an empty search, so the methods built on this need no check of
// their own.
QString LibraryViewController::searchText() const {
  return searchField() ? searchField()->text() : QString();
}

QStringList LibraryViewController::removeSpecialSearchPlacholdersFromItems(const QStringList &words) const {
  return LibrarySearchText::nameWords(words, _viewCodes);
}

// The value -1 means that the text names no camera view; callers test for it before they filter.
qint64 LibraryViewController::viewFilterID() const {
  return LibrarySearchText::viewFilterID(searchText(), _viewCodes);
}

// Looks through the whole text as typed, not through the split words that the name predicates use.
bool LibraryViewController::searchContainsPictureFilterKeyword() const {
  return searchText().contains(LibrarySearchText::PictureKeyword);
}

bool LibraryViewController::searchContainsVideoFilterKeyword() const {
  return searchText().contains(LibrarySearchText::VideoKeyword);
}

bool LibraryViewController::searchContainsMediaFilterKeywords() const {
  return LibrarySearchText::containsMediaKeywords(searchText());
}

// Every word must occur in the title, in any order: "anna 2" needs both "anna" and "2". Null is
// returned when no name words are left, which callers take as no name filter.
PredicatePtr LibraryViewController::objectNamePredicate() const {
  const QStringList words = removeSpecialSearchPlacholdersFromItems(LibrarySearchText::words(searchText()));
  if (words.isEmpty()) {
    return nullptr;
  }
  QList<PredicatePtr> parts;
  for (const QString &word : words) {
    parts.append(Predicate::withFormat(QStringLiteral("title CONTAINS[cd] %@"), {word}));
  }
  return Predicate::andPredicate(parts);
}

// Either the folder's own title holds all the words, or its videos' titles do. Each word may be
// met by a different video, so "anna serve" finds a folder with videos "Anna" and "Serve". A
// folder "Anna" whose only video is "Serve" fails both halves.
PredicatePtr LibraryViewController::childVideoNamePredicate() const {
  const QStringList words = removeSpecialSearchPlacholdersFromItems(LibrarySearchText::words(searchText()));
  if (words.isEmpty()) {
    return nullptr;
  }
  QList<PredicatePtr> own;
  QList<PredicatePtr> inVideos;
  for (const QString &word : words) {
    own.append(Predicate::withFormat(QStringLiteral("title CONTAINS[cd] %@"), {word}));
    inVideos.append(Predicate::withFormat(QStringLiteral("ANY videos.title CONTAINS[cd] %@"), {word}));
  }
  return Predicate::orPredicate({Predicate::andPredicate(own), Predicate::andPredicate(inVideos)});
}

QList<BRVCDVideo *>
LibraryViewController::filterMediaKeywordsFromArray(const QList<BRVCDVideo *> &videos) const {
  // The picture keyword decides: if it is present only images stay, even beside the video keyword.
  // With the video keyword alone the flag is false and the comparison below keeps what is not an
  // image.
  const bool pictures = searchContainsPictureFilterKeyword();
  if (!pictures && !searchContainsVideoFilterKeyword()) {
    return videos;
  }
  QList<BRVCDVideo *> out;
  for (BRVCDVideo *video : videos) {
    if (video->isImage() == pictures) {
      out.append(video);
    }
  }
  return out;
}

// Picks the children to show by the item's type. A category switched off is not hidden: the search
// just leaves it alone and its items show all their children. Null gives an empty list.
QList<BRVCDSourceListItem *>
LibraryViewController::librarySourceArrayForItem(BRVCDSourceListItem *item) const {
  if (!item) {
    return {};
  }
  // Any one of the three criteria is enough. The predicate is built here only to see whether there
  // are name words.
  const bool filtering = objectNamePredicate() || viewFilterID() != -1 || searchContainsMediaFilterKeywords();
  if (!filtering) {
    return sorted(item->children());
  }
  if (auto *group = qobject_cast<BRVCDVideoGroup *>(item)) {
    if (hasTitle(group, QStringLiteral("STUDENTS"))) {
      return _searchCategoryStudents ? librarySourceForStudentsGroupItem(group) : sorted(item->children());
    }
    if (hasTitle(group, QStringLiteral("MODELS"))) {
      return _searchCategoryModels ? librarySourceForModelsGroupItem(group) : sorted(item->children());
    }
    if (hasTitle(group, QStringLiteral("OTHER"))) {
      return _searchCategoryOther ? librarySourceForOtherFoldersGroupItem(group) : sorted(item->children());
    }
    return sorted(item->children());
  }
  if (auto *student = qobject_cast<BRVCDStudent *>(item)) {
    return _searchCategoryStudents ? librarySourceForStudentItem(student) : sorted(item->children());
  }
  if (auto *lesson = qobject_cast<BRVCDLesson *>(item)) {
    return _searchCategoryStudents ? librarySourceForLessonItem(lesson) : sorted(item->children());
  }
  if (qobject_cast<BRVCDModel *>(item)) {
    return _searchCategoryModels ? librarySourceForModelAndOtherFolderItems(item) : sorted(item->children());
  }
  if (qobject_cast<BRVCDOtherFolder *>(item)) {
    return _searchCategoryOther ? librarySourceForModelAndOtherFolderItems(item) : sorted(item->children());
  }
  // Any other type of item is not filtered.
  return sorted(item->children());
}

// Names are matched on the group's direct children only, not on lessons or videos below them. With
// a view code or media keyword, a student also needs at least one lesson that still has a video.
QList<BRVCDSourceListItem *>
LibraryViewController::librarySourceForStudentsGroupItem(BRVCDVideoGroup *group) const {
  QList<BRVCDSourceListItem *> entries = sorted(matching(group->children(), objectNamePredicate()));
  const qint64 viewID = viewFilterID();
  // A search by name alone ends here, so a student without lessons is still listed.
  if (viewID == -1 && !searchContainsMediaFilterKeywords()) {
    return entries;
  }
  QList<BRVCDSourceListItem *> kept;
  for (BRVCDSourceListItem *entry : std::as_const(entries)) {
    if (auto *student = qobject_cast<BRVCDStudent *>(entry)) {
      // This check also fills the memo for the student and for its lessons, so later requests for
      // their children under the same text need no second pass.
      if (!librarySourceForStudentItem(student).isEmpty()) {
        kept.append(entry);
      }
    } else if (auto *video = qobject_cast<BRVCDVideo *>(entry)) {
      // A video stored directly under the group has no lessons: it passes the rule a lesson's
      // videos pass (view code and media choice).
      QList<BRVCDVideo *> one{video};
      // The single video is wrapped in a list so that the same helpers as in lessonVideos decide
      // about it.
      if (viewID != -1) {
        one = withView(one, viewID);
      }
      if (searchContainsMediaFilterKeywords()) {
        one = filterMediaKeywordsFromArray(one);
      }
      if (!one.isEmpty()) {
        kept.append(entry);
      }
    }
  }
  return sorted(kept);
}

// The memo holds results for one search text and is emptied at the first lookup after the text
// changes. The returned pointer leads into the memo, so callers copy the list at once, before
// another insert can move it.
const QList<BRVCDSourceListItem *> *LibraryViewController::memoized(const QObject *item) const {
  if (_memoText != searchText()) {
    _memo.clear();
    _memoText = searchText();
  }
  const auto it = _memo.constFind(item);
  return it == _memo.constEnd() ? nullptr : &*it;
}

// Call this only after memoized has returned null for the item, since that lookup is what ties the
// memo to the current text.
QList<BRVCDSourceListItem *>
LibraryViewController::remember(const QObject *item, const QList<BRVCDSourceListItem *> &children) const {
  _memo.insert(item, children);
  return children;
}

QList<BRVCDSourceListItem *> LibraryViewController::librarySourceForStudentItem(BRVCDStudent *student) const {
  if (const auto *known = memoized(student)) {
    return *known;
  }
  // studentLessons runs before the insert, so the lessons' own entries go into the memo ahead of
  // the student's.
  return remember(student, studentLessons(student));
}

// Name words do not narrow the lessons: they have already chosen the student. Without a view code
// or media keyword, empty lessons are listed too.
QList<BRVCDSourceListItem *> LibraryViewController::studentLessons(BRVCDStudent *student) const {
  const QList<BRVCDSourceListItem *> lessons = sorted(items(student->lessons()));
  if (viewFilterID() == -1 && !searchContainsMediaFilterKeywords()) {
    return lessons;
  }
  QList<BRVCDSourceListItem *> kept;
  for (BRVCDSourceListItem *lesson : lessons) {
    // The cast holds because the list was made from student->lessons() a few steps above.
    if (!librarySourceForLessonItem(static_cast<BRVCDLesson *>(lesson)).isEmpty()) {
      kept.append(lesson);
    }
  }
  return kept;
}

QList<BRVCDSourceListItem *> LibraryViewController::librarySourceForLessonItem(BRVCDLesson *lesson) const {
  if (const auto *known = memoized(lesson)) {
    return *known;
  }
  return remember(lesson, lessonVideos(lesson));
}

// The two filters narrow one after the other: of five videos with three in the wanted view, two of
// them pictures, a picture search shows two. Name words are not applied, so a student found by
// name keeps these videos.
QList<BRVCDSourceListItem *> LibraryViewController::lessonVideos(BRVCDLesson *lesson) const {
  QList<BRVCDVideo *> videos = lesson->videos();
  if (const qint64 viewID = viewFilterID(); viewID != -1) {
    videos = withView(videos, viewID);
  }
  if (searchContainsMediaFilterKeywords()) {
    videos = filterMediaKeywordsFromArray(videos);
  }
  return sorted(items(videos));
}

QList<BRVCDSourceListItem *>
LibraryViewController::librarySourceForModelsGroupItem(BRVCDVideoGroup *group) const {
  return librarySourceForModelAndOtherFolderGroupItem(group, QStringLiteral("models"));
}

QList<BRVCDSourceListItem *>
LibraryViewController::librarySourceForOtherFoldersGroupItem(BRVCDVideoGroup *group) const {
  return librarySourceForModelAndOtherFolderGroupItem(group, QStringLiteral("otherFolders"));
}

QList<BRVCDSourceListItem *>
LibraryViewController::librarySourceForModelAndOtherFolderGroupItem(BRVCDVideoGroup *group,
                                                                    const QString &usingKeyPath) const {
  // The key path only selects between two getters: "models" takes the models and any other text
  // takes the other folders.
  QList<BRVCDVideo *> ownVideos = group->videos();
  QList<BRVCDSourceListItem *> folders =
      usingKeyPath == QLatin1String("models") ? items(group->models()) : items(group->otherFolders());
  // Videos directly in the group are matched by their own title, folders by their title or their
  // videos' titles. Both predicates come from the same words, so the second is not null when the
  // first is not.
  if (const PredicatePtr name = objectNamePredicate()) {
    ownVideos = filteredUsingPredicate(ownVideos, *name);
    folders = filteredUsingPredicate(folders, *childVideoNamePredicate());
  }
  ownVideos = filterMediaKeywordsFromArray(ownVideos);
  const qint64 viewID = viewFilterID();
  // Without a view code the folders are listed by name match alone; the media keywords have
  // narrowed only the group's own videos.
  if (viewID == -1) {
    return sorted(items(ownVideos) + folders);
  }
  ownVideos = filterMediaKeywordsFromArray(withView(ownVideos, viewID));
  QList<BRVCDSourceListItem *> keptFolders;
  for (BRVCDSourceListItem *folder : std::as_const(folders)) {
    // With a view code a folder stays only if opening it would show something.
    if (!librarySourceForModelAndOtherFolderItems(folder).isEmpty()) {
      keptFolders.append(folder);
    }
  }
  return sorted(items(ownVideos) + keptFolders);
}

QList<BRVCDSourceListItem *>
LibraryViewController::librarySourceForModelAndOtherFolderItems(BRVCDSourceListItem *folder) const {
  QList<BRVCDVideo *> videos = videosOf(folder);
  // If the folder's own title matches, the name filter is skipped and its videos all go on to the
  // next steps. For "serve", a folder "Serve drills" keeps them all, while a folder "Club" keeps
  // only videos with "serve" in the title.
  if (const PredicatePtr name = objectNamePredicate(); name && !name->evaluateWithObject(folder)) {
    videos = filteredUsingPredicate(videos, *name);
  }
  if (const qint64 viewID = viewFilterID(); viewID != -1) {
    videos = withView(videos, viewID);
  }
  return sorted(items(filterMediaKeywordsFromArray(videos)));
}

// The selection is held as row numbers, which point at other items once the filter changes the
// rows, so it is cleared before the refresh.
void LibraryViewController::updateSearchFilter(const ActionSender &) {
  if (BRVSourceList *list = libraryList()) {
    list->selectRowIndexes({}, false);
  }
  refreshLibrary();
}

void LibraryViewController::selectSearchField(const ActionSender &) {
  if (SearchField *field = searchField()) {
    field->setFocus(Qt::ShortcutFocusReason);
    // With the old text selected, typing replaces it.
    field->selectAll();
  }
}

// Only the focus moves; the search text stays, and with it the filter.
void LibraryViewController::deselectSearchField(const ActionSender &) {
  if (BRVSourceList *list = libraryList()) {
    list->setFocus(Qt::OtherFocusReason);
  }
}
