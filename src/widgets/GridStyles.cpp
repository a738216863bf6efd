/*
 * Builds a fresh style on each call from fixed colours and the application's font and palette, so
 * later changes to those show only in styles fetched afterwards.
 */
#include "GridStyles.h"

#include <QApplication>
#include <QPalette>

namespace orva::GridStyles {

namespace {
QFont arialBold(int pointSize)
{
    QFont f(QStringLiteral("Arial"));
    // Guides Qt's choice of substitute where Arial is not installed.
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    f.setPointSize(pointSize);
    return f;
}
} // namespace

GridStyle Head_Blue()
{
    return {QColor(185, 206, 255), arialBold(9)};
}

GridStyle Row_Blue()
{
    return {QColor(236, 239, 255), QApplication::font()};
}

GridStyle Footer_Blue()
{
    return {QColor(192, 192, 192), arialBold(10)};
}

GridStyle FindPanel_Blue()
{
    // Closest palette role to an inactive window border.
    return {QApplication::palette().color(QPalette::Inactive, QPalette::Mid), QApplication::font()};
}

} // namespace orva::GridStyles
