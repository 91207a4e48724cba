#pragma once
// The units a cursor position comes in, and the one conversion of each into
// the units the banner is moved in. Every cursor source reports through here.
//
// On a desktop run through XWayland three kinds of pixel meet:
//   desktop  the compositor's logical pixels: KWin's workspace.cursorPos and
//            workspace.virtualScreenGeometry, mutter's stage and its monitors'
//            logical layout, a wlroots output layout.
//   X11      the X root window's pixels, XWayland's and XQueryPointer's. The
//            root is the desktop's area times XWayland's scale: 1 where the
//            compositor scales X11 windows itself (KWin's default at scale 2,
//            mutter's logical layout without native XWayland scaling), the
//            output's scale where X11 programs scale themselves (KWin's
//            XwaylandClientsScale, mutter's native XWayland scaling and its
//            physical layout). The scale is not guessed: it is the X root's
//            size against the desktop's logical size for the same area.
//   banner   Qt's device-independent pixels, in which windows are placed:
//            X11 pixels divided by Qt's device pixel ratio (from Xft.dpi,
//            QT_SCALE_FACTOR, ...), counted from the screen's own origin as Qt
//            does.
// A screen cast adds a fourth: the recorded picture's pixels, the monitor's
// logical area times its scale (mutter records at the monitor's physical size).
//
// The catch box and the banner are both in banner units, so a cursor in banner
// units rests 16 of them inside the banner's corner at any scale.
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QScreen;

namespace qt {

struct CursorUnits {
    // One area of the screen as the desktop counts it and as X11 does; both
    // empty when the desktop's idea of it is not known (X11 pixels are then
    // taken as desktop pixels).
    QRectF desktop;
    QRectF x11;
    // The screen whose device pixel ratio places windows: its origin (X11 and
    // banner units agree there) and the ratio, X11 pixels per banner pixel.
    QPointF screenOrigin;
    double devicePixelRatio = 1;

    QPointF x11FromDesktop(QPointF p) const;
    QPoint bannerFromX11(QPointF p) const;
    QPoint bannerFromDesktop(QPointF p) const { return bannerFromX11(x11FromDesktop(p)); }
};

// A point of a recorded picture of `pictureSize` pixels showing the desktop's
// `area` (a monitor's logical rectangle), in desktop pixels.
QPointF DesktopFromPicture(QPointF p, const QSizeF& pictureSize, const QRectF& area);

// Where a screen lies in X11 pixels: Qt keeps a screen's origin in X11 pixels
// and divides only its size by the ratio.
QRectF X11Area(const QScreen& screen);

// The units as Qt's screens stand now, with the desktop's `desktopArea`
// matched against `x11Screen`'s area (null: against the whole X root, every
// screen together). Without screens: X11 pixels as they are.
CursorUnits UnitsNow(const QRectF& desktopArea, const QScreen* x11Screen = nullptr);

}  // namespace qt
