#pragma once

#include <QString>

// Temporary playback copies in the data bundle's staging folder "IMPORT", each in a folder named by a
// new UUID. Every path is built from the data bundle; without one these do nothing.
class JQMovieFileHelper {
public:
  JQMovieFileHelper() = delete;

  // Always false: no file needs a copy to play.
  static bool fileRequiresDifferentExtensionForPlayback(const QString &path);
  // Copies the movie to IMPORT/<UUID>/<name>.m4v and returns the copy's path; null after a logged failure.
  static QString renameFileInTemporaryFolderToFixPlaybackWithPath(const QString &path);
  // Whether the folder two levels above the (cleaned) path is exactly the IMPORT folder.
  static bool fileIsInTemporaryFolderWithPath(const QString &path);
  // Removes the copy's UUID folder when the path is a playback copy; anything else is left alone.
  static void removeTemporaryFileAtPath(const QString &path);
  // Removes the whole IMPORT folder.
  static void removeAllTemporaryVideoFiles();

  // The IMPORT folder, created when missing; null without a data bundle.
  static QString temporaryImportFolderPath();
};
