#pragma once

// The notes pane of the print dialog: free text printed under the picture. Every change of the notes is
// announced (notesTextChanged), so the print preview follows the typing.

#include "platform/ui/ViewController.h"

#include <QString>

#include <memory>

namespace Ui {
class ScreenshotAccessoryView;
}

class ScreenshotAccessoryViewController : public ViewController {
  Q_OBJECT
public:
  explicit ScreenshotAccessoryViewController(
      const QString &nibName = QStringLiteral("ScreenshotAccessoryView"), QObject *parent = nullptr);
  ~ScreenshotAccessoryViewController() override;

  QString notesText() const { return _notesText; }
  void setNotesText(const QString &text);
  Ui::ScreenshotAccessoryView *form() const { return _form.get(); }

Q_SIGNALS:
  void notesTextChanged(const QString &text);

protected:
  void loadView() override;

private:
  std::unique_ptr<Ui::ScreenshotAccessoryView> _form;
  QString _notesText;
};
