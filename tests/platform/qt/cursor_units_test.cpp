// Every cursor source's units mapped to the banner's, on the scaled desktops
// KWin and GNOME Shell make: the output's scale, who scales X11 programs
// (the compositor, or the programs themselves through XWayland's own scale),
// GNOME's logical or physical layout, and Qt's device pixel ratio (Xft.dpi).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

#include "platform/qt/cursor_units.h"

namespace {

// One desktop of a single 1024 x 768 logical output at `scale`: what the
// compositor and X say about it, and what each source reports for a pointer
// at logical (px, py).
struct Desktop {
    std::string name;
    double scale;          // the output's scale
    double xwaylandScale;  // X root size / the desktop's logical size
    double ratio;          // Qt's device pixel ratio (Xft.dpi / 96)
    bool physicalLayout;   // GNOME's physical layout: logical pixels are the output's pixels

    double logical() const { return physicalLayout ? scale : 1; }  // desktop pixels per 1024 x 768 unit
    QRectF desktopArea() const { return {0, 0, 1024 * logical(), 768 * logical()}; }
    QRectF x11Area() const
    {
        return {0, 0, 1024 * logical() * xwaylandScale, 768 * logical() * xwaylandScale};
    }
    // mutter records the monitor at its pixel size
    QSizeF picture() const { return {std::ceil(1024 * scale), std::ceil(768 * scale)}; }
    qt::CursorUnits units(const QRectF& area) const { return {area, x11Area(), {}, ratio}; }
};

// The rows of issue #23 and their 1.5 and 1.25 kin.
const Desktop kDesktops[] = {
    {"KWin 2, scaled by KWin", 2, 1, 1, false},
    {"KWin 2, X11 scales itself, Xft.dpi 192", 2, 2, 2, false},
    {"KWin 2, X11 scales itself, no Xft.dpi", 2, 2, 1, false},
    {"KWin 1.5, X11 scales itself, no Xft.dpi", 1.5, 1.5, 1, false},
    {"KWin 1.5, X11 scales itself, Xft.dpi 144", 1.5, 1.5, 1.5, false},
    {"KWin 1.5, scaled by KWin", 1.5, 1, 1, false},
    {"KWin 1.25, X11 scales itself, Xft.dpi 120", 1.25, 1.25, 1.25, false},
    {"GNOME 2, logical layout, native XWayland scaling, Xft.dpi 192", 2, 2, 2, false},
    {"GNOME 2, logical layout, native XWayland scaling, no Xft.dpi", 2, 2, 1, false},
    {"GNOME 2, logical layout, scaled by mutter", 2, 1, 1, false},
    {"GNOME 1.5, logical layout, scaled by mutter", 1.5, 1, 1, false},
    {"GNOME 1.5, logical layout, native XWayland scaling (2), Xft.dpi 192", 1.5, 2, 2, false},
    {"GNOME 2, physical layout", 2, 1, 1, true},
    {"X11 at scale 1, Qt at 1.5 (Xft.dpi 144)", 1, 1, 1.5, false},
    {"X11 at scale 1, Qt at 2 (Xft.dpi 192)", 1, 1, 2, false},
};

class CursorUnitsTable : public testing::TestWithParam<Desktop> {};

TEST_P(CursorUnitsTable, EverySourceGivesTheBannersUnitsAndTheBannerRestsAtThePointer)
{
    const Desktop& d = GetParam();
    for (const QPointF pointer : {QPointF(700, 500), QPointF(3, 760), QPointF(1021, 1)}) {
        const QPointF logical = pointer * d.logical();
        // The banner's units: X11 pixels over Qt's ratio.
        const QPoint expected(int(std::lround(logical.x() * d.xwaylandScale / d.ratio)),
                              int(std::lround(logical.y() * d.xwaylandScale / d.ratio)));

        // KWin's script: logical pixels, with the desktop's area.
        EXPECT_EQ(d.units(d.desktopArea()).bannerFromDesktop(logical), expected) << d.name << ", KWin";
        // mutter's screen cast: the picture's pixels, with the monitor's logical area.
        const QPointF inPicture(std::floor(pointer.x() * d.scale), std::floor(pointer.y() * d.scale));
        const QPoint cast =
            d.units(d.desktopArea())
                .bannerFromDesktop(qt::DesktopFromPicture(inPicture, d.picture(), d.desktopArea()));
        EXPECT_NEAR(cast.x(), expected.x(), 1) << d.name << ", mutter";
        EXPECT_NEAR(cast.y(), expected.y(), 1) << d.name << ", mutter";
        // XWayland's pointer, and the wlroots cursor session: X11 pixels.
        EXPECT_EQ(d.units({}).bannerFromX11(logical * d.xwaylandScale), expected) << d.name << ", XWayland";
    }

    // At rest the banner's corner is 16 banner units up and left of the
    // pointer; the desktop shows it there in its own pixels: 16 of them where
    // the banner's units are the desktop's, fewer where X11 programs are drawn
    // smaller than the desktop's pixels (no Xft.dpi under XWayland's own scale).
    const QPoint cursor = d.units(d.desktopArea()).bannerFromDesktop({700, 500});
    const QPointF restX11 = QPointF(cursor - QPoint(16, 16)) * d.ratio;
    const double shown = 700 - restX11.x() / d.xwaylandScale;
    EXPECT_NEAR(shown, 16 * d.ratio / d.xwaylandScale, 0.5) << d.name;
}

INSTANTIATE_TEST_SUITE_P(Desktops, CursorUnitsTable, testing::ValuesIn(kDesktops),
                         [](const testing::TestParamInfo<Desktop>& info) {
                             std::string name;
                             for (char c : info.param.name)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

TEST(CursorUnitsTest, AMonitorAwayFromTheOriginKeepsItsPlace)
{
    // The recorded monitor at logical 1024,0 (scale 2, a 2048 x 1536 picture),
    // beside a first one; XWayland at scale 2 has it at 2048,0; Qt at ratio 2
    // counts from the primary screen's origin 0,0.
    const QRectF area(1024, 0, 1024, 768);
    const qt::CursorUnits units{area, QRectF(2048, 0, 2048, 1536), {}, 2};
    const QPointF desktop = qt::DesktopFromPicture({400, 200}, QSizeF(2048, 1536), area);
    EXPECT_EQ(desktop, QPointF(1224, 100));
    EXPECT_EQ(units.bannerFromDesktop(desktop), QPoint(1224, 100));
    // Qt keeps a screen's origin in X11 pixels and divides only the distance from it.
    const qt::CursorUnits onSecond{{}, {}, QPointF(2048, 0), 2};
    EXPECT_EQ(onSecond.bannerFromX11({2448, 200}), QPoint(2248, 100));
}

TEST(CursorUnitsTest, UnknownAreasLeaveX11PixelsAsTheyAre)
{
    const qt::CursorUnits units{{}, {}, {}, 1};
    EXPECT_EQ(units.bannerFromDesktop({700.4, 499.6}), QPoint(700, 500));
    // A picture of unknown size: its pixels are the area's, from its origin.
    EXPECT_EQ(qt::DesktopFromPicture({10, 20}, QSizeF(), QRectF(100, 0, 0, 0)), QPointF(110, 20));
}

}  // namespace
