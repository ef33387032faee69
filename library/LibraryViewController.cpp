#include "library/LibraryViewController.h"
#include "library/YouTubeDownloaderWindowController.h"

#include "shell/MainWindowController.h"

#include "ui_LibraryView.h"

LibraryViewController::LibraryViewController(const QString &nibName, QObject *parent)
    : ViewController(nibName, parent) {}

LibraryViewController::~LibraryViewController() = default;

void LibraryViewController::registerWithMainWindow() {
  MainWindowPanes::setLibraryViewControllerFactory([](MainWindowController *owner) -> ViewController * {
    return new LibraryViewController(QStringLiteral("LibraryView"), owner);
  });
}

QTreeView *LibraryViewController::libraryList() const {
  return _form ? _form->libraryList : nullptr;
}

QLineEdit *LibraryViewController::searchField() const {
  return _form ? _form->searchField : nullptr;
}

QWidget *LibraryViewController::scrollView() const {
  return _form ? _form->scrollView : nullptr;
}

QWidget *LibraryViewController::librarySearchArea() const {
  return _form ? _form->librarySearchArea : nullptr;
}

void LibraryViewController::loadView() {
  auto *view = new QWidget;
  _form = std::make_unique<Ui::LibraryView>();
  _form->setupUi(view);
  setView(view);
}

void LibraryViewController::awakeFromNib() {
  setUpImport();
  setUpDownload();
  // The library tree (groups, students, lessons, folders and their videos), its search, drag and
  // drop and hover preview are set up here once they are built.
}

void LibraryViewController::refreshLibrary() {
  // Reloads the tree once the library's source list is in place; until then the list stays empty.
}
