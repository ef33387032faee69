// Pasteboard types over drag-and-drop data.
#include "platform/ui/Pasteboard.h"
#include "tests/platform/ui/support/UiTestResponders.h"

#include <QMimeData>

#include <gtest/gtest.h>

namespace {

// Three types share one QMimeData without replacing each other, and types() lists them in the
// order they were written.
TEST(PasteboardTest, LibraryDragCarriesPathUriAndRowsSideBySide) {
  QMimeData data;
  Pasteboard writer(&data);
  writer.setString("zembrix-object://store/Video/p12", "LibraryVideoManagedObjectDragType");
  writer.setString("/movies/Zembrix Data.zembrixdata/Doe John/2019-03-07/swing.mov", PasteboardTypeString);
  writer.setData(QByteArray("\x01\x02", 2), "LibraryItemPasteboardName");

  // The cast to a const pointer picks the read-only constructor, the one that fits the data of a
  // drop.
  const Pasteboard reader(static_cast<const QMimeData *>(&data));
  EXPECT_EQ(reader.types(), (QStringList{"LibraryVideoManagedObjectDragType", PasteboardTypeString,
                                         "LibraryItemPasteboardName"}));
  EXPECT_EQ(reader.stringForType("LibraryVideoManagedObjectDragType"), "zembrix-object://store/Video/p12");
  EXPECT_EQ(reader.stringForType(PasteboardTypeString),
            "/movies/Zembrix Data.zembrixdata/Doe John/2019-03-07/swing.mov");
  EXPECT_EQ(reader.dataForType("LibraryItemPasteboardName"), QByteArray("\x01\x02", 2));
  // The wanted types are tried in the order given. The file address comes first but is absent, so
  // the second is returned.
  EXPECT_EQ(reader.availableTypeFromArray({PasteboardTypeFileURL, "LibraryVideoManagedObjectDragType"}),
            "LibraryVideoManagedObjectDragType");
  EXPECT_FALSE(reader.hasType(PasteboardTypeTIFF));
}

// The web address travels in the same list of addresses, but fileURLs() leaves it out. The MIME
// type image/tiff is found under the pasteboard's own TIFF type.
TEST(PasteboardTest, DropFromTheFileBrowserGivesLocalFilesOnly) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/clip.mov"), QUrl("https://example.com/page")});
  data.setData("image/tiff", "II*");
  const Pasteboard reader(static_cast<const QMimeData *>(&data));
  EXPECT_TRUE(reader.hasType(PasteboardTypeFileURL));
  EXPECT_TRUE(reader.hasType(PasteboardTypeTIFF));
  EXPECT_EQ(reader.fileURLs(), QList<QUrl>{QUrl::fromLocalFile("/tmp/clip.mov")});
  // The object itself is not const, so setData can be called. It still returns false because the
  // data underneath is.
  Pasteboard readOnly(static_cast<const QMimeData *>(&data));
  EXPECT_FALSE(readOnly.setData("x", PasteboardTypePNG)); // a drop is read-only
}

} // namespace
