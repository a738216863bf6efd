/*
 * Centres a window on its screen's available area, and leaves it where it is when there is no
 * screen.
 */
#include "Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace orva {

void centreOnScreen(QWidget* window)
{
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // For a 1920 x 1040 area at the origin, a 263 x 123 window goes to (959 - 131, 519 - 61) =
    // (828, 458).
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

} // namespace orva
