/*
 * Drives the editing sheet of one library video, from building its widgets to storing what the
 * user chose. The window load creates the form and then fills it from the record, so the video has
 * to be set before that. The preview comes later through two chained delays, one to show the
 * progress indicator and one to load the movie. On OK the controls are read back into the record,
 * files are renamed through a journal if the title changed, and one call at the end commits or
 * saves it all.
 */
#include "library/VideoEditorWindowController.h"

#include "library/DoubleSlider.h"
#include "library/ImportMovieView.h"
#include "library/LibraryFolderPaths.h"
#include "library/LibraryImportPipeline.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/AppWindow.h"
#include "shell/media/AVAssetZembrix.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/model/BRVCDVideo.h"
#include "shell/model/BRVCommon.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVFileJournal.h"
#include "shell/support/StringBRVExtensions.h"
#include "shell/support/URLZembrix.h"

#include "ui_VideoEditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

namespace {

constexpr int kShowIndicatorsDelayMs = 100;
constexpr int kLoadMovieDelayMs = 200;
constexpr int kLabelCount = 8;

// Reads a property list from the main bundle by its base name. A root that is not a dictionary
// gives an empty map, so callers then see missing keys and fall back to default values.
QVariantMap resource(const QString &name) {
  return PropertyList::fromFile(Bundle::mainBundle().pathForResource(name, QStringLiteral("plist"))).toMap();
}

// Refills a menu so that each item carries its tag as item data. The position and the tag of an
// item can differ, and the code that loads and stores the record depends on which of the two is
// used.
void fillPopUp(QComboBox *popup, const QString &key) {
  popup->clear();
  for (const VideoEditorWindowController::MenuEntry &entry :
       VideoEditorWindowController::createMenuForMetadata(key)) {
    popup->addItem(entry.title, entry.tag);
  }
}

// "a/b.c" -> "a"; "b.c" -> "".
QString folderOf(const QString &relativePath) {
  const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : relativePath.left(slash);
}

// Puts a path back together after folderOf. An empty folder adds no slash, so a file at the top of
// the bundle stays "b.mov" and does not become "/b.mov".
QString joined(const QString &folder, const QString &name) {
  return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

} // namespace

VideoEditorWindowController::VideoEditorWindowController(const QString &windowNibName, QObject *parent)
    : WindowController(windowNibName, parent) {}

VideoEditorWindowController::~VideoEditorWindowController() {
  // The form is null if the window was never loaded. The movie is taken out here because this body
  // runs before the members and the base class are destroyed.
  if (_form) {
    _form->movieView->removeMovie();
  }
}

BRVCDVideo *VideoEditorWindowController::videoData() const {
  // The record is held through a QPointer, which clears itself when the object is deleted. The
  // result can therefore turn null between two calls, so code that runs after a delay has to ask
  // again and test it.
  return qobject_cast<BRVCDVideo *>(_videoData.data());
}

void VideoEditorWindowController::setVideoData(BRVCDVideo *video) {
  _videoData = video;
}

ImportMovieView *VideoEditorWindowController::movieView() const {
  // Like the other outlet accessors below, this returns null until loadWindow has created the
  // form. Methods that use the outlets without a test may only run after that.
  return _form ? _form->movieView : nullptr;
}
QProgressBar *VideoEditorWindowController::progressIndicator() const {
  return _form ? _form->progressIndicator : nullptr;
}
QLabel *VideoEditorWindowController::movieStatusTextField() const {
  return _form ? _form->movieStatusTextField : nullptr;
}
QLabel *VideoEditorWindowController::movieDateLabel() const {
  return _form ? _form->movieDateLabel : nullptr;
}
QLineEdit *VideoEditorWindowController::videoNameTextField() const {
  return _form ? _form->videoNameTextField : nullptr;
}
QCheckBox *VideoEditorWindowController::highSpeedCheckbox() const {
  return _form ? _form->highSpeedCheckbox : nullptr;
}
QComboBox *VideoEditorWindowController::viewPopUpButton() const {
  return _form ? _form->viewPopUpButton : nullptr;
}
QComboBox *VideoEditorWindowController::clubPopUpButton() const {
  return _form ? _form->clubPopUpButton : nullptr;
}
QComboBox *VideoEditorWindowController::locationPopUpButton() const {
  return _form ? _form->locationPopUpButton : nullptr;
}
QComboBox *VideoEditorWindowController::swingTypePopUpButton() const {
  return _form ? _form->swingTypePopUpButton : nullptr;
}
DoubleSlider *VideoEditorWindowController::trimSlider() const {
  return _form ? _form->trimSlider : nullptr;
}
QPushButton *VideoEditorWindowController::trimButton() const {
  return _form ? _form->trimButton : nullptr;
}
QLabel *VideoEditorWindowController::trimLabel() const {
  return _form ? _form->trimLabel : nullptr;
}
QPushButton *VideoEditorWindowController::okayButton() const {
  return _form ? _form->okayButton : nullptr;
}
QPushButton *VideoEditorWindowController::cancelButton() const {
  return _form ? _form->cancelButton : nullptr;
}

QList<VideoEditorWindowController::MenuEntry>
VideoEditorWindowController::createMenuForMetadata(const QString &key) {
  // "-None-" is always first with tag 0, which shifts the entries of the list by one: the first
  // lookup entry sits at position 1. Reordering the list changes what stored positions mean.
  QList<MenuEntry> entries{{localizedString(QStringLiteral("-None-")), 0}};
  for (const QVariant &v : resource(QStringLiteral("Lookups")).value(key).toList()) {
    const QVariantMap entry = v.toMap();
    const QString name = entry.value(QStringLiteral("Name")).toString();
    // An entry with a code shows both parts, so code "A" and name "B" give "A - B". Without a code
    // the name stands alone.
    const QString title =
        entry.contains(QStringLiteral("Code"))
            ? formatString(QStringLiteral("%@ - %@"), {entry.value(QStringLiteral("Code")), name})
            : name;
    entries.append({title, entry.value(QStringLiteral("Index")).toLongLong()});
  }
  return entries;
}

// Draws one icon per label, in the order of the segment ids. Index 0 is the crossed circle for no
// label, the others are squares filled from the settings.
QList<QIcon> VideoEditorWindowController::createColorSegmentImages() {
  const QVariantMap settings = resource(QStringLiteral("Settings"));
  QList<QIcon> icons;
  for (int i = 0; i < kLabelCount; ++i) {
    QIcon icon;
    for (int scale : {1, 2}) {
      QImage image(16 * scale, 16 * scale, QImage::Format_ARGB32_Premultiplied);
      // The ratio makes the painter work in points: both images are drawn with the same 0 to 16
      // coordinates, though the second has 32 x 32 pixels. It has to be set before the painter is
      // opened on the image.
      image.setDevicePixelRatio(scale);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      const QRectF square(0, 0, 16, 16);
      if (i == 0) {
        // "No label": a stop sign, 12 x 12 in the square inset by 2.
        const QRectF mark(2, 2, 12, 12);
        painter.setPen(QPen(QColor(90, 90, 90), 1.5));
        // The inset is half of the 1.5 pen width, so the outer edge of the stroke stays inside the
        // 12 x 12 mark.
        painter.drawEllipse(mark.adjusted(0.75, 0.75, -0.75, -0.75));
        painter.drawLine(QPointF(5, 5), QPointF(11, 11));
        painter.drawLine(QPointF(11, 5), QPointF(5, 11));
      } else {
        // The key number is one above the segment index: segment 1 reads "LabelColor2" and segment
        // 7 reads "LabelColor8". Red, green and blue are divided by 255, so 51 becomes 0.2, while
        // alpha is used as stored, from 0 to 1. A missing entry gives a fully transparent fill.
        const QVariantMap c = settings.value(formatString(QStringLiteral("LabelColor%ld"), {i + 1})).toMap();
        painter.fillRect(square, QColor::fromRgbF(c.value(QStringLiteral("Red")).toDouble() / 255.0,
                                                  c.value(QStringLiteral("Green")).toDouble() / 255.0,
                                                  c.value(QStringLiteral("Blue")).toDouble() / 255.0,
                                                  c.value(QStringLiteral("Alpha")).toDouble()));
      }
      // A black line one point wide inside the square's edge.
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.setPen(QPen(Qt::black, 1.0));
      painter.setBrush(Qt::NoBrush);
      // A one-point pen is centred on its path, so the half-point inset makes the line cover the
      // outermost point of the square without being clipped.
      painter.drawRect(square.adjusted(0.5, 0.5, -0.5, -0.5));
      // Painting has to be finished before the image is converted to a pixmap.
      painter.end();
      icon.addPixmap(QPixmap::fromImage(image));
    }
    icons.append(icon);
  }
  return icons;
}

void VideoEditorWindowController::loadWindow() {
  auto *content = new QWidget;
  _form = std::make_unique<Ui::VideoEditor>();
  _form->setupUi(content);
  setWindowWithContent(content, localizedString(QStringLiteral("Video Details")));
}

// Fills the controls once the form exists. Menus and label segments are built before the record is
// read, because selecting a value needs the items to be there.
void VideoEditorWindowController::awakeFromNib() {
  movieStatusTextField()->setText(localizedString(QStringLiteral("Loading media...")));
  movieView()->hide();
  progressIndicator()->hide();
  setUpTrimming();

  fillPopUp(viewPopUpButton(), QStringLiteral("metadataView"));
  fillPopUp(clubPopUpButton(), QStringLiteral("metadataClub"));
  fillPopUp(locationPopUpButton(), QStringLiteral("metadataLocation"));
  fillPopUp(swingTypePopUpButton(), QStringLiteral("metadataType"));

  _labelSegments = new QButtonGroup(this);
  _labelSegments->setExclusive(true);
  const QList<QIcon> images = createColorSegmentImages();
  // The names, the icons and the button ids share one index, and that index is also the label
  // colour stored in the record. A change of order or count has to be made in all of them and in
  // kLabelCount.
  static const char *labelNames[] = {"None", "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};
  for (int i = 0; i < kLabelCount; ++i) {
    auto *segment = new QToolButton(_form->labelColorSegmentedControl);
    segment->setIcon(images.value(i));
    segment->setIconSize(QSize(16, 16));
    segment->setCheckable(true);
    segment->setToolTip(localizedString(QString::fromLatin1(labelNames[i])));
    _form->labelColorSegmentedControl->layout()->addWidget(segment);
    _labelSegments->addButton(segment, i);
  }

  connect(okayButton(), &QPushButton::clicked, this, [this] { acceptSheet(); });
  connect(cancelButton(), &QPushButton::clicked, this, [this] { cancelSheet(); });
  // Escape is Cancel, as in the other editors; not while a trim runs (Cancel is off then).
  cancelButton()->setShortcut(QKeySequence(Qt::Key_Escape));

  BRVCDVideo *video = videoData();
  // Without a video the buttons still work and the sheet can be closed, but no preview is
  // scheduled.
  if (!video) {
    disableTrimming();
    return;
  }
  const QString created = video->creationDateString();
  movieDateLabel()->setText(created.isEmpty() ? localizedString(QStringLiteral("Unknown")) : created);
  videoNameTextField()->setText(video->title());
  highSpeedCheckbox()->setChecked(video->metadataHighSpeed());
  // View, club and location are stored as positions in their menus; the swing type as the tag.
  auto selectPosition = [](QComboBox *popup, qint64 position) {
    // A stored position outside the menu falls back to "-None-". With 3 items, 2 is kept, while 3
    // or -1 selects 0.
    popup->setCurrentIndex(position >= 0 && position < popup->count() ? int(position) : 0);
  };
  selectPosition(viewPopUpButton(), video->metadataViewID());
  selectPosition(clubPopUpButton(), video->metadataClubID());
  selectPosition(locationPopUpButton(), video->metadataLocationID());
  // The tag is looked up in the item data, and findData gives -1 for a tag that is no longer in
  // the list, which also selects "-None-".
  const int typeIndex = swingTypePopUpButton()->findData(video->metadataTypeID());
  swingTypePopUpButton()->setCurrentIndex(typeIndex >= 0 ? typeIndex : 0);
  // A stored colour that has no segment leaves all of them unchecked.
  if (QAbstractButton *segment = _labelSegments->button(int(video->metadataLabelColor()))) {
    segment->setChecked(true);
  }
  // The load starts about 300 ms after this point: 100 ms until the indicator shows, then 200 ms
  // until loadMovie runs. The gap lets the event loop paint the sheet and the indicator first.
  Dispatch::mainAfter(
      kShowIndicatorsDelayMs, [this] { showLoadingIndicators(); }, this);
  if (video->isImage()) {
    disableTrimming();
  }
}

void VideoEditorWindowController::showLoadingIndicators() {
  progressIndicator()->show();
  movieStatusTextField()->setText(localizedString(QStringLiteral("Loading media...")));
  movieStatusTextField()->show();
  Dispatch::mainAfter(
      kLoadMovieDelayMs, [this] { loadMovie(); }, this);
}

void VideoEditorWindowController::loadMovie() {
  // The record is fetched again because it may have been deleted during the delay.
  BRVCDVideo *video = videoData();
  if (!video || video->bundlePath().isEmpty()) {
    return;
  }
  // The record stores its path relative to the data bundle, so the full path is built at the time
  // of use.
  const QUrl url = QUrl::fromLocalFile(BRVAppWorkspace::sharedInstance()->fullPathForDataBundle() +
                                       QLatin1Char('/') + video->bundlePath());
  // Stills are shown too: they become one-frame movies.
  if (!Zembrix::isAudioVisualFile(url) && !Zembrix::isImageFile(url)) {
    progressIndicator()->hide();
    movieStatusTextField()->setText(localizedString(QStringLiteral("Invalid movie file.")));
    return;
  }
  progressIndicator()->hide();
  movieStatusTextField()->hide();
  movieView()->setupMovieWithMovieAsset(Zembrix::assetConvertingImagesAtURL(url), video->layerTransform());
  movieView()->show();
}

// Switches the whole sheet, including OK and Cancel. Passing true also turns the trim controls
// back on, so a caller showing a still image has to call disableTrimming afterwards.
void VideoEditorWindowController::enableControls(bool enabled) {
  for (QWidget *control :
       {static_cast<QWidget *>(videoNameTextField()), static_cast<QWidget *>(highSpeedCheckbox()),
        static_cast<QWidget *>(viewPopUpButton()), static_cast<QWidget *>(clubPopUpButton()),
        static_cast<QWidget *>(locationPopUpButton()), static_cast<QWidget *>(swingTypePopUpButton()),
        static_cast<QWidget *>(_form->labelColorSegmentedControl), static_cast<QWidget *>(trimSlider()),
        static_cast<QWidget *>(trimButton()), static_cast<QWidget *>(trimLabel()),
        static_cast<QWidget *>(okayButton()), static_cast<QWidget *>(cancelButton())}) {
    control->setEnabled(enabled);
  }
}

void VideoEditorWindowController::disableTrimming() {
  trimSlider()->setEnabled(false);
  trimButton()->setEnabled(false);
  trimLabel()->setEnabled(false);
}

void VideoEditorWindowController::acceptSheet() {
  // A name still being typed commits first.
  if (AppWindow *w = window(); w && w->focusWidget()) {
    w->focusWidget()->clearFocus();
  }
  // For a new item nothing is written to the record here; the sheet just ends.
  if (!_newItem) {
    updateVideoDetails();
  }
  endSheet(1);
}

void VideoEditorWindowController::cancelSheet() {
  // The code is the same as for OK, so whoever receives it cannot tell the two apart by the code
  // alone.
  endSheet(1);
}

void VideoEditorWindowController::endSheet(ModalResponse code) {
  window()->endAsSheet(code, &_standaloneCompletion);
}

// Moves the movie, and its poster if that is a separate file, to names made from the new title.
// The record's paths change only after the matching move has succeeded, and nothing is committed
// here: the caller does that with the same journal.
void VideoEditorWindowController::renameFilesTo(const QString &text, BRVFileJournal &journal) {
  BRVCDVideo *video = videoData();
  const QString bundle = journal.bundlePath();
  const QString base = LibraryImportPipeline::sanitizedBaseName(text);
  // A name with nothing usable keeps the old file name; a video without a file has nothing to move.
  if (base.isEmpty() || video->bundlePath().isEmpty() || bundle.isEmpty() ||
      !BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, video->bundlePath())) {
    return;
  }
  const QString oldMovie = video->bundlePath();
  const QString extension = QFileInfo(oldMovie).suffix();
  // The base name is checked against the movie's own folder and extension, and the video's present
  // movie and poster paths are passed along with it.
  const QString unique = LibraryImportPipeline::uniqueBaseName(
      video, base, joined(bundle, folderOf(oldMovie)), extension, {},
      {bundle + '/' + oldMovie, bundle + '/' + video->posterImageFileName()});
  // Folder and extension are kept: "clips/a.mov" with the base name "b" becomes "clips/b.mov". A
  // file without an extension gets no trailing dot.
  const QString newMovie =
      joined(folderOf(oldMovie), extension.isEmpty() ? unique : unique + '.' + extension);
  // Different titles can lead to the same file name, in which case no journal is begun.
  if (newMovie == oldMovie) {
    return;
  }
  // Both poster values are read before the record changes, so they describe the state before the
  // rename.
  const QString oldPoster = video->posterImageFileName();
  const bool posterIsMovie = video->isOwnPoster();
  // Both moves are journaled before they are taken and the records change unsaved: killed at any
  // point, the next start moves the files back to the names the store has, or keeps the new ones once
  // the save that commits the journal has them. A move never goes over a file that is there (one the
  // library lost track of).
  Error error;
  // If the journal cannot begin, the move is not tried. On either failure the record keeps its old
  // paths, while the caller still stores the new title.
  if (!journal.begin(&error) || !journal.move(oldMovie, newMovie, &error)) {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to rename %@ to %@: %@"),
                                   {oldMovie, newMovie, error.localizedDescription()});
    return;
  }
  video->setBundlePath(newMovie);
  video->setFileName(QFileInfo(newMovie).fileName());
  if (posterIsMovie) {
    // A still is its own poster: the one move renamed both.
    video->setPosterImageFileName(newMovie);
    return;
  }
  if (oldPoster.isEmpty() || !BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, oldPoster)) {
    return;
  }
  const QString posterExtension = QFileInfo(oldPoster).suffix();
  const QString newPoster =
      joined(folderOf(oldPoster), posterExtension.isEmpty() ? unique : unique + '.' + posterExtension);
  // A poster that cannot be moved does not undo the movie's rename. The record then points to the
  // renamed movie and to the poster under its old name.
  if (journal.move(oldPoster, newPoster, &error)) {
    video->setPosterImageFileName(newPoster);
  } else {
    BRVExtensions::logStringToFile(QStringLiteral("Unable to rename %@ to %@: %@"),
                                   {oldPoster, newPoster, error.localizedDescription()});
  }
}

void VideoEditorWindowController::updateVideoDetails() {
  BRVCDVideo *video = videoData();
  if (!video) {
    return;
  }
  const QString text = videoNameTextField()->text();
  BRVFileJournal journal(QStringLiteral("Video rename"));
  // This comparison has to come before setTitle, after which the two texts would be equal and no
  // file would be renamed.
  if (text != video->title()) {
    renameFilesTo(text, journal);
  }
  video->setTitle(text);
  // The sort string follows the title only for a video that has no lesson; otherwise it is left as
  // it is.
  if (!video->lesson()) {
    video->setSortString(text);
  }
  video->setMetadataHighSpeed(highSpeedCheckbox()->isChecked());
  // An empty selection is -1 and is stored as 0, the position of "-None-". These three values are
  // positions, matching how awakeFromNib selects them, while the type below is stored as its tag.
  video->setMetadataViewID(std::max(0, viewPopUpButton()->currentIndex()));
  video->setMetadataClubID(std::max(0, clubPopUpButton()->currentIndex()));
  video->setMetadataLocationID(std::max(0, locationPopUpButton()->currentIndex()));
  video->setMetadataTypeID(swingTypePopUpButton()->currentData().toLongLong());
  // With no segment checked the id is -1, which is stored as 0, no label.
  video->setMetadataLabelColor(std::max(0, _labelSegments->checkedId()));
  // Runs even when no file was renamed, since the other fields need storing too. It comes last so
  // that the new paths and the edited fields are handed over together.
  LibraryFolderPaths::commitOrSave(journal);
}
