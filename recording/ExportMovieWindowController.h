#pragma once

// The movie export sheet: the movie of Video A (right pane) or Video B (left pane), copied to a place the
// user chooses or attached to a new e-mail, as it is (not re-encoded).

#include "platform/layers/PlayerLayer.h"
#include "platform/ui/WindowController.h"

#include <QPointer>
#include <QUrl>

#include <memory>

class LayerHostWidget;
class Player;

namespace Ui {
class ExportMovieWindow;
}

class ExportMovieWindowController : public WindowController {
  Q_OBJECT
public:
  explicit ExportMovieWindowController(const QString &windowNibName = QStringLiteral("ExportMovieWindow"),
                                       QObject *parent = nullptr);
  ~ExportMovieWindowController() override;

  // Set by the workspace before the layout loads.
  void setPlayerInA(Player *player) { _playerInA = player; }
  void setPlayerInB(Player *player) { _playerInB = player; }
  void setLocationForMovieInA(const QUrl &url) { _locationForMovieInA = url; }
  void setLocationForMovieInB(const QUrl &url) { _locationForMovieInB = url; }
  void setVideoIsLoadedInA(bool loaded) { _videoIsLoadedInA = loaded; }
  void setVideoIsLoadedInB(bool loaded) { _videoIsLoadedInB = loaded; }
  QUrl locationForMovieInA() const { return _locationForMovieInA; }
  QUrl locationForMovieInB() const { return _locationForMovieInB; }

  QUrl selectedMovieLocation() const;
  void selectMovieAtURL(const QUrl &url);

  void selectMoviePane(const ActionSender &sender = {});
  void videoSaveToFile(const ActionSender &sender = {});
  void videoEmail(const ActionSender &sender = {});
  void cancelSheet(const ActionSender &sender = {});

  // "Zembrix Export - " and the path below the data bundle, capitalised, joined by " | ".
  static QString emailSubjectForPath(const QString &moviePath, const QString &dataBundlePath);
  // Copies `from` onto `to` (which may exist: the user agreed to replace it) through a temporary file in the
  // target folder, so a failed copy leaves any existing file whole.
  static bool copyReplacing(const QString &from, const QString &to, Error *error);

  Ui::ExportMovieWindow *form() const { return _form.get(); }
  bool isCopying() const { return _copying; }

protected:
  void loadWindow() override;
  void windowDidLoad() override;

private:
  void setBusy(bool busy);

  QPointer<Player> _playerInA;
  QPointer<Player> _playerInB;
  QUrl _locationForMovieInA;
  QUrl _locationForMovieInB;
  bool _videoIsLoadedInA = false;
  bool _videoIsLoadedInB = false;
  std::unique_ptr<Ui::ExportMovieWindow> _form;
  LayerHostWidget *_hostA = nullptr;
  LayerHostWidget *_hostB = nullptr;
  bool _copying = false;
};
