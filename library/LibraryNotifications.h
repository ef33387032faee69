#pragma once

#include <QString>

// Notifications the library posts on the default centre with no sender.
inline const QString LibraryViewEnterPressedNotification =
    QStringLiteral("LibraryViewEnterPressedNotification");
inline const QString LibraryViewEscapePressedNotification =
    QStringLiteral("LibraryViewEscapePressedNotification");
// Load requests for the left pane (Video B) and the right pane (Video A).
inline const QString LibraryViewCtrlLeftPressedNotification =
    QStringLiteral("LibraryViewCtrlLeftPressedNotification");
inline const QString LibraryViewCtrlRightPressedNotification =
    QStringLiteral("LibraryViewCtrlRightPressedNotification");
// userInfo of the load requests: the movie's full path and the video record (a QObject pointer).
inline const QString LibraryMovieFileNameKey = QStringLiteral("MovieFileName");
inline const QString LibraryVideoManagedObjectKey = QStringLiteral("VideoManagedObject");
