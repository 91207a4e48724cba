/*
 * Chooses and combines the cursor sources of a Wayland session. OpenCursor asks the session bus
 * which desktop services are registered, tries KWin and Mutter in the order $XDG_CURRENT_DESKTOP
 * suggests, falls back to compositor cursor sessions, and wraps whatever it got together with the
 * XWayland source in a FreshestCursor whose resting place is ScreenCentre. Each
 * FreshestCursor::read polls both tracks through poll(), which records when each position last
 * changed, and picks its answer from those times.
 */
#include "platform/qt/wayland_cursor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/qt/cursor_session.h"
#include "platform/qt/kwin_cursor.h"
#include "platform/qt/mutter_cursor.h"

namespace qt::wayland {

bool InWaylandSession()
{
    // A WAYLAND_DISPLAY that is set but empty does not count.
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::strcmp(type, "wayland") == 0);
}

namespace {

bool BusNameExists(const char* name)
{
    // False without a session bus or a valid reply, so a desktop is tried only when its service is
    // really registered.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(QString::fromLatin1(name));
    return reply.isValid() && reply.value();
}

// $XDG_CURRENT_DESKTOP names the desktop (a colon-separated list).
bool DesktopIs(const char* name)
{
    // Matching ignores case, so a value such as "ubuntu:GNOME" names GNOME.
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktops) return false;
    const QStringList names = QString::fromLocal8Bit(desktops).split(QLatin1Char(':'));
    return names.contains(QString::fromLatin1(name), Qt::CaseInsensitive);
}

void PrintNotice()
{
    // Printed at most once per process, however often OpenCursor runs.
    static bool said = false;
    if (said) return;
    said = true;
    std::fprintf(stderr,
                 "belmora: su questo desktop il banner segue il cursore solo quando passa sopra "
                 "la sua finestra; l'inseguimento funziona appieno in una sessione X11, su KDE Plasma "
                 "e su GNOME\n");
    std::fflush(stderr);
}

}  // namespace

std::unique_ptr<CursorSource> OpenCursor(std::unique_ptr<CursorSource> xwayland)
{
    std::unique_ptr<CursorSource> desktop;
    // The desktop named first is asked first; the bus says what is really there.
    const bool gnomeFirst = DesktopIs("GNOME") && !DesktopIs("KDE");
    for (int attempt = 0; attempt < 2 && !desktop; ++attempt) {
        // With gnomeFirst false, attempt 0 tries KWin and attempt 1 Mutter; with it true the order
        // flips. A registered service whose OpenCursor returns null lets the other one be tried
        // next.
        const bool kwin = (attempt == 0) != gnomeFirst;
        if (kwin && BusNameExists("org.kde.KWin"))
            desktop = kwin::OpenCursor();
        else if (!kwin && BusNameExists("org.gnome.Mutter.ScreenCast"))
            desktop = mutter::OpenCursor();
    }
    // Otherwise the compositor itself may offer cursor sessions (wlroots' do).
    if (!desktop) desktop = cursorsession::OpenCursor();
    // The result is never null: without a desktop source the XWayland one and the resting place
    // still answer.
    if (!desktop) PrintNotice();
    return std::make_unique<FreshestCursor>(std::move(desktop), std::move(xwayland),
                                            &FreshestCursor::Clock::now, &ScreenCentre);
}

bool ScreenCentre(std::int32_t& x, std::int32_t& y)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QRect r = screen->geometry();
    // A 1920x1080 primary screen at 0,0 gives 960,540; an odd width rounds down.
    x = r.x() + r.width() / 2;
    y = r.y() + r.height() / 2;
    return true;
}

FreshestCursor::FreshestCursor(std::unique_ptr<CursorSource> desktop, std::unique_ptr<CursorSource> xwayland,
                               std::function<Clock::time_point()> now, Place resting)
    : now_(std::move(now)),
      resting_(std::move(resting))
{
    desktop_.source = std::move(desktop);
    xwayland_.source = std::move(xwayland);
}

void FreshestCursor::poll(Track& track, bool trustFirst, Clock::time_point now)
{
    std::int32_t x = 0, y = 0;
    // A failed read leaves the track untouched, so its last position and trust carry over.
    if (!track.source || !track.source->read(x, y)) return;
    if (!track.seen) {
        track.seen = true;
        // The desktop's first report is trusted at once, XWayland's start-up guess is not.
        track.trusted = trustFirst;
    } else if (x != track.x || y != track.y) {
        track.trusted = true;
    } else {
        // Returning before changedAt keeps it at the last change rather than the last read, which
        // the quiet-period test below depends on.
        return;
    }
    track.x = x;
    track.y = y;
    track.changedAt = now;
}

bool FreshestCursor::read(std::int32_t& x, std::int32_t& y)
{
    const Clock::time_point now = now_();
    poll(desktop_, true, now);
    poll(xwayland_, false, now);
    bool useXWayland = xwayland_.trusted;
    // Desktop changed at 0 ms: XWayland changing at 60 ms is used (60 ≤ 100); at 250 ms it is not,
    // and the desktop answers; an XWayland change older than the desktop's is never used.
    if (useXWayland && desktop_.trusted)
        useXWayland = xwayland_.changedAt >= desktop_.changedAt &&
                      xwayland_.changedAt - desktop_.changedAt <= kDesktopQuiet;
    const Track* use = useXWayland ? &xwayland_ : desktop_.trusted ? &desktop_ : nullptr;
    // No trusted track yet: the resting place, or false when none was given.
    if (!use) return resting_ && resting_(x, y);
    x = use->x;
    y = use->y;
    return true;
}

}  // namespace qt::wayland
