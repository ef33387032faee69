#pragma once

#include <QString>

// What the library and the workspace's panes tell each other (the library posts, the panes listen).

// Send one video to the left pane (Video B) or the right pane (Video A); userInfo: MovieFileName (the
// full path of the file) and VideoManagedObject (the BRVCDVideo).
inline const QString LibraryViewCtrlLeftPressedNotification =
    QStringLiteral("LibraryViewCtrlLeftPressedNotification");
inline const QString LibraryViewCtrlRightPressedNotification =
    QStringLiteral("LibraryViewCtrlRightPressedNotification");
inline const QString MovieFileNameKey = QStringLiteral("MovieFileName");
inline const QString VideoManagedObjectKey = QStringLiteral("VideoManagedObject");

// A library video is about to be deleted (object: the full path of its file), or was trimmed (object:
// the new full path; userInfo: the path again and the video object).
inline const QString RemoveMovieFromPlayerNotification = QStringLiteral("RemoveMovieFromPlayerNotification");
inline const QString VideoWasTrimmedNotification = QStringLiteral("VideoWasTrimmedNotification");
inline const QString TrimNewFilePathDictionaryKey = QStringLiteral("TrimNewFilePathDictionaryKey");
inline const QString TrimNewVideoObjectDictionaryKey = QStringLiteral("TrimNewVideoObjectDictionaryKey");

// The pasteboard type of a library video dragged out of the source list: the absolute string of its
// object URI.
inline const QString LibraryVideoManagedObjectDragType = QStringLiteral("LibraryVideoManagedObjectDragType");
