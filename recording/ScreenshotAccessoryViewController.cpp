/*
 * Builds the notes form and keeps its text field and the stored notes text equal, whichever side
 * changes first, with one change signal per new text.
 */
#include "recording/ScreenshotAccessoryViewController.h"

#include "ui_ScreenshotAccessoryView.h"

ScreenshotAccessoryViewController::ScreenshotAccessoryViewController(const QString &nibName, QObject *parent)
    : ViewController(nibName, parent) {}

ScreenshotAccessoryViewController::~ScreenshotAccessoryViewController() = default;

void ScreenshotAccessoryViewController::loadView() {
  auto *view = new QWidget;
  _form = std::make_unique<Ui::ScreenshotAccessoryView>();
  _form->setupUi(view);
  // Return in the notes is a new line (the plain-text field's own behaviour).
  connect(_form->notesTextField, &QPlainTextEdit::textChanged, this,
          [this] { setNotesText(_form->notesTextField->toPlainText()); });
  setView(view);
}

void ScreenshotAccessoryViewController::setNotesText(const QString &text) {
  // Setting the field fires textChanged, which calls this method again; then the texts match and
  // the code below stores and announces the value.
  if (_form && _form->notesTextField->toPlainText() != text) {
    _form->notesTextField->setPlainText(text);
    return; // the field's change comes back here
  }
  // Stops repeated signals when the same text arrives again.
  if (text == _notesText) {
    return;
  }
  _notesText = text;
  Q_EMIT notesTextChanged(_notesText);
}
