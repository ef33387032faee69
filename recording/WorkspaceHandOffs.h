#pragma once

// What the workspace hands to the export, print and Record Analysis windows: its actions
// exportSequence:, exportScreenshot:, exportImage:, printDocument:, exportMovie:,
// validateExportToolbarItem:, showRecordingHUD: and finishScreenRecording:, installed on every workspace
// controller the main window makes. The windows live here, above the workspace, so the workspace never
// needs to know them.

#include <QImage>

class MovieAreaViewController;

namespace WorkspaceHandOffs {

// Wraps the main window's workspace factory so that each new workspace controller gets the actions
// (call once at start-up, after the workspace registered itself).
void registerWithWorkspace();
// Installs the actions on one controller.
void install(MovieAreaViewController *controller);

// The picture of the two panes, rendered from our own widgets and layers (null when the workspace shows
// nothing it can render).
QImage videoAreaScreenshotImage(MovieAreaViewController *controller);

} // namespace WorkspaceHandOffs
