// The quit lock and the quit rules of the application delegate.
#include "shell/AppDelegate.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "shell/model/BRVCoreDataManager.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/media/JQMovieFileHelper.h"
#include "shell/support/StringBRVExtensions.h"

void AppDelegate::terminateApplication(const ActionSender &sender) {
  if (_terminationDisabled) {
    return;
  }
  if (Application *application = Application::shared()) {
    application->terminate(sender);
  }
}

void AppDelegate::terminationSensitiveProcessBegan(const Notification &) {
  _terminationDisabled = true;
}

void AppDelegate::terminationSensitiveProcessEnded(const Notification &) {
  _terminationDisabled = false;
}

TerminateReply AppDelegate::applicationShouldTerminate(Application *sender) {
  if (_terminationDisabled) {
    return TerminateReply::TerminateCancel;
  }
  // The field, not the lazy accessor: a store never opened is not opened just to quit.
  ManagedObjectContext *context =
      (_stack->hasManagedObjectContext() ? _stack->managedObjectContext() : nullptr);
  if (!context) {
    return TerminateReply::TerminateNow;
  }
  if (!context->commitEditing()) {
    BRVExtensions::logStringToFile(
        QStringLiteral("%@:%@ unable to commit editing to terminate"),
        {QStringLiteral("AppDelegate"), QStringLiteral("applicationShouldTerminate:")});
    return TerminateReply::TerminateCancel;
  }
  // The user's changes are saved first: a quit that is cancelled from here on must leave the staging
  // rows and the "IMPORT" folder as they were, so they are cleared only once quitting is certain.
  if (context->hasChanges()) {
    Error error;
    if (!context->save(&error)) {
      Application *presenter = sender ? sender : Application::shared();
      const bool recovered =
          presenter ? presenter->presentError(error) : (Alert::alertWithError(error).runModal(), false);
      if (recovered) {
        return TerminateReply::TerminateCancel;
      }
      Alert alert;
      alert.setMessageText(
          localizedString(QStringLiteral("Could not save changes while quitting.  Quit anyway?")));
      alert.setInformativeText(localizedString(
          QStringLiteral("Quitting now will lose any changes you have made since the last successful save")));
      alert.addButtonWithTitle(localizedString(QStringLiteral("Quit anyway")));
      alert.addButtonWithTitle(localizedString(QStringLiteral("Cancel")));
      if (alert.runModal() != AlertFirstButtonReturn) {
        return TerminateReply::TerminateCancel;
      }
    }
  }
  removeStagingData();
  return TerminateReply::TerminateNow;
}

void AppDelegate::removeStagingData() {
  auto *manager = BRVCoreDataManager::sharedInstance();
  manager->deleteAllObjectsFromManagedObjectContextNamed(QStringLiteral("ImportData"), nullptr, nullptr);
  ManagedObjectContext *context =
      (_stack->hasManagedObjectContext() ? _stack->managedObjectContext() : nullptr);
  if (context && context->hasChanges()) {
    manager->saveCoreData();
  }
  JQMovieFileHelper::removeAllTemporaryVideoFiles();
}
