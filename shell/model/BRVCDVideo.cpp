/*
 * Manages a video's links to its container and markers, and creates videos that live outside the
 * store. The four container relations are separate keys: setContainer writes all of them together,
 * while each single setter writes just its own. makeWithoutContext takes the data model from the
 * application stack, or else from the bundle, and builds a detached object on it. valueForKey adds
 * two computed keys to those of the source list.
 */
#include "shell/model/BRVCDVideo.h"

#include "shell/model/BRVCDLesson.h"
#include "shell/model/BRVCDModel.h"
#include "shell/model/BRVCDOtherFolder.h"
#include "shell/model/BRVCDVideoGroup.h"
#include "shell/model/BRVCDVideoMarker.h"
#include "shell/model/BRVCoreDataStack.h"

#include "platform/foundation/Bundle.h"

BRVCDVideoGroup *BRVCDVideo::videoGroup() const {
  return dynamic_cast<BRVCDVideoGroup *>(objectForKey("videoGroup"));
}
void BRVCDVideo::setVideoGroup(BRVCDVideoGroup *group) {
  setObjectForKey(group, "videoGroup");
}
BRVCDLesson *BRVCDVideo::lesson() const {
  return dynamic_cast<BRVCDLesson *>(objectForKey("lesson"));
}
void BRVCDVideo::setLesson(BRVCDLesson *lesson) {
  setObjectForKey(lesson, "lesson");
}
BRVCDModel *BRVCDVideo::model() const {
  return dynamic_cast<BRVCDModel *>(objectForKey("model"));
}
void BRVCDVideo::setModel(BRVCDModel *model) {
  setObjectForKey(model, "model");
}
BRVCDOtherFolder *BRVCDVideo::otherFolder() const {
  return dynamic_cast<BRVCDOtherFolder *>(objectForKey("otherFolder"));
}
void BRVCDVideo::setOtherFolder(BRVCDOtherFolder *folder) {
  setObjectForKey(folder, "otherFolder");
}
void BRVCDVideo::setContainer(BRVCDSourceListItem *container) {
  // The four classes are siblings, so at most one cast succeeds; the nulls from the others are
  // what clears the old container below.
  auto *lesson = dynamic_cast<BRVCDLesson *>(container);
  auto *model = dynamic_cast<BRVCDModel *>(container);
  auto *folder = dynamic_cast<BRVCDOtherFolder *>(container);
  auto *group = dynamic_cast<BRVCDVideoGroup *>(container);
  // A null container fails every cast as well, so it leaves the video where it is.
  if (!lesson && !model && !folder && !group) {
    return;
  }
  // A video is in exactly one container: one left set would also delete it with that container.
  setLesson(lesson);
  setModel(model);
  setOtherFolder(folder);
  setVideoGroup(group);
}
QList<BRVCDVideoMarker *> BRVCDVideo::markers() const {
  return setForKeyAs<BRVCDVideoMarker>("markers");
}

std::unique_ptr<BRVCDVideo> BRVCDVideo::makeWithoutContext() {
  BRVCoreDataStack::registerEntityClasses();
  const ManagedObjectModel *model = nullptr;
  if (BRVCoreDataStack *stack = BRVCoreDataStack::applicationStack()) {
    model = stack->managedObjectModel();
  }
  if (!model) {
    // No application stack (or no store): the model alone is enough for objects without a context.
    static const std::unique_ptr<ManagedObjectModel> standalone = ManagedObjectModel::modelWithContentsOfURL(
        Bundle::mainBundle().pathForResource("DataModel", "momd"), nullptr);
    // The static owns the model for the rest of the process, so this pointer stays valid. A failed
    // load is kept too and is not tried again.
    model = standalone.get();
  }
  return model ? ManagedObject::createDetachedAs<BRVCDVideo>(model->entityNamed("Video")) : nullptr;
}

QVariant BRVCDVideo::valueForKey(const QString &key) const {
  // The first read fixes the answer, so the file's path must be set before this key is asked for.
  if (key == QLatin1String("isImage")) {
    return isImage();
  }
  if (key == QLatin1String("externalFilePath")) {
    return _externalFilePath.isNull() ? QVariant() : QVariant(_externalFilePath);
  }
  return BRVCDSourceListItem::valueForKey(key);
}
