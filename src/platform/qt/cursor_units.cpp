/*
 * Converts cursor positions from desktop to X11 to banner pixels with Qt's screens as they stand
 * when UnitsNow is called. UnitsNow takes the primary screen's origin and ratio and pairs the
 * desktop area with the X11 area of one screen or all of them. x11FromDesktop then scales linearly
 * between those rectangles, and bannerFromX11 divides by the ratio about the origin.
 */
#include "platform/qt/cursor_units.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace qt {

QPointF CursorUnits::x11FromDesktop(QPointF p) const
{
    if (desktop.isEmpty() || x11.isEmpty()) return p;
    // With desktop 0,0 3200x1080 and x11 0,0 6400x2160, the point 1000,500 becomes 2000,1000.
    return {x11.x() + (p.x() - desktop.x()) * x11.width() / desktop.width(),
            x11.y() + (p.y() - desktop.y()) * x11.height() / desktop.height()};
}

QPoint CursorUnits::bannerFromX11(QPointF p) const
{
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // Rounded once, at the end: a cursor between two pixels goes to the nearer.
    return {int(std::lround(screenOrigin.x() + (p.x() - screenOrigin.x()) / ratio)),
            int(std::lround(screenOrigin.y() + (p.y() - screenOrigin.y()) / ratio))};
}

QPointF DesktopFromPicture(QPointF p, const QSizeF& pictureSize, const QRectF& area)
{
    // With either size empty, only the area's offset is applied.
    if (pictureSize.isEmpty() || area.isEmpty()) return p + area.topLeft();
    return {area.x() + p.x() * area.width() / pictureSize.width(),
            area.y() + p.y() * area.height() / pictureSize.height()};
}

QRectF X11Area(const QScreen& screen)
{
    const QRect g = screen.geometry();
    return {QPointF(g.topLeft()), QSizeF(g.size()) * screen.devicePixelRatio()};
}

CursorUnits UnitsNow(const QRectF& desktopArea, const QScreen* x11Screen)
{
    CursorUnits units;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return units;
    units.screenOrigin = primary->geometry().topLeft();
    units.devicePixelRatio = primary->devicePixelRatio();
    if (desktopArea.isEmpty()) return units;
    QRectF x11;
    if (x11Screen) {
        x11 = X11Area(*x11Screen);
    } else {
        // Without a given screen, the X11 area is the union of every screen's area.
        for (const QScreen* screen : QGuiApplication::screens()) x11 |= X11Area(*screen);
    }
    if (x11.isEmpty()) return units;
    units.desktop = desktopArea;
    units.x11 = x11;
    return units;
}

}  // namespace qt
