#pragma once

// One tile of the import sheet: a muted preview of the staged file that the pointer scrubs, its name
// and its camera view. When the preview's first frame shows, the tile writes the row's thumbnail,
// which becomes the video's poster when it is stored.

#include "library/ImportMovieView.h"
#include "platform/media/Asset.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

class BRVCDImportData;
class BRVImportCollectionView;
class BRVImportItemView;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace Ui {
class BRVImportCollectionViewItemView;
}

inline const QString ImportSelectionDidChangeNotification =
    QStringLiteral("ImportSelectionDidChangeNotification");

class BRVImportCollectionViewItem : public QObject, public ImportMovieViewDelegate {
  Q_OBJECT

public:
  // Loads the layout "BRVImportCollectionViewItemView" with `row` as the represented object.
  explicit BRVImportCollectionViewItem(BRVCDImportData *row, QObject *parent = nullptr);
  ~BRVImportCollectionViewItem() override;

  BRVCDImportData *representedObject() const;
  BRVImportItemView *view() const { return _view; }

  // Outlets of the layout.
  ImportMovieView *movieView() const;
  QLineEdit *displayName() const;
  QWidget *videoView() const;
  QProgressBar *progressIndicator() const;
  QLabel *movieStatusTextField() const;

  // The asset made from the row's file (once loaded).
  AssetPtr movie() const { return _movie; }

  bool isSelected() const { return _selected; }
  void setSelected(bool selected);

  void showLoadingIndicators();
  void loadMovie();
  void importMovieViewWithDidDisplayMovie(const AssetPtr &asset) override;
  void deselectImportItem();

  // The grid tells a tile whether it is on screen; the preview's player is made only for tiles that
  // have been seen, so that hundreds of staged clips do not all decode at once.
  void setOnScreen(bool onScreen);

Q_SIGNALS:
  // A click on the tile itself (the grid selects with it).
  void clicked(Qt::KeyboardModifiers modifiers);

private:
  void awakeFromNib();
  void showPreviewIfReady();
  void showStatus(const QString &text);
  void storeThumbnail();

  QPointer<BRVCDImportData> _row;
  BRVImportItemView *_view = nullptr;
  std::unique_ptr<Ui::BRVImportCollectionViewItemView> _form;
  QButtonGroup *_viewButtons = nullptr;
  AssetPtr _movie;
  QByteArray _thumbnailTIFF;
  bool _selected = false;
  bool _onScreen = false;
  bool _previewSetUp = false;
  // Held while the preview is prepared off the main thread; dropping it cancels what is left.
  std::shared_ptr<int> _loadToken;
};
