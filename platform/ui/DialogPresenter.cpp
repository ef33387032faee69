/*
 * Turns alert and panel requests into Qt message boxes and file dialogs, and their final state
 * into answers. One builder and one answerOf() overload per kind of dialog serve both ways of
 * showing it. The run methods block in a nested event loop and return the answer, while the sheet
 * methods return at once and pass the answer to a handler when the dialog finishes. In both, the
 * answer must be read before the dialog is destroyed, since it comes from the dialog's widgets.
 */
#include "platform/ui/DialogPresenter.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StandardPaths.h"
#include "platform/ui/AppWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Fills `buttons` in the order of the request. Qt arranges the buttons on screen by role, so this
// list is what ties a click back to its title's index.
QMessageBox *makeMessageBox(const AlertRequest &request, QWidget *parent, QList<QAbstractButton *> *buttons) {
  auto *box = new QMessageBox(parent);
  switch (request.style) {
  case AlertStyle::Critical:
    box->setIcon(QMessageBox::Critical);
    break;
  case AlertStyle::Informational:
    box->setIcon(QMessageBox::Information);
    break;
  case AlertStyle::Warning:
    box->setIcon(QMessageBox::Warning);
    break;
  }
  box->setWindowTitle(QApplication::applicationDisplayName());
  box->setText(request.messageText);
  box->setInformativeText(request.informativeText);
  // Titles are compared with the localized word, so a request has to use the same translation for
  // its button to answer Escape.
  const QString cancelTitle = localizedString(QStringLiteral("Cancel"));
  for (qsizetype i = 0; i < request.buttonTitles.size(); ++i) {
    const QString &title = request.buttonTitles.at(i);
    // The first button is the default one; a "Cancel" button answers Escape.
    const QMessageBox::ButtonRole role = i == 0                 ? QMessageBox::AcceptRole
                                         : title == cancelTitle ? QMessageBox::RejectRole
                                                                : QMessageBox::ActionRole;
    QPushButton *button = box->addButton(title, role);
    buttons->append(button);
    if (i == 0) {
      box->setDefaultButton(button);
    }
    if (role == QMessageBox::RejectRole) {
      box->setEscapeButton(button);
    }
  }
  if (request.showsSuppressionButton) {
    auto *check = new QCheckBox(request.suppressionButtonTitle, box);
    check->setChecked(request.suppressionInitiallyOn);
    box->setCheckBox(check);
  }
  return box;
}

AlertAnswer answerOf(QMessageBox *box, const QList<QAbstractButton *> &buttons) {
  AlertAnswer answer;
  const qsizetype index = buttons.indexOf(box->clickedButton());
  // The third button has index 2 and gives AlertFirstButtonReturn + 2. A button that is not in the
  // list counts as the first, such as the OK button Qt adds itself when the request names none.
  answer.response = AlertFirstButtonReturn + (index >= 0 ? index : 0);
  // The box has no check box unless the request asked for one; the answer is then false.
  answer.suppressionOn = box->checkBox() && box->checkBox()->isChecked();
  return answer;
}

// Qt's file dialog chooses files or folders, not both: with both allowed, the Open button takes the
// selection in the list as it is (files and folders), instead of opening a selected folder.
class FilesAndFoldersDialog : public QFileDialog {
public:
  using QFileDialog::QFileDialog;
  // Filled by accept() and read by answerOf(). While it is empty, the dialog's own selection
  // counts.
  QList<QUrl> chosen;

  void accept() override {
    // Drops what an earlier attempt left behind, as the dialog can stay open after accept().
    chosen.clear();
    const QAbstractItemView *view = visibleView();
    // One index per selected row, in the first column, which shows the name.
    const QModelIndexList rows = view ? view->selectionModel()->selectedRows() : QModelIndexList();
    for (const QModelIndex &row : rows) {
      const QString path = QDir(directory().absolutePath()).filePath(row.data(Qt::DisplayRole).toString());
      // The path is put together from the displayed name, so one that leads to no existing entry
      // is left out.
      if (QFileInfo::exists(path)) {
        chosen.append(QUrl::fromLocalFile(path));
      }
    }
    if (chosen.isEmpty()) {
      QFileDialog::accept(); // a typed name, or nothing selected: the dialog's own handling
      return;
    }
    // Closes the dialog without QFileDialog's own handling, which would enter a selected folder.
    QDialog::accept();
  }

private:
  // Looks for the two views of Qt's own dialog by their object names; the one in use is the
  // visible one. Null when it has no selection, which sends accept() to the normal handling.
  const QAbstractItemView *visibleView() const {
    for (const char *name : {"listView", "treeView"}) {
      const auto *view = findChild<QAbstractItemView *>(QLatin1String(name));
      if (view && view->isVisible() && view->selectionModel() && view->selectionModel()->hasSelection()) {
        return view;
      }
    }
    return nullptr;
  }
};

} // namespace

// A directory that is empty, missing or really a file is replaced by the home directory.
QString DialogPresenter::startDirectory(const PanelRequest &request) {
  if (!request.directory.isEmpty() && QFileInfo(request.directory).isDir()) {
    return request.directory;
  }
  return StandardPaths::homeDirectory();
}

namespace {

QFileDialog *makeFileDialog(const PanelRequest &request, QWidget *parent) {
  const bool filesAndFolders =
      request.kind == PanelRequest::Kind::Open && request.canChooseFiles && request.canChooseDirectories;
  QFileDialog *dialog = filesAndFolders ? new FilesAndFoldersDialog(parent) : new QFileDialog(parent);
  if (filesAndFolders) {
    // The subclass looks into Qt's own list widgets, which a native dialog does not have.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  }
  dialog->setWindowTitle(request.title.isEmpty() ? QApplication::applicationDisplayName() : request.title);
  dialog->setDirectory(DialogPresenter::startDirectory(request));
  if (!request.prompt.isEmpty()) {
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
  }
  if (request.kind == PanelRequest::Kind::Save) {
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.allowedFileTypes.isEmpty()) {
      // A name typed without a suffix gets the first allowed type: with "txt", "report" becomes
      // "report.txt".
      dialog->setDefaultSuffix(request.allowedFileTypes.first());
    }
    if (!request.nameFieldStringValue.isEmpty()) {
      dialog->selectFile(request.nameFieldStringValue);
    }
  } else {
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.canChooseDirectories && !request.canChooseFiles) {
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
      // The dialog for files and folders also uses a file mode; its accept() is what adds the
      // folders.
      dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                          : QFileDialog::ExistingFile);
    }
  }
  if (!request.canCreateDirectories) {
    // ReadOnly also turns off renaming and deleting in Qt's dialog. It is set for open panels
    // only.
    dialog->setOption(QFileDialog::ReadOnly, request.kind == PanelRequest::Kind::Open);
  }
  if (request.showsHiddenFiles) {
    // Added to the present filter, so that the entries already shown stay visible.
    dialog->setFilter(dialog->filter() | QDir::Hidden);
  }
  const QStringList filters = DialogPresenter::nameFilters(request.allowedFileTypes);
  if (!filters.isEmpty()) {
    dialog->setNameFilters(filters);
  }
  if (!request.message.isEmpty()) {
    dialog->setToolTip(request.message);
  }
  return dialog;
}

// Any result but Accepted leaves the answer as constructed, without addresses.
PanelAnswer answerOf(QFileDialog *dialog, int result) {
  PanelAnswer answer;
  if (result == QDialog::Accepted) {
    answer.response = ModalResponseOK;
    // Null for a plain QFileDialog. For the mixed dialog an empty `chosen` means that its normal
    // handling took a typed name, which selectedUrls() returns.
    const auto *mixed = dynamic_cast<FilesAndFoldersDialog *>(dialog);
    answer.urls = mixed && !mixed->chosen.isEmpty() ? mixed->chosen : dialog->selectedUrls();
  }
  return answer;
}

} // namespace

// "png" gives "Supported Files (*.png *.PNG)" and then "All Files (*)", both translated; "PNG" is
// already upper case and adds one pattern only. An empty list gives no filters, and the dialog
// keeps its default.
QStringList DialogPresenter::nameFilters(const QStringList &allowedFileTypes) {
  if (allowedFileTypes.isEmpty()) {
    return {};
  }
  QStringList patterns;
  for (const QString &type : allowedFileTypes) {
    patterns.append(QStringLiteral("*.") + type);
    const QString upper = type.toUpper();
    if (upper != type) {
      patterns.append(QStringLiteral("*.") + upper);
    }
  }
  return {localizedString(QStringLiteral("Supported Files")) + QStringLiteral(" (") + patterns.join(' ') +
              ')',
          localizedString(QStringLiteral("All Files")) + QStringLiteral(" (*)")};
}

AlertAnswer DialogPresenter::runAlert(const AlertRequest &request) {
  QList<QAbstractButton *> buttons;
  QMessageBox *box = makeMessageBox(request, QApplication::activeWindow(), &buttons);
  box->setWindowModality(Qt::ApplicationModal);
  box->exec();
  // The buttons belong to the box, so the answer is taken before the box is deleted.
  const AlertAnswer answer = answerOf(box, buttons);
  delete box;
  return answer;
}

void DialogPresenter::beginAlertSheet(const AlertRequest &request, std::function<void(AlertAnswer)> handler) {
  // On the heap because this method returns while the box is still open; the finished handler
  // frees it.
  auto *buttons = new QList<QAbstractButton *>;
  QMessageBox *box = makeMessageBox(request, request.sheetWindow, buttons);
  box->setWindowModality(Qt::WindowModal);
  // The result number is ignored: for buttons added by title, the clicked button tells what was
  // chosen.
  QObject::connect(box, &QDialog::finished, box, [box, buttons, handler = std::move(handler)](int) {
    const AlertAnswer answer = answerOf(box, *buttons);
    delete buttons;
    // The box is still emitting its signal, so it must not be deleted directly. The handler comes
    // last, when the answer no longer depends on the box.
    box->deleteLater();
    if (handler) {
      handler(answer);
    }
  });
  // Returns at once; window modality blocks only the sheet's window and its parents, not the whole
  // application.
  box->open();
}

PanelAnswer DialogPresenter::runPanel(const PanelRequest &request) {
  QFileDialog *dialog = makeFileDialog(request, QApplication::activeWindow());
  dialog->setWindowModality(Qt::ApplicationModal);
  // Blocks until the dialog is closed, while a nested event loop keeps handling events.
  const int result = dialog->exec();
  const PanelAnswer answer = answerOf(dialog, result);
  delete dialog;
  return answer;
}

void DialogPresenter::beginPanelSheet(const PanelRequest &request, std::function<void(PanelAnswer)> handler) {
  QFileDialog *dialog = makeFileDialog(request, request.sheetWindow);
  dialog->setWindowModality(Qt::WindowModal);
  // Follows the alert sheet, but here the result number matters, as it tells accepting from
  // cancelling.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, handler = std::move(handler)](int result) {
    const PanelAnswer answer = answerOf(dialog, result);
    dialog->deleteLater();
    if (handler) {
      handler(answer);
    }
  });
  dialog->open();
}
