#pragma once

// The drawing palette's vocabulary, shared by the workspace controller, the movie views, the Tools
// menu and the Touch Bar model: tool, thickness and colour ids, their names, the menu tags, the
// notifications with their keys and the entries of the "Settings" property list.

#include <QColor>
#include <QString>
#include <QStringList>

// Posted by the workspace (object nil) when a palette choice is made.
inline const QString DrawingToolChangedNotification = QStringLiteral("DrawingToolChangedNotification");
inline const QString LineThicknessChangedNotification = QStringLiteral("LineThicknessChangedNotification");
inline const QString LineColorChangedNotification = QStringLiteral("LineColorChangedNotification");
// userInfo keys.
inline const QString ToolIdentifier = QStringLiteral("ToolIdentifier");
inline const QString LineThickness = QStringLiteral("LineThickness");
inline const QString LineThicknessName = QStringLiteral("LineThicknessName");
inline const QString LineColorID = QStringLiteral("LineColorID");
inline const QString LineColorName = QStringLiteral("LineColorName");

// The user's own line colour (colour id 0), an archived colour.
inline const QString ColorWellColorUserDefault = QStringLiteral("ColorWellColorUserDefault");

namespace BRVDrawingPalette {

// Tool ids 1 to 7; a movie view's activeTool is the id - 1.
inline const QStringList toolNames = {
    QStringLiteral("DrawingToolTypeHand"),      QStringLiteral("DrawingToolTypeLine"),
    QStringLiteral("DrawingToolTypeLineArrow"), QStringLiteral("DrawingToolTypeRectangle"),
    QStringLiteral("DrawingToolTypeOval"),      QStringLiteral("DrawingToolTypeAngle"),
    QStringLiteral("DrawingToolTypeScribble"),
};
// Thickness ids 1 to 3.
inline const QStringList thicknessNames = {
    QStringLiteral("DrawingToolLineThicknessThin"),
    QStringLiteral("DrawingToolLineThicknessMedium"),
    QStringLiteral("DrawingToolLineThicknessThick"),
};
// Colour ids 0 (the user's own) to 8.
inline const QStringList colorNames = {
    QStringLiteral("DrawingToolLineColorCustom"), QStringLiteral("DrawingToolLineColorWhite"),
    QStringLiteral("DrawingToolLineColorRed"),    QStringLiteral("DrawingToolLineColorOrange"),
    QStringLiteral("DrawingToolLineColorYellow"), QStringLiteral("DrawingToolLineColorGreen"),
    QStringLiteral("DrawingToolLineColorBlue"),   QStringLiteral("DrawingToolLineColorPurple"),
    QStringLiteral("DrawingToolLineColorBlack"),
};

constexpr int kToolCount = 7;
constexpr int kThicknessCount = 3;
constexpr int kPaletteColorCount = 8;

// Menu tags of the Tools items.
constexpr qint64 kFirstToolTag = 9101;
constexpr qint64 kFirstThicknessTag = 9201;
constexpr qint64 kFirstColorTag = 9301;
constexpr qint64 kCustomColorTag = 9309;

// Ids from tags: tools 9101-9107 -> 1-7, else 1; thicknesses 9201-9203 -> 1-3, else 1;
// colours 9301-9308 -> 1-8, 9309 and anything else -> 0.
qint64 toolIdForTag(qint64 tag);
qint64 thicknessIdForTag(qint64 tag);
qint64 colorIdForTag(qint64 tag);

// The name of an id; empty outside the id's range.
QString toolName(qint64 id);
QString thicknessName(qint64 id);
QString colorName(qint64 id);

// The "Settings" property list, read afresh: the width of thickness ids 1 to 3 (0 otherwise or when
// missing) and the line colour of ids 1 to 8 (its "LineAlpha"), or the swatch colour ("ButtonAlpha").
double lineWidthForThicknessId(qint64 id);
QColor lineColorForColorId(qint64 id);
QColor buttonColorForColorId(qint64 id);
// The user's own colour (ColorWellColorUserDefault), in RGB.
QColor customColor();

} // namespace BRVDrawingPalette
