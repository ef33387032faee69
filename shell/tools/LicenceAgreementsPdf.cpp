// Build tool: writes the licence agreements document from the licence texts, so that the shipped PDF
// always holds the texts in resources/licenses.
//   zembrix_licence_pdf <output.pdf> <text file>...
// Each text file begins a new page; its first line is the heading.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char **argv) {
  // Set before QGuiApplication is constructed, because the platform plugin is chosen there;
  // offscreen lets the tool run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QStringList arguments = QGuiApplication::arguments();
  if (arguments.size() < 3) {
    std::fprintf(stderr, "usage: zembrix_licence_pdf <output.pdf> <text file>...\n");
    return 2;
  }
  QTextDocument document;
  // The writer's page margins already give the white border.
  document.setDocumentMargin(0);
  QFont body(QStringLiteral("DejaVu Sans"), 9);
  document.setDefaultFont(body);
  QTextCursor cursor(&document);
  QTextCharFormat headingFormat;
  headingFormat.setFontPointSize(14);
  headingFormat.setFontWeight(QFont::Bold);
  QTextCharFormat textFormat;
  textFormat.setFontPointSize(9);
  QTextBlockFormat firstBlock;
  QTextBlockFormat newPage;
  newPage.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  newPage.setBottomMargin(8);
  QTextBlockFormat plain;

  cursor.setBlockFormat(firstBlock);
  cursor.insertText(QStringLiteral("Zembrix: Third-Party License Agreements"), headingFormat);
  cursor.insertBlock(plain);
  cursor.insertText(QStringLiteral("Zembrix is built on the libraries and programs below. Their licence "
                                   "agreements follow, one after another."),
                    textFormat);
  for (int i = 2; i < arguments.size(); ++i) {
    QFile file(arguments.at(i));
    // An unreadable text ends the run before the writer exists, so no document lacking one of the
    // texts is produced.
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments.at(i)));
      return 1;
    }
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    cursor.insertBlock(newPage);
    cursor.insertText(lineEnd < 0 ? text : text.left(lineEnd), headingFormat);
    // The body gets a block without the page break: insertText turns newlines into blocks of the
    // current format, and each line would otherwise start a page.
    cursor.insertBlock(plain);
    // A file holding only a heading line gets an empty body; trimming drops blank lines between
    // heading and text.
    cursor.insertText(lineEnd < 0 ? QString() : text.mid(lineEnd + 1).trimmed(), textFormat);
  }

  QPdfWriter writer(arguments.at(1));
  writer.setTitle(QStringLiteral("Zembrix: Third-Party License Agreements"));
  writer.setCreator(QStringLiteral("Zembrix"));
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                   QPageLayout::Millimeter));
  writer.setResolution(300);
  // Needs the layout and resolution set above: A4 less 20 mm on each side is 170 by 257 mm, about
  // 2008 by 3035 pixels at 300 dpi.
  document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
  document.print(&writer);
  // print reports no result, so the size is tested; a file that was never created also counts as
  // 0.
  if (!QFileInfo(arguments.at(1)).size()) {
    std::fprintf(stderr, "nothing was written to %s\n", qPrintable(arguments.at(1)));
    return 1;
  }
  return 0;
}
