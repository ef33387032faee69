#include "platform/foundation/Bundle.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationDelegate.h"
#include "shell/StringBRVExtensions.h"

#include <QApplication>

namespace {

// Stands in until the real application delegate takes over: logs the start and keeps running until
// the user quits.
class LaunchDelegate : public ApplicationDelegate {
public:
  void awakeFromNib() override {
    BRVExtensions::logStringToFile(QStringLiteral("Application was launched and XIB loaded."));
  }
  bool applicationOpenFile(Application *, const QString &filename) override {
    return filename.endsWith(QStringLiteral(".zembrixdata"));
  }
};

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zembrix"));
  const QString displayName = Bundle::mainBundle().objectForInfoDictionaryKey(BundleNameKey).toString();
  QApplication::setApplicationDisplayName(displayName.isEmpty() ? QStringLiteral("Zembrix") : displayName);

  Application application;
  LaunchDelegate delegate;
  application.setDelegate(&delegate);
  return application.run(QApplication::arguments());
}
