// The cursor from cursor sessions (wlroots compositors): each output's report
// mapped to root coordinates, and the reports of several outputs told apart.
// The compositor's side is tested end to end (tests/e2e/wayland).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/qt/cursor_session.h"

namespace {

using qt::cursorsession::CursorTracker;
using qt::cursorsession::OutputPlace;
using Point = CursorTracker::Point;

OutputPlace Place(int x, int y, int w, int h, int modeW, int modeH, int transform = 0)
{
    OutputPlace p;
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
    p.modeWidth = modeW;
    p.modeHeight = modeH;
    p.transform = transform;
    return p;
}

std::optional<Point> ToRoot(const OutputPlace& p, int px, int py)
{
    Point at;
    if (!p.toRoot(px, py, at.x, at.y)) return std::nullopt;
    return at;
}

TEST(CursorSessionPlaceTest, BufferPixelsBecomeRootCoordinatesAtEveryScale)
{
    // Scale 1, at the layout's origin and beside another output.
    EXPECT_EQ(ToRoot(Place(0, 0, 1024, 768, 1024, 768), 300, 200), (Point{300, 200}));
    EXPECT_EQ(ToRoot(Place(1024, 0, 800, 600, 800, 600), 0, 599), (Point{1024, 599}));
    // Scale 2: a 2048 x 1536 mode shown as 1024 x 768.
    EXPECT_EQ(ToRoot(Place(1024, 0, 1024, 768, 2048, 1536), 601, 401), (Point{1325, 201}));
    // Scale 1.5 (1920 x 1080 as 1280 x 720): the compositor rounds logical x 1.5
    // to a buffer pixel; every logical pixel comes back as itself.
    const OutputPlace frac = Place(1024, 100, 1280, 720, 1920, 1080);
    for (int lx = 0; lx < 1280; ++lx) {
        const int px = int(std::lround(lx * 1.5)), py = int(std::lround((lx % 720) * 1.5));
        ASSERT_EQ(ToRoot(frac, px, py), (Point{1024 + lx, 100 + lx % 720})) << "logical " << lx;
    }
    // Turned by 90 degrees at scale 1.5: the 1920 x 1080 mode stands as 1080 x
    // 1920 buffer pixels, 720 x 1280 logical ones.
    const OutputPlace turned = Place(0, 0, 720, 1280, 1920, 1080, 1);
    EXPECT_EQ(turned.bufferWidth(), 1080);
    EXPECT_EQ(turned.bufferHeight(), 1920);
    EXPECT_EQ(ToRoot(turned, 1079, 1919), (Point{719, 1279}));
    EXPECT_TRUE(turned.holds(1079, 1919));
    EXPECT_FALSE(turned.holds(1080, 0));
    // Beyond the buffer (a session reports the cursor while its image touches
    // the output): the same mapping carries on past the edge.
    EXPECT_EQ(ToRoot(Place(1024, 0, 1024, 768, 2048, 1536), -10, 20), (Point{1019, 10}));
    // Until xdg-output and the mode have both been told, no place.
    EXPECT_EQ(ToRoot(Place(0, 0, 0, 0, 1024, 768), 1, 1), std::nullopt);
    EXPECT_EQ(ToRoot(Place(0, 0, 1024, 768, 0, 0), 1, 1), std::nullopt);
}

TEST(CursorSessionTrackerTest, TheCursorCrossesFromOneOutputToTheNext)
{
    // A at 0,0 (1024 x 768, scale 1) and B to its right at 1024,0 (scale 2).
    const OutputPlace a = Place(0, 0, 1024, 768, 1024, 768);
    const OutputPlace b = Place(1024, 0, 1024, 768, 2048, 1536);
    CursorTracker t;
    t.enter(1);
    EXPECT_EQ(t.position(1, a, 1000, 300), (Point{1000, 300}));
    // Near the edge the cursor's image touches B too: B reports it beyond its
    // left edge, and A, which holds it, is believed.
    t.enter(2);
    EXPECT_EQ(t.position(2, b, -40, 600), std::nullopt);
    EXPECT_EQ(t.position(1, a, 1020, 300), (Point{1020, 300}));
    // Over the edge: B holds it now, and A's reports beyond its right edge are not believed.
    EXPECT_EQ(t.position(2, b, 10, 600), (Point{1029, 300}));
    EXPECT_EQ(t.position(1, a, 1029, 300), std::nullopt);
    t.leave(1);
    EXPECT_EQ(t.position(2, b, 400, 200), (Point{1224, 100}));
    // And back, the report of the output left first, beyond its edge: taken,
    // being the only news, then A's own.
    t.enter(1);
    EXPECT_EQ(t.position(2, b, -2, 200), (Point{1023, 100}));
    EXPECT_EQ(t.position(1, a, 1015, 100), (Point{1015, 100}));
    EXPECT_EQ(t.position(2, b, -18, 200), std::nullopt);
}

TEST(CursorSessionTrackerTest, OrderOfEventsAndOutputsThatGo)
{
    const OutputPlace a = Place(0, 0, 1024, 768, 1024, 768);
    const OutputPlace b = Place(1024, 0, 1024, 768, 1024, 768);
    CursorTracker t;
    // sway sends the position before the enter.
    EXPECT_EQ(t.position(2, b, 5, 5), (Point{1029, 5}));
    t.enter(2);
    // A report beyond A's edge while B holds the cursor and has not left it.
    EXPECT_EQ(t.position(1, a, 1030, 5), std::nullopt);
    // Once B has left (or is gone), a report beyond A's edge is all there is.
    t.leave(2);
    EXPECT_EQ(t.position(1, a, 1030, 5), (Point{1030, 5}));
    t.enter(2);
    EXPECT_EQ(t.position(2, b, 10, 5), (Point{1034, 5}));
    t.remove(2);
    EXPECT_EQ(t.position(1, a, 1030, 6), (Point{1030, 6}));
    // A report from an output whose place is not known yet moves nothing.
    EXPECT_EQ(t.position(3, OutputPlace{}, 5, 5), std::nullopt);
}

TEST(CursorSessionOpenTest, NoCompositorNoSource)
{
    // A socket nobody listens on: no source, at once.
    const char* saved = std::getenv("WAYLAND_DISPLAY");
    const std::string keep = saved ? saved : "";
    setenv("WAYLAND_DISPLAY", "/nonexistent/belmora-no-compositor", 1);
    EXPECT_EQ(qt::cursorsession::OpenCursor(), nullptr);
    if (saved)
        setenv("WAYLAND_DISPLAY", keep.c_str(), 1);
    else
        unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
