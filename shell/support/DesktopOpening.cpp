/*
 * Hands addresses and programs to the desktop services and shows a prepared alert if the attempt
 * is reported as not done. Both openers share one completion callback; the two builders only fill
 * in alerts for callers to pass as that failure alert.
 */
#include "shell/support/DesktopOpening.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Format.h"
#include "platform/ui/DesktopServices.h"

namespace DesktopOpening {

namespace {

std::function<void(bool, const Error &)> alertUnless(const Alert &failure) {
  // Captured by value because the callback can run after the caller's alert is gone.
  return [failure](bool done, const Error &) {
    if (!done) {
      // Captures are const in a lambda that is not mutable, so a copy is what runs.
      Alert alert = failure;
      alert.runModal();
    }
  };
}

} // namespace

void openOrAlert(const QUrl &address, const Alert &failure) {
  DesktopServices::shared()->openURL(address, alertUnless(failure));
}

void startOrAlert(const QString &program, const QStringList &arguments, const Alert &failure) {
  DesktopServices::shared()->startProgram(program, arguments, alertUnless(failure));
}

Alert unableToVisitAlert(const QUrl &address) {
  Alert alert;
  // Only the phrase is localized; the address always follows it.
  alert.setMessageText(formatString(
      QStringLiteral("%@ %@"), {localizedString(QStringLiteral("Unable to visit")), address.toString()}));
  alert.setInformativeText(
      localizedString(QStringLiteral("It was not possible to launch a web browser at this time.")));
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  return alert;
}

Alert folderNotShownAlert(const QString &message, const QString &folder) {
  Alert alert;
  alert.setMessageText(message);
  // The folder replaces the placeholder, so translations must keep it.
  alert.setInformativeText(formatString(
      localizedString(QStringLiteral("No file browser could be started for \u201c%@\u201d.")), {folder}));
  alert.addButtonWithTitle(localizedString(QStringLiteral("OK")));
  return alert;
}

} // namespace DesktopOpening
