#pragma once

// How the main window gets its two panes without depending on the folders above the shell.
//
// The library sidebar (library/) and the workspace (workspace/) sit above the shell, so the main
// window controller cannot create them by name. Instead the program's start-up registers one factory
// for each pane before the first main window is created:
//
//   LibraryViewController::registerWithMainWindow();    // library/
//   MovieAreaViewController::registerWithMainWindow();  // workspace/
//
// Each main window controller then calls the factories when its window loads, and talks to the two
// controllers through the small interfaces below, which they implement.

#include "platform/layers/Layer.h"

#include <QString>

#include <functional>

class MainWindowController;
class ToolbarItem;
class ViewController;

// What the main window needs of the library sidebar's controller.
class MainWindowLibraryPane {
public:
  virtual ~MainWindowLibraryPane() = default;
  // Reloads the library list from the store.
  virtual void refreshLibrary() = 0;
};

// What the main window needs of the workspace's controller.
class MainWindowMovieArea {
public:
  virtual ~MainWindowMovieArea() = default;
  // Whether a screen recording of the workspace is in progress (the window's size is locked then).
  virtual bool screenRecordingInProgress() const = 0;
  // The main window's Record Analysis toolbar item, handed over once after creation.
  virtual void setScreenRecorderToolbarItem(ToolbarItem *item) = 0;
  // The drawing canvas of the left (Video B) or right (Video A) pane's movie view; null while that
  // pane has none.
  virtual LayerPtr drawingCanvasLayerOfPane(bool leftPane) const = 0;
  // Whether that pane is shown (the Video B | Video A split hides a collapsed pane's host view).
  virtual bool isPaneVisible(bool leftPane) const = 0;
  // Which pane the playback commands drive (0 both, 1 left, 2 right, 3 none) and which one did before
  // the panes were last synchronised; the playback menu is titled from them.
  virtual qint32 activePlayer() const { return 3; }
  virtual qint32 preLockPlayer() const { return 0; }
  // Whether the movie of that pane is playing.
  virtual bool paneMovieIsPlaying(bool leftPane) const {
    (void)leftPane;
    return false;
  }
};

class MainWindowPanes {
public:
  // Creates a pane's view controller, owned by `owner` (pass it as the QObject parent).
  using Factory = std::function<ViewController *(MainWindowController *owner)>;

  static void setLibraryViewControllerFactory(Factory factory);
  static void setMovieAreaViewControllerFactory(Factory factory);
  static Factory libraryViewControllerFactory();
  static Factory movieAreaViewControllerFactory();
};
