#pragma once

// The library sidebar's controller: the left pane of the main window. It loads the layout
// "LibraryView" and stands in the main window's responder chain right behind the window controller,
// so that the library's menu actions reach it as nil-targeted actions.

#include "platform/ui/ViewController.h"
#include "shell/MainWindowPanes.h"

#include <memory>

class QLineEdit;
class QTreeView;

namespace Ui {
class LibraryView;
}

class LibraryViewController : public ViewController, public MainWindowLibraryPane {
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

protected:
  void loadView() override;
  void awakeFromNib() override;

private:
  std::unique_ptr<Ui::LibraryView> _form;
};
