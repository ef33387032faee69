#pragma once

#include <QString>

// The user's folders in their Linux forms. Each follows HOME and the XDG variables at the time of the
// call (tests point them at a private folder). "Create" variants make the folder (and parents) when it
// is missing and still return the path if that fails.
class StandardPaths {
public:
  static QString homeDirectory();
  // The XDG documents folder (xdg-user-dirs), default ~/Documents.
  static QString documentsDirectory();
  // The XDG videos folder, default ~/Videos: where macOS would use Movies.
  static QString moviesDirectory();
  // "Application Support": $XDG_DATA_HOME, default ~/.local/share.
  static QString applicationSupportDirectory();
  // "Caches": $XDG_CACHE_HOME, default ~/.cache.
  static QString cachesDirectory();
  // The user's Library folder ($XDG_DATA_HOME) and the local one (/usr/local/share).
  static QString userLibraryDirectory();
  static QString localLibraryDirectory();
  // The temporary folder ($TMPDIR, default /tmp).
  static QString temporaryDirectory();

  // Per-application folders named by the main bundle's identifier, created on demand.
  static QString perApplicationSupportDirectory(); // <Application Support>/<bundle identifier>
  static QString perApplicationCacheDirectory();   // <Caches>/<bundle identifier>
  // The "Zembrix" folder in Application Support (not created here).
  static QString zembrixSupportDirectory();

  // A folder only this user can use (0700, owned by the user, not a link), under the temporary folder:
  // for fixed file names that must not be guessable by other users. Made on demand; empty when a folder
  // of that name exists but is not safe (wrong owner, mode or a link).
  static QString privateTemporaryDirectory();
};
