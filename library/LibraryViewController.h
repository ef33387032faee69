#pragma once

// The library sidebar's controller: the left pane of the main window. It loads the layout
// "LibraryView" and stands in the main window's responder chain right behind the window controller,
// so that the library's menu actions reach it as nil-targeted actions.

#include "library/LibraryImportPipeline.h"
#include "platform/ui/ViewController.h"
#include "shell/MainWindowPanes.h"

#include <memory>

class QLineEdit;
class YouTubeDownloaderWindowController;
class QTreeView;

namespace Ui {
class LibraryView;
}

class LibraryViewController : public ViewController, public MainWindowLibraryPane, public LibraryImportHost {
  Q_OBJECT

public:
  explicit LibraryViewController(const QString &nibName = QStringLiteral("LibraryView"),
                                 QObject *parent = nullptr);
  ~LibraryViewController() override;

  // Registers this class as the main window's library pane (called once by the program's start-up).
  static void registerWithMainWindow();

  // Outlets of the layout (valid once the view is loaded).
  QTreeView *libraryList() const;
  QLineEdit *searchField() const;
  QWidget *scrollView() const;
  QWidget *librarySearchArea() const;

  // Rebuilds the library list from the store.
  void refreshLibrary() override;

  // ---- Import (LibraryViewController_Import.cpp) ----
  // The pipeline through which files enter the library (staging, the import sheet, storing).
  LibraryImportPipeline *importPipeline() const { return _importPipeline; }
  // Actions: "importFiles:" (an open panel, then staging), "storeScreenRecording:" (one row, stored
  // at once).
  void importFiles(const ActionSender &sender);
  void storeScreenRecording(const ActionSender &sender);
  // The chosen files of the Import panel, with each chosen folder's direct files.
  static QList<QUrl> fileURLsChosenForImport(const QList<QUrl> &chosen);
  // LibraryImportHost
  BRVCDSourceListItem *firstSelectedLibraryItem() const override;
  void expandLibraryForAndAboveItem(BRVCDSourceListItem *item) override;
  void selectLibraryItems(const QList<BRVCDSourceListItem *> &items) override;
  AppWindow *libraryWindow() const override;
  // The single completion of the library's sheets.
  void sheetDidEnd(AppWindow *sheet, ModalResponse returnCode, const QString &contextInfo) override;

  // ---- Video download (LibraryViewController_Download.cpp) ----
  // Action "downloadFromYouTube:": a new download sheet on the library's window.
  void downloadFromYouTube(const ActionSender &sender);
  // The sheet last opened (none before the first).
  YouTubeDownloaderWindowController *youTubeDownloaderWindowController() const {
    return _youTubeDownloaderWindowController.get();
  }

protected:
  void loadView() override;
  void awakeFromNib() override;

private:
  void setUpImport();
  void setUpDownload();
  // Stages the finished download for import, 0.1 s after the sheet ended with 1.
  void downloadSheetDidEnd();

  std::unique_ptr<Ui::LibraryView> _form;
  LibraryImportPipeline *_importPipeline = nullptr;
  std::unique_ptr<YouTubeDownloaderWindowController> _youTubeDownloaderWindowController;
};
