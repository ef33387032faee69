#pragma once

// A library store in a temp folder for the store and entity tests: a data bundle, a stack registered
// as the application's, and helpers to insert records and read the day's log.

#include "platform/foundation/Bundle.h"
#include "platform/store/ManagedObjectContext.h"
#include "shell/model/BRVCoreDataStack.h"
#include "shell/support/FileManagerNLTExtensions.h"
#include "tests/support/DiagnosticLogLines.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace store_test {

using test_log::logLines;

inline bool logContains(const QString &text) {
  for (const QString &line : logLines()) {
    if (line.contains(text)) {
      return true;
    }
  }
  return false;
}

class LibraryStoreFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    bundlePath = dir.path() + "/Zembrix Data.zembrixdata";
    makeStack();
  }

  void TearDown() override {
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
  }

  // A new stack on the same bundle (drops the old one: a fresh start of the application).
  void makeStack() {
    BRVCoreDataStack::setApplicationStack(nullptr);
    stack.reset();
    BRVCoreDataStack::Hooks hooks;
    hooks.dataBundlePath = [this] { return bundlePath; };
    hooks.presentCriticalAlert = [this](const QString &message, const QString &informative,
                                        const QStringList &buttons) {
      alerts.append({message, informative, buttons.join("|")});
    };
    hooks.exitProcess = [this](int status) { exitStatuses.append(status); };
    stack = std::make_unique<BRVCoreDataStack>(hooks);
    BRVCoreDataStack::setApplicationStack(stack.get());
  }

  ManagedObjectContext *context() { return stack->managedObjectContext(); }

  template <class T> T *insert(const QString &entity) {
    auto *o = dynamic_cast<T *>(EntityDescription::insertNewObjectForEntityForName(entity, context()));
    EXPECT_TRUE(o) << qPrintable(entity);
    return o;
  }

  void save() {
    Error error;
    ASSERT_TRUE(context()->save(&error)) << qPrintable(error.localizedDescription());
  }

  QString modelPath() const { return Bundle::mainBundle().pathForResource("DataModel", "momd"); }

  QTemporaryDir dir;
  QString bundlePath;
  std::unique_ptr<BRVCoreDataStack> stack;
  QList<QStringList> alerts;
  QList<int> exitStatuses;
};

} // namespace store_test
