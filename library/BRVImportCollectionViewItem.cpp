/*
 * Takes one tile from a staged row to a playing preview in stages: the form is filled, a timer
 * shows the progress bar, a second one starts the load, and the result either becomes a status
 * text or supplies the movie and thumbnail. The preview waits for two independent events, the
 * movie being loaded and the tile being on screen; both end in the same check, which lets it be
 * set up once. Edits of the name and camera view go straight to the row. The row may be deleted
 * while the tile lives, so its pointer is tested before use.
 */
#include "library/BRVImportCollectionViewItem.h"

#include "library/BRVImportItemView.h"
#include "library/ImportPreviewLoader.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "shell/model/BRVCDImportData.h"
#include "shell/support/StringBRVExtensions.h"

#include "ui_BRVImportCollectionViewItemView.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>

namespace {

// The delays run one after the other, so loading starts about 300 ms after the tile is made.
constexpr int kShowIndicatorsDelayMs = 100;
constexpr int kLoadMovieDelayMs = 200;

struct ViewEntry {
  QString code;
  QString name;
  qint64 index = 0;
};

// The camera views of the resource "Lookups" ("metadataView"), in list order.
QList<ViewEntry> viewEntries() {
  QList<ViewEntry> entries;
  const QString path =
      Bundle::mainBundle().pathForResource(QStringLiteral("Lookups"), QStringLiteral("plist"));
  // A value that is not a map reads as an empty one; the list is then empty and the tile gets no
  // camera view buttons.
  const QVariantMap lookups = PropertyList::fromFile(path).toMap();
  for (const QVariant &v : lookups.value(QStringLiteral("metadataView")).toList()) {
    const QVariantMap entry = v.toMap();
    entries.append({entry.value(QStringLiteral("Code")).toString(),
                    entry.value(QStringLiteral("Name")).toString(),
                    entry.value(QStringLiteral("Index")).toLongLong()});
  }
  return entries;
}

} // namespace

BRVImportCollectionViewItem::BRVImportCollectionViewItem(BRVCDImportData *row, QObject *parent)
    : QObject(parent), _row(row) {
  // Created without a parent and deleted by the destructor. The grid later puts it into its
  // canvas, but this object remains responsible for it.
  _view = new BRVImportItemView;
  _form = std::make_unique<Ui::BRVImportCollectionViewItemView>();
  _form->setupUi(_view);
  awakeFromNib();
}

// Everything that could call back into this object is cut first: the pending load, the
// notification and the movie view's delegate. The view goes last because the form's pointers refer
// to its children.
BRVImportCollectionViewItem::~BRVImportCollectionViewItem() {
  _loadToken.reset();
  NotificationCenter::defaultCenter()->removeObserver(this);
  if (_form) {
    _form->movieView->setDelegate(nullptr);
  }
  delete _view;
}

BRVCDImportData *BRVImportCollectionViewItem::representedObject() const {
  return _row.data();
}

ImportMovieView *BRVImportCollectionViewItem::movieView() const {
  return _form->movieView;
}
QLineEdit *BRVImportCollectionViewItem::displayName() const {
  return _form->displayName;
}
QWidget *BRVImportCollectionViewItem::videoView() const {
  return _form->videoView;
}
QProgressBar *BRVImportCollectionViewItem::progressIndicator() const {
  return _form->progressIndicator;
}
QLabel *BRVImportCollectionViewItem::movieStatusTextField() const {
  return _form->movieStatusTextField;
}

void BRVImportCollectionViewItem::awakeFromNib() {
  movieView()->setDelegate(this);
  movieView()->hide();
  progressIndicator()->hide();
  movieStatusTextField()->hide();
  // Each tile observes this, so one post from the margin of a single tile deselects them all.
  NotificationCenter::defaultCenter()->addObserver(this, ImportItemDeselectedNotification, {},
                                                   [this](const Notification &) { deselectImportItem(); });
  connect(_view, &BRVImportItemView::tileClicked, this, &BRVImportCollectionViewItem::clicked);

  // The name edits the row's title: the name the stored video gets.
  if (_row) {
    displayName()->setText(_row->title());
  }
  // The signal can also arrive without a change, for example on Return, so the row is written only
  // when the text differs.
  connect(displayName(), &QLineEdit::editingFinished, this, [this] {
    if (_row && _row->title() != displayName()->text()) {
      _row->setTitle(displayName()->text());
    }
  });

  // The camera view as a row of segments (rounded, as one control); a second click clears it.
  _viewButtons = new QButtonGroup(this);
  // An exclusive group would not let a click uncheck the active button, so the click handler below
  // keeps at most one checked.
  _viewButtons->setExclusive(false);
  auto *layout = videoView()->layout();
  for (const ViewEntry &entry : viewEntries()) {
    auto *button = new QToolButton(videoView());
    button->setText(entry.code);
    button->setToolTip(localizedString(entry.name));
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setChecked(_row && _row->metadataViewID() == entry.index);
    button->setProperty("viewIndex", entry.index);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(button);
    _viewButtons->addButton(button);
  }
  videoView()->setStyleSheet(QStringLiteral(
      "QToolButton { border: 1px solid palette(mid); padding: 2px 4px; background: palette(button); }"
      "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text); }"
      "QToolButton:first { border-top-left-radius: 5px; border-bottom-left-radius: 5px; }"
      "QToolButton:last { border-top-right-radius: 5px; border-bottom-right-radius: 5px; }"));
  // Runs for user clicks only, so unchecking the others does not call it again. With view 2
  // active, clicking 3 unchecks 2 and stores 3; clicking 3 again leaves nothing checked and stores
  // 0, the value for no view.
  connect(_viewButtons, &QButtonGroup::buttonClicked, this, [this](QAbstractButton *clicked) {
    const qint64 index = clicked->isChecked() ? clicked->property("viewIndex").toLongLong() : 0;
    for (QAbstractButton *b : _viewButtons->buttons()) {
      if (b != clicked) {
        b->setChecked(false);
      }
    }
    if (_row) {
      _row->setMetadataViewID(index);
    }
  });

  Dispatch::mainAfter(
      kShowIndicatorsDelayMs, [this] { showLoadingIndicators(); }, this);
}

void BRVImportCollectionViewItem::showLoadingIndicators() {
  progressIndicator()->show();
  Dispatch::mainAfter(
      kLoadMovieDelayMs, [this] { loadMovie(); }, this);
}

// Replaces the progress bar with a text, the end state of a file that gives no preview.
void BRVImportCollectionViewItem::showStatus(const QString &text) {
  progressIndicator()->hide();
  movieStatusTextField()->setText(text);
  movieStatusTextField()->show();
}

void BRVImportCollectionViewItem::loadMovie() {
  const QString path = _row ? _row->fileName() : QString();
  if (path.isEmpty()) {
    return;
  }
  // A new token takes the place of an earlier one, so calling this again drops a load still under
  // way. The path is captured by value, so the log can name the file even if the row has gone.
  _loadToken = std::make_shared<int>(0);
  ImportPreviewLoader::load(path, _loadToken, [this, path](const ImportPreviewLoader::Result &result) {
    _loadToken.reset();
    switch (result.outcome) {
    case ImportPreviewLoader::Outcome::InvalidFile:
      showStatus(localizedString(QStringLiteral("Invalid movie file.")));
      BRVExtensions::logStringToFile(QStringLiteral("%@: %@"),
                                     {localizedString(QStringLiteral("Invalid movie file")), path});
      return;
    case ImportPreviewLoader::Outcome::Unplayable:
      showStatus(localizedString(QStringLiteral("Unable to load movie")));
      return;
    case ImportPreviewLoader::Outcome::Playable:
      _movie = result.asset;
      _thumbnailTIFF = result.thumbnailTIFF;
      // Every row gets its thumbnail, seen or not, so that storing never decodes posters itself.
      storeThumbnail();
      showPreviewIfReady();
      return;
    }
  });
}

// Scrolling away only clears the flag; a preview that was already set up stays.
void BRVImportCollectionViewItem::setOnScreen(bool onScreen) {
  _onScreen = onScreen;
  showPreviewIfReady();
}

// Called when the movie arrives and when visibility changes, so whichever comes last starts the
// preview. A tile that stays off screen keeps its movie but creates no player.
void BRVImportCollectionViewItem::showPreviewIfReady() {
  if (_previewSetUp || !_movie || !_onScreen) {
    return;
  }
  _previewSetUp = true;
  movieView()->setupMovieWithMovieAsset(_movie, QMatrix4x4());
}

// The movie view stays hidden until it has a picture to show, and the progress bar fills that
// time.
void BRVImportCollectionViewItem::importMovieViewWithDidDisplayMovie(const AssetPtr &) {
  progressIndicator()->hide();
  movieStatusTextField()->hide();
  movieView()->show();
  storeThumbnail();
}

// An empty thumbnail does not overwrite an existing one, and equal bytes are not written again, so
// the second call after the first frame normally leaves the row unmodified.
void BRVImportCollectionViewItem::storeThumbnail() {
  if (_row && !_thumbnailTIFF.isEmpty() && _row->thumbnailImage() != _thumbnailTIFF) {
    _row->setThumbnailImage(_thumbnailTIFF);
  }
}

// Deselection through the notification bypasses the grid and its selectionChanged signal, so
// listeners learn of it from this post. It is sent even when the state stays the same.
void BRVImportCollectionViewItem::setSelected(bool selected) {
  _selected = selected;
  _view->setSelected(selected);
  _view->update();
  NotificationCenter::defaultCenter()->post(ImportSelectionDidChangeNotification);
}

void BRVImportCollectionViewItem::deselectImportItem() {
  setSelected(false);
}
