/*
 * Keeps one factory per pane in function-local statics, which are built on first use and shared by
 * every main window.
 */
#include "shell/window/MainWindowPanes.h"

namespace {

// Set once at start-up on the main thread, before any main window exists.
MainWindowPanes::Factory &libraryFactory() {
  static MainWindowPanes::Factory factory;
  return factory;
}

MainWindowPanes::Factory &movieAreaFactory() {
  static MainWindowPanes::Factory factory;
  return factory;
}

} // namespace

void MainWindowPanes::setLibraryViewControllerFactory(Factory factory) {
  libraryFactory() = std::move(factory);
}

void MainWindowPanes::setMovieAreaViewControllerFactory(Factory factory) {
  movieAreaFactory() = std::move(factory);
}

// Returns a copy, which is empty until the setter has run; calling an empty std::function throws
// std::bad_function_call.
MainWindowPanes::Factory MainWindowPanes::libraryViewControllerFactory() {
  return libraryFactory();
}

MainWindowPanes::Factory MainWindowPanes::movieAreaViewControllerFactory() {
  return movieAreaFactory();
}
