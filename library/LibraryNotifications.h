#pragma once

#include "shell/window/LibraryPaneNotifications.h"

#include <QString>

// Notifications the library posts on the default centre with no sender.
inline const QString LibraryViewEnterPressedNotification =
    QStringLiteral("LibraryViewEnterPressedNotification");
inline const QString LibraryViewEscapePressedNotification =
    QStringLiteral("LibraryViewEscapePressedNotification");
// The load requests for the left pane (Video B) and the right pane (Video A) are declared with the
// panes' other library notifications in shell/window/LibraryPaneNotifications.h.
// userInfo of the load requests: the movie's full path and the video record (a QObject pointer).
inline const QString LibraryMovieFileNameKey = QStringLiteral("MovieFileName");
inline const QString LibraryVideoManagedObjectKey = QStringLiteral("VideoManagedObject");
