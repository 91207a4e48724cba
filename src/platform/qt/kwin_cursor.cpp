/*
 * Gets the cursor from KWin by loading a script into it over the session bus. The script calls
 * back a virtual object this process registers once at start and at every cursor move or desktop
 * geometry change. OpenCursor registers the Receiver, writes the script to a memory file, asks
 * KWin's Scripting interface to load it by its /proc path, and then starts it. KWinCursor holds
 * the receiver, the plugin name and the descriptor and undoes all three when destroyed. Receiver
 * keeps the latest report under a mutex, and read() converts it to banner units through UnitsNow.
 */
#include "platform/qt/kwin_cursor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include "platform/qt/cursor_units.h"
#include "platform/qt/session_bus_call.h"

namespace qt::kwin {

namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("/Scripting");
const QString kScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString kPath = QStringLiteral("/org/belmora/Cursor");
const QString kInterface = QStringLiteral("org.belmora.Cursor");
const QString kMethod = QStringLiteral("Position");

// Our object on the bus: takes the script's reports, each the cursor and the
// desktop's whole area (workspace.virtualScreenGeometry), both in KWin's
// logical pixels. QtDBus may hand them over on its own thread.
class Receiver : public QDBusVirtualObject {
public:
    struct Report {
        QPointF cursor;
        QRectF desktop;
    };

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Any other member or argument count is left to QtDBus. The six arguments are cursor x, y
        // and desktop x, y, width and height.
        if (message.member() != kMethod || message.arguments().size() != 6) return false;
        // The script's numbers come as doubles or as integers.
        double v[6];
        bool ok = true;
        for (int i = 0; i < 6; ++i) {
            bool okOne = false;
            v[i] = message.arguments()[i].toDouble(&okOne);
            // One argument that does not convert drops the whole report, and the previous one
            // stands.
            ok = ok && okOne;
        }
        if (ok) {
            const std::lock_guard<std::mutex> lock(mutex_);
            report_ = {QPointF(v[0], v[1]), QRectF(v[2], v[3], v[4], v[5])};
            seen_ = true;
        }
        // The reply is sent even for a dropped report, so the script's call does not wait for a
        // timeout.
        if (message.isReplyRequired()) connection.send(message.createReply());
        return true;
    }

    QString introspect(const QString&) const override
    {
        QString args;
        // Six doubles, matching the arguments handleMessage accepts.
        for (int i = 0; i < 6; ++i) args += QStringLiteral("<arg type=\"d\" direction=\"in\"/>");
        return QStringLiteral("<interface name=\"%1\"><method name=\"%2\">%3</method></interface>")
            .arg(kInterface, kMethod, args);
    }

    bool read(Report& report) const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // False until the script's first report has come.
        if (!seen_) return false;
        report = report_;
        return true;
    }

private:
    mutable std::mutex mutex_;
    Report report_;
    bool seen_ = false;
};

QDBusMessage CallScripting(const QString& method, const QList<QVariant>& arguments)
{
    return CallSessionBus(kKWin, kScripting, kScriptingInterface, method, arguments);
}

class KWinCursor : public CursorSource {
public:
    KWinCursor(std::unique_ptr<Receiver> receiver, QString plugin, int scriptFd)
        : receiver_(std::move(receiver)),
          plugin_(std::move(plugin)),
          scriptFd_(scriptFd)
    {
    }

    ~KWinCursor() override
    {
        // Unloads the script by the plugin name it was loaded under, then removes the bus object
        // and closes the file that held the script.
        CallScripting(QStringLiteral("unloadScript"), {plugin_});
        QDBusConnection::sessionBus().unregisterObject(kPath);
        if (scriptFd_ >= 0) ::close(scriptFd_);
    }
    KWinCursor(const KWinCursor&) = delete;
    KWinCursor& operator=(const KWinCursor&) = delete;

    // KWin's logical pixels to the banner's: the desktop's area against the X root's.
    bool read(std::int32_t& x, std::int32_t& y) override
    {
        Receiver::Report report;
        if (!receiver_->read(report)) return false;
        const QPoint at = UnitsNow(report.desktop).bannerFromDesktop(report.cursor);
        x = at.x();
        y = at.y();
        return true;
    }

private:
    std::unique_ptr<Receiver> receiver_;
    QString plugin_;
    int scriptFd_;
};

// The script in a memory file; -1 when that cannot be made.
int ScriptFile(const QByteArray& text)
{
    // MFD_CLOEXEC keeps the descriptor out of any child process; KWin reaches it through /proc
    // instead.
    const int fd = ::memfd_create("belmora-kwin-cursor.js", MFD_CLOEXEC);
    if (fd < 0) return -1;
    qsizetype done = 0;
    // write may take fewer bytes than asked, so the loop continues from where it stopped; zero or
    // an error closes the file and gives -1.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += n;
    }
    return fd;
}

}  // namespace

QString CursorScript(const QString& service, const QString& path, const QString& interface,
                     const QString& method)
{
    // The placeholders are filled with this connection's unique bus name and the object's path,
    // interface and method, so the script calls back this process only.
    return QStringLiteral(
               "// Reports where the cursor is, now and at every move, with the area of\n"
               "// the whole desktop, both in KWin's logical pixels.\n"
               "function report() {\n"
               "    var p = workspace.cursorPos;\n"
               "    var d = workspace.virtualScreenGeometry;\n"
               "    callDBus(\"%1\", \"%2\", \"%3\", \"%4\", p.x, p.y, d.x, d.y, d.width, d.height);\n"
               "}\n"
               "workspace.cursorPosChanged.connect(report);\n"
               "if (workspace.virtualScreenGeometryChanged)\n"
               "    workspace.virtualScreenGeometryChanged.connect(report);\n"
               "report();\n")
        .arg(service, path, interface, method);
}

std::unique_ptr<CursorSource> OpenCursor()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    auto receiver = std::make_unique<Receiver>();
    // SingleNode routes only calls to this exact path to the Receiver.
    if (!bus.registerVirtualObject(kPath, receiver.get(), QDBusConnection::SingleNode)) return nullptr;
    const int fd = ScriptFile(CursorScript(bus.baseService(), kPath, kInterface, kMethod).toUtf8());
    if (fd < 0) {
        bus.unregisterObject(kPath);
        return nullptr;
    }
    // KWin opens the file by this path: the memory file as our process holds it.
    const QString file = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd);
    // The process id makes the plugin name unique to this process, and the destructor unloads by
    // the same name.
    const QString plugin = QStringLiteral("belmora-cursor-%1").arg(::getpid());
    const QDBusMessage loaded = CallScripting(QStringLiteral("loadScript"), {file, plugin});
    // A missing reply, an empty reply or a negative script id means KWin did not load the script.
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty() ||
        loaded.arguments().first().toInt() < 0) {
        bus.unregisterObject(kPath);
        ::close(fd);
        return nullptr;
    }
    // From here the source owns the script: it unloads it when it goes.
    auto cursor = std::make_unique<KWinCursor>(std::move(receiver), plugin, fd);
    const QDBusMessage started = CallScripting(QStringLiteral("start"), {});
    // Returning null destroys cursor, whose destructor unloads the script, unregisters the object
    // and closes the file.
    if (started.type() != QDBusMessage::ReplyMessage) return nullptr;
    return cursor;
}

}  // namespace qt::kwin
