// Where the library lives on disk: finding the data bundle through links, creating it once, the
// folders inside it, the application folders, temporary names and the path resolution underneath.
#include "platform/foundation/StandardPaths.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/model/BRVAppWorkspace.h"
#include "shell/support/FileManagerNLTExtensions.h"
#include "shell/support/StringBRVExtensions.h"
#include "tests/support/DiagnosticLogLines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the global namespace
// with QString, not in the unnamed one below. The quotes make an empty value visible in a failure
// message; a null string prints the same way.
inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}

namespace {

using test_log::countLogLines;

// The target comes first, the new link second. The target need not exist, which the broken link
// and the cycle below depend on, and a relative target is read from the link's own folder.
bool makeLink(const QString &target, const QString &link) {
  return QFile::link(target, link);
}

// Each test gets a new object and so a new root folder, while the workspace and the user defaults
// are shared by the whole process. SetUp and TearDown therefore put that shared state right around
// every test.
class AppWorkspaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Comes first because the path of a failed temporary folder is empty, and the setting below
    // would then point at /Movies on the real disk.
    ASSERT_TRUE(root.isValid());
    BRVAppWorkspace::resetDataBundleReportedForTesting();
    // Movies is only named here, not made, so tests that need it to exist create it themselves.
    UserDefaults::standardUserDefaults()->setString(root.path() + "/Movies", BundlePathUserDefault);
  }
  void TearDown() override {
    UserDefaults::standardUserDefaults()->removeObjectForKey(BundlePathUserDefault);
  }
  BRVAppWorkspace *workspace() { return BRVAppWorkspace::sharedInstance(); }
  QString rootPath(const QString &rel) { return QDir(root.path()).filePath(rel); }
  QTemporaryDir root;
};

TEST_F(AppWorkspaceTest, CreatesTheBundleWithMissingFoldersAndLogsItOnce) {
  const QString expected = rootPath("Movies/Zembrix Data.zembrixdata");
  EXPECT_EQ(workspace()->fullPathForDataBundle(), expected);
  EXPECT_TRUE(QFileInfo(expected).isDir());
  EXPECT_EQ(workspace()->fullPathForDataBundle(), expected); // found now, not created again
  // The expected path holds this test's own random folder name, so lines logged by other tests
  // cannot be counted.
  EXPECT_EQ(countLogLines("Created Zembrix Data file at " + expected), 1);
  EXPECT_EQ(countLogLines("Found Zembrix Data file at " + expected), 0)
      << "only the first find or creation is logged";
}

TEST_F(AppWorkspaceTest, ExtensionlessFolderIsUsedAndNoBundleIsCreated) {
  QDir().mkpath(rootPath("Movies/Zembrix Data"));
  EXPECT_EQ(workspace()->fullPathForDataBundle(), rootPath("Movies/Zembrix Data"));
  EXPECT_FALSE(QFileInfo::exists(rootPath("Movies/Zembrix Data.zembrixdata")));
  EXPECT_EQ(countLogLines("Found Zembrix Data file at " + rootPath("Movies/Zembrix Data")), 1);
}

TEST_F(AppWorkspaceTest, LinkedBundleAndLinkedFolderResolveToTheTarget) {
  QDir().mkpath(rootPath("elsewhere/real bundle"));
  QDir().mkpath(rootPath("Movies"));
  ASSERT_TRUE(makeLink(rootPath("elsewhere/real bundle"), rootPath("Movies/Zembrix Data.zembrixdata")));
  EXPECT_EQ(workspace()->fullPathForDataBundle(), rootPath("elsewhere/real bundle"));

  // A link to a link, through a linked parent folder.
  QDir().mkpath(rootPath("store/Zembrix Data.zembrixdata"));
  ASSERT_TRUE(makeLink(rootPath("store"), rootPath("linked-parent")));
  ASSERT_TRUE(makeLink(rootPath("linked-parent/Zembrix Data.zembrixdata"), rootPath("hop")));
  QDir().mkpath(rootPath("Other"));
  // Followed step by step: the link in Other names ../hop, which is hop in the root; hop names
  // linked-parent/Zembrix Data.zembrixdata; linked-parent is store, which gives store/Zembrix
  // Data.zembrixdata.
  ASSERT_TRUE(makeLink("../hop", rootPath("Other/Zembrix Data.zembrixdata"))); // relative target
  EXPECT_EQ(workspace()->fullPathForDataBundleInFolder(rootPath("Other"), true, false),
            rootPath("store/Zembrix Data.zembrixdata"));
}

TEST_F(AppWorkspaceTest, LinkCycleEndsAndCountsAsNoBundle) {
  QDir().mkpath(rootPath("Movies"));
  ASSERT_TRUE(makeLink(rootPath("Movies/b"), rootPath("Movies/Zembrix Data.zembrixdata")));
  ASSERT_TRUE(makeLink(rootPath("Movies/Zembrix Data.zembrixdata"), rootPath("Movies/b")));
  EXPECT_TRUE(BRVExtensions::stringByResolvingSymlinksAndAliases(rootPath("Movies/b")).isNull());
  // Not resolvable and not creatable (the cycle stands where the folder would go): no path.
  EXPECT_TRUE(workspace()->fullPathForDataBundle().isNull());
  EXPECT_EQ(countLogLines("Failed to create Zembrix Data file at"), 1);
}

TEST_F(AppWorkspaceTest, StoredFolderIsStandardisedAndARelativeOneIsIgnored) {
  auto *defaults = UserDefaults::standardUserDefaults();
  defaults->setString("~/Library Here", BundlePathUserDefault);
  EXPECT_EQ(BRVAppWorkspace::dataBundleParentFolder(), QDir::homePath() + "/Library Here");
  // Cleans to Movies in the root: the doubled slash and the dot go, and x/.. cancels out although
  // no folder x exists.
  defaults->setString(root.path() + "//Movies/./x/..", BundlePathUserDefault);
  EXPECT_EQ(BRVAppWorkspace::dataBundleParentFolder(), rootPath("Movies"));
  // A relative stored folder falls back to the movies directory, whereas one passed in directly
  // gives null even with creating on, so nothing appears under the working directory.
  defaults->setString("relative/folder", BundlePathUserDefault);
  EXPECT_EQ(BRVAppWorkspace::dataBundleParentFolder(), StandardPaths::moviesDirectory());
  EXPECT_TRUE(workspace()->fullPathForDataBundleInFolder("relative/folder", true, true).isNull());
  EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("relative")));
}

// With both switches off the path is only put together as text, so the missing Docs folder is
// neither an error nor created.
TEST_F(AppWorkspaceTest, WithoutResolvingOrCreatingOnlyFormsThePath) {
  EXPECT_EQ(workspace()->fullPathForDataBundleInFolder(rootPath("Docs"), false, false),
            rootPath("Docs/Zembrix Data.zembrixdata"));
  EXPECT_FALSE(QFileInfo::exists(rootPath("Docs")));
}

TEST_F(AppWorkspaceTest, FoldersInsideTheBundleAndTheImportFolder) {
  const QString bundle = workspace()->fullPathForDataBundle();
  workspace()->createBundleFolderNamed("STUDENTS/Ann Lee/2026-12-01");
  EXPECT_TRUE(QFileInfo(bundle + "/STUDENTS/Ann Lee/2026-12-01").isDir());
  workspace()->createBundleFolderNamed("STUDENTS/Ann Lee"); // existing: no failure line
  // Taken from the bundle this would be Movies/escaped, beside it, so it has to be refused and
  // logged.
  workspace()->createBundleFolderNamed("../escaped");
  EXPECT_FALSE(QFileInfo::exists(rootPath("Movies/escaped")));
  EXPECT_EQ(countLogLines("Refused to create folder outside the data bundle: ../escaped"), 1);

  const QString import = workspace()->temporaryImportFolderPath();
  EXPECT_EQ(import, bundle + "/IMPORT");
  // Deleted behind the workspace's back: the next call has to look at the disk again, not just
  // repeat the path.
  ASSERT_TRUE(QDir(import).removeRecursively());
  EXPECT_EQ(workspace()->temporaryImportFolderPath(), import);
  EXPECT_TRUE(QFileInfo(import).isDir()) << "a deleted IMPORT folder is made again";
}

// OTHER/outside leads out of the bundle and OTHER/inside leads to another folder within it, so
// what decides is where a link ends, not that it is a link.
TEST_F(AppWorkspaceTest, WritesNeverFollowALinkOutOfTheBundle) {
  const QString bundle = workspace()->fullPathForDataBundle();
  ASSERT_TRUE(QDir().mkpath(rootPath("Elsewhere")));
  ASSERT_TRUE(QDir().mkpath(bundle + "/OTHER/Real"));
  ASSERT_TRUE(QFile::link(rootPath("Elsewhere"), bundle + "/OTHER/outside"));
  ASSERT_TRUE(QFile::link(bundle + "/OTHER/Real", bundle + "/OTHER/inside"));
  struct Case {
    const char *path;
    bool inside;
  };
  // Parts that do not exist yet, such as new/clip.mov, do not spoil the answer; the existing part
  // in front of them decides. The empty path names the bundle itself and does not count as inside.
  for (const Case &c :
       {Case{"OTHER/Real/new/clip.mov", true}, Case{"OTHER/inside/clip.mov", true},
        Case{"OTHER/outside", false}, Case{"OTHER/outside/clip.mov", false},
        Case{"OTHER/outside/new/deeper", false}, Case{"../Movies/x", false}, Case{"", false}}) {
    EXPECT_EQ(BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, c.path), c.inside) << c.path;
  }
  // The link itself may be named (a removal takes the link, not what it points to).
  EXPECT_TRUE(BRVAppWorkspace::isResolvedPathInsideDataBundle(bundle, "OTHER/outside", false));
  // Judged by its text alone this path lies in the bundle, yet Made would land in Elsewhere.
  workspace()->createBundleFolderNamed("OTHER/outside/Made");
  EXPECT_FALSE(QFileInfo::exists(rootPath("Elsewhere/Made")));
  EXPECT_EQ(countLogLines("Refused to create folder outside the data bundle: OTHER/outside/Made"), 1);
}

TEST_F(AppWorkspaceTest, SecondAllocationIsRefused) {
  workspace();
  EXPECT_EQ(BRVAppWorkspace::allocate(), nullptr);
  EXPECT_EQ(BRVAppWorkspace::sharedInstance(), workspace());
}

TEST_F(AppWorkspaceTest, ApplicationFolders) {
  const QString support = workspace()->applicationSupportFolder();
  EXPECT_EQ(support, StandardPaths::applicationSupportDirectory() + "/Zembrix");
  EXPECT_TRUE(QFileInfo(support).isDir());
  EXPECT_EQ(workspace()->libraryFolderUser(), StandardPaths::applicationSupportDirectory());
  EXPECT_EQ(workspace()->libraryFolderLocal(), "/usr/local/share");
  EXPECT_TRUE(NLTExtensions::nlt_cacheDirectory().endsWith("/com.tavoquelsin.Zembrix"));
  EXPECT_TRUE(QFileInfo(NLTExtensions::nlt_cacheDirectory()).isDir());
}

TEST_F(AppWorkspaceTest, TemporaryNameIsFreeAndShapedFromTheBase) {
  const QString path = NLTExtensions::nlt_temporaryFilenameWithBaseName("DraggedImage", "tiff");
  const QFileInfo info(path);
  EXPECT_EQ(info.path(), NLTExtensions::nlt_cacheDirectory());
  // Base, dash, six letters or digits, dot, extension: for example DraggedImage-a1B2c3.tiff.
  EXPECT_TRUE(QRegularExpression("^DraggedImage-[A-Za-z0-9]{6}\\.tiff$").match(info.fileName()).hasMatch())
      << info.fileName().toStdString();
  // Only a name is handed out; the file is left for the caller to create.
  EXPECT_FALSE(info.exists());
  EXPECT_NE(NLTExtensions::nlt_temporaryFilenameWithExtension("mov"), path);
  EXPECT_TRUE(QFileInfo(NLTExtensions::nlt_temporaryFilenameWithExtension("mov"))
                  .fileName()
                  .startsWith("ScreenRecording-"));
}

TEST_F(AppWorkspaceTest, TemporaryNameFailureIsReportedToTheSystemLog) {
  QStringList lines;
  // The sink holds lines by reference, so it has to be replaced before this test returns.
  SystemLog::setSink([&](SystemLog::Level, const QString &message) { lines << message; });
  // Caches folder that cannot hold files: a plain file stands where the per-application folder goes.
  const QString cacheDir = NLTExtensions::nlt_cacheDirectory();
  // nlt_cacheDirectory makes the folder when asked for it, so it must go before a file can take
  // its name.
  ASSERT_TRUE(QDir(cacheDir).removeRecursively());
  QFile blocker(cacheDir);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_TRUE(NLTExtensions::nlt_temporaryFilenameWithBaseName("X", "y").isNull());
  SystemLog::setSink({});
  // Frees the name so that later calls can make the real cache folder again.
  QFile::remove(cacheDir);
  EXPECT_TRUE(lines.contains("Error while creating tmp file"));
}

struct ResolveCase {
  const char *name;
  QString input;  // relative to the test root unless it starts with "/" or is a relative-path case
  QString expect; // relative to the test root; empty: null
};

TEST_F(AppWorkspaceTest, ResolvingEveryComponent) {
  QDir().mkpath(rootPath("a/real/deep"));
  ASSERT_TRUE(makeLink(rootPath("a/real"), rootPath("a/link")));
  ASSERT_TRUE(makeLink("real/deep", rootPath("a/rel")));
  ASSERT_TRUE(makeLink(rootPath("a/missing"), rootPath("a/broken")));
  // The dot-dot case is first cleaned to a/link/deep, and link then stands for a/real, giving
  // a/real/deep. A missing part or a broken link gives null, not a partly resolved path.
  const std::vector<ResolveCase> cases = {
      {"plain", "a/real/deep", "a/real/deep"},
      {"link in the middle", "a/link/deep", "a/real/deep"},
      {"relative link target", "a/rel", "a/real/deep"},
      {"dot-dot standardised first", "a/real/../link/./deep", "a/real/deep"},
      {"missing component", "a/nothing/deep", ""},
      {"broken link", "a/broken", ""},
  };
  for (const ResolveCase &c : cases) {
    const QString result = BRVExtensions::stringByResolvingSymlinksAndAliases(rootPath(c.input));
    if (c.expect.isEmpty()) {
      EXPECT_TRUE(result.isNull()) << c.name;
    } else {
      // The root itself may be reached through a link, for instance where the temporary folder is
      // one, so the expected path is made canonical too.
      EXPECT_EQ(result, QFileInfo(rootPath(c.expect)).canonicalFilePath()) << c.name;
    }
  }
  EXPECT_TRUE(BRVExtensions::stringByResolvingSymlinksAndAliases("relative/path").isNull());
  // A path that is no link comes back unchanged here, while the conditional variant answers null
  // for it, so its caller can tell that nothing was followed.
  EXPECT_EQ(BRVExtensions::stringByResolvingSymlink(rootPath("a/real")), rootPath("a/real"));
  EXPECT_TRUE(BRVExtensions::stringByConditionallyResolvingSymlink(rootPath("a/real")).isNull());
  EXPECT_EQ(BRVExtensions::stringByConditionallyResolvingSymlink(rootPath("a/rel")), rootPath("a/real/deep"));
}

} // namespace
