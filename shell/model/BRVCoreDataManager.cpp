/*
 * Runs queries and deletions through one file-local fetch on the application stack's context.
 * Deletions only mark objects in that shared context, so they stay pending until something saves
 * it, for instance saveCoreData(). Failures come back as nullopt or false, except for saving,
 * which only logs them.
 */
#include "shell/model/BRVCoreDataManager.h"

#include "platform/store/ManagedObjectContext.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/StringBRVExtensions.h"

namespace {

// The fetch of both operations; errors come back with domain, code and description only.
std::optional<QList<ManagedObject *>> fetch(const QString &name, const Predicate *predicate, Error *error) {
  ManagedObjectContext *context = BRVCoreDataStack::applicationContext();
  // There is no context without a registered stack or when its store did not open. *error is left
  // untouched then, so callers must test the result and not the error.
  if (!context) {
    return std::nullopt;
  }
  FetchRequest request = FetchRequest::fetchRequestWithEntityName(name);
  if (predicate) {
    // The request lives only for this call: a non-owning handle is enough.
    request.predicate = std::shared_ptr<const Predicate>(std::shared_ptr<const Predicate>(), predicate);
  }
  Error fetchError;
  std::optional<QList<ManagedObject *>> result = context->executeFetchRequest(request, &fetchError);
  if (!result) {
    Error::withDescription(fetchError.domain(), fetchError.code(), fetchError.localizedDescription())
        .assignTo(error);
  }
  return result;
}

} // namespace

std::optional<QList<ManagedObject *>>
BRVCoreDataManager::retrieveManagedObjectsFromEntityNamed(const QString &name,
                                                          const Predicate *usingPredicate, Error *error) {
  return fetch(name, usingPredicate, error);
}

bool BRVCoreDataManager::deleteAllObjectsFromManagedObjectContextNamed(const QString &name,
                                                                       const Predicate *usingPredicate,
                                                                       Error *error) {
  std::optional<QList<ManagedObject *>> objects = fetch(name, usingPredicate, error);
  if (!objects) {
    return false;
  }
  // Not null here: the fetch above succeeds only with a context, and the stack keeps its context
  // once built.
  ManagedObjectContext *context = BRVCoreDataStack::applicationContext();
  for (ManagedObject *object : *objects) {
    context->deleteObject(object);
  }
  return true;
}

void BRVCoreDataManager::saveCoreData() {
  ManagedObjectContext *context = BRVCoreDataStack::applicationContext();
  // A missing context ends here too, with the same log line as a context without changes.
  if (!context || !context->hasChanges()) {
    BRVExtensions::logStringToFile("Cancelling save due to MOC not having any changes.");
    return;
  }
  if (!context->commitEditing()) {
    BRVExtensions::logStringToFile("Unable to commit the pendig changes so saving was cancelled.");
    return;
  }
  // The error stays local because callers get no result; the log is its only outlet.
  Error error;
  if (!context->save(&error)) {
    BRVExtensions::logStringToFile("Error saving context: %@", {error.localizedDescription()});
  }
}
