#pragma once

#include "platform/ui/Application.h"

// Application options for tests: no single-instance socket, no tray, no signal handlers.
inline Application::Options quietApplicationOptions() {
  Application::Options options;
  options.singleInstance = false;
  options.handleSignals = false;
  options.trayIcon = false;
  return options;
}
