#include "platform/qt/mutter_cursor.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QVariantMap>

#include <atomic>
#include <cstdint>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include "platform/posix/run_time_library.h"
#include "platform/qt/cursor_units.h"
#include "platform/qt/session_bus_call.h"

namespace qt::mutter {

namespace {

const QString kMutter = QStringLiteral("org.gnome.Mutter.ScreenCast");
const QString kScreenCastPath = QStringLiteral("/org/gnome/Mutter/ScreenCast");
const QString kSessionInterface = kMutter + QStringLiteral(".Session");
const QString kStreamInterface = kMutter + QStringLiteral(".Stream");
constexpr std::uint32_t kCursorModeMetadata = 2;  // the cursor as metadata, not in the picture

// The few libpipewire-0.3 functions used, found at run time.
struct PipeWire {
    decltype(&::pw_init) init = nullptr;
    decltype(&::pw_thread_loop_new) loopNew = nullptr;
    decltype(&::pw_thread_loop_get_loop) loopGet = nullptr;
    decltype(&::pw_thread_loop_start) loopStart = nullptr;
    decltype(&::pw_thread_loop_stop) loopStop = nullptr;
    decltype(&::pw_thread_loop_destroy) loopDestroy = nullptr;
    decltype(&::pw_thread_loop_lock) lock = nullptr;
    decltype(&::pw_thread_loop_unlock) unlock = nullptr;
    decltype(&::pw_properties_new) propertiesNew = nullptr;
    decltype(&::pw_stream_new_simple) streamNew = nullptr;
    decltype(&::pw_stream_connect) streamConnect = nullptr;
    decltype(&::pw_stream_update_params) streamUpdateParams = nullptr;
    decltype(&::pw_stream_dequeue_buffer) dequeue = nullptr;
    decltype(&::pw_stream_queue_buffer) queue = nullptr;
    decltype(&::pw_stream_destroy) streamDestroy = nullptr;

    // nullptr when the library or one of its functions is missing.
    static const PipeWire* Get()
    {
        static const PipeWire* loaded = Load();
        return loaded;
    }

private:
    static const PipeWire* Load()
    {
        static PipeWire pw;
        static platform::RunTimeLibrary library("libpipewire-0.3.so.0");
        library.find(pw.init, "pw_init");
        library.find(pw.loopNew, "pw_thread_loop_new");
        library.find(pw.loopGet, "pw_thread_loop_get_loop");
        library.find(pw.loopStart, "pw_thread_loop_start");
        library.find(pw.loopStop, "pw_thread_loop_stop");
        library.find(pw.loopDestroy, "pw_thread_loop_destroy");
        library.find(pw.lock, "pw_thread_loop_lock");
        library.find(pw.unlock, "pw_thread_loop_unlock");
        library.find(pw.propertiesNew, "pw_properties_new");
        library.find(pw.streamNew, "pw_stream_new_simple");
        library.find(pw.streamConnect, "pw_stream_connect");
        library.find(pw.streamUpdateParams, "pw_stream_update_params");
        library.find(pw.dequeue, "pw_stream_dequeue_buffer");
        library.find(pw.queue, "pw_stream_queue_buffer");
        library.find(pw.streamDestroy, "pw_stream_destroy");
        if (!library.ok()) return nullptr;
        pw.init(nullptr, nullptr);
        return &pw;
    }
};

// The size of a cursor metadata block with a bitmap of w x h; mutter sends the
// bitmap when the cursor's shape changes, and needs room for it.
constexpr int CursorMetaSize(int w, int h)
{
    return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + w * h * 4;
}

QDBusMessage Call(const QString& path, const QString& interface, const QString& method,
                  const QList<QVariant>& arguments)
{
    return CallSessionBus(kMutter, path, interface, method, arguments);
}

QString ObjectPathOf(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusObjectPath>().path();
}

}  // namespace

// The screen cast: its D-Bus session, and the PipeWire stream once mutter
// names its node. The stream's buffers come on PipeWire's thread; the
// position is kept in one atomic word.
class MutterCursor : public QObject, public CursorSource {
    Q_OBJECT
public:
    // `area`: the recorded monitor's rectangle in the desktop's logical pixels
    // (empty when mutter does not say).
    MutterCursor(const PipeWire* pw, QString session, QString stream, QRectF area)
        : pw_(pw),
          session_(std::move(session)),
          stream_(std::move(stream)),
          area_(area)
    {
    }

    ~MutterCursor() override
    {
        if (loop_) {
            pw_->loopStop(loop_);
            if (pwStream_) pw_->streamDestroy(pwStream_);
            pw_->loopDestroy(loop_);
        }
        Call(session_, kSessionInterface, QStringLiteral("Stop"), {});
    }
    MutterCursor(const MutterCursor&) = delete;
    MutterCursor& operator=(const MutterCursor&) = delete;

    // Starts the cast; the node comes later, by a signal.
    bool start()
    {
        if (!QDBusConnection::sessionBus().connect(kMutter, stream_, kStreamInterface,
                                                   QStringLiteral("PipeWireStreamAdded"), this,
                                                   SLOT(streamAdded(uint))))
            return false;
        return Call(session_, kSessionInterface, QStringLiteral("Start"), {}).type() ==
               QDBusMessage::ReplyMessage;
    }

    // The picture's pixels to the desktop's, by the monitor's logical area
    // against the picture's size (the monitor's scale in GNOME's logical
    // layout, 1 in its physical one); then to the banner's, by the same area
    // against where X11 has the primary monitor (XWayland's scale).
    bool read(std::int32_t& x, std::int32_t& y) override
    {
        if (!seen_.load(std::memory_order_acquire)) return false;
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return false;
        const std::uint64_t p = position_.load(std::memory_order_relaxed);
        const std::uint64_t size = pictureSize_.load(std::memory_order_relaxed);
        const QPointF inPicture(std::int32_t(std::uint32_t(p >> 32)), std::int32_t(std::uint32_t(p)));
        const QSizeF picture(double(size >> 32), double(size & 0xffffffffu));
        // Without mutter's word on the monitor's area, the picture is taken to
        // show the primary screen as X11 has it.
        const QRectF area = area_.isEmpty() ? X11Area(*screen) : area_;
        const QPoint at =
            UnitsNow(area, screen).bannerFromDesktop(DesktopFromPicture(inPicture, picture, area));
        x = at.x();
        y = at.y();
        return true;
    }

private slots:
    void streamAdded(uint node)
    {
        if (loop_) return;
        loop_ = pw_->loopNew("belmora-cursor", nullptr);
        if (!loop_) return;
        events_.version = PW_VERSION_STREAM_EVENTS;
        events_.param_changed = &MutterCursor::OnParamChanged;
        events_.process = &MutterCursor::OnProcess;
        pw_properties* props = pw_->propertiesNew(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                  "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr);
        pwStream_ = pw_->streamNew(pw_->loopGet(loop_), "belmora-cursor", props, &events_, this);
        if (!pwStream_) return;

        // Any of the usual raw formats, any size: only the metadata is read.
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        spa_rectangle size{1024, 768}, minSize{1, 1}, maxSize{16384, 16384};
        spa_fraction rate{60, 1}, minRate{0, 1}, maxRate{1000, 1};
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                   SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate)));
        pw_->streamConnect(pwStream_, PW_DIRECTION_INPUT, node, PW_STREAM_FLAG_AUTOCONNECT, params, 1);
        pw_->loopStart(loop_);
    }

private:
    // Once the format is settled: buffers in shared memory, with room for the cursor.
    static void OnParamChanged(void* data, std::uint32_t id, const spa_pod* param)
    {
        auto* self = static_cast<MutterCursor*>(data);
        if (id != SPA_PARAM_Format || !param) return;
        // The picture's size: where the cursor metadata counts from.
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) >= 0)
            self->pictureSize_.store((std::uint64_t(info.size.width) << 32) | info.size.height,
                                     std::memory_order_relaxed);
        std::uint8_t buffer[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[2];
        params[0] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
                                       SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
                                       SPA_POD_CHOICE_RANGE_Int(CursorMetaSize(64, 64), CursorMetaSize(1, 1),
                                                                CursorMetaSize(1024, 1024))));
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
            SPA_POD_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        self->pw_->streamUpdateParams(self->pwStream_, params, 2);
    }

    // Every buffer that came: the latest valid cursor position is kept.
    static void OnProcess(void* data)
    {
        auto* self = static_cast<MutterCursor*>(data);
        while (pw_buffer* buf = self->pw_->dequeue(self->pwStream_)) {
            auto* cursor = static_cast<spa_meta_cursor*>(
                spa_buffer_find_meta_data(buf->buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
            if (cursor && spa_meta_cursor_is_valid(cursor)) {
                const auto ux = std::uint32_t(cursor->position.x);
                const auto uy = std::uint32_t(cursor->position.y);
                self->position_.store((std::uint64_t(ux) << 32) | uy, std::memory_order_relaxed);
                self->seen_.store(true, std::memory_order_release);
            }
            self->pw_->queue(self->pwStream_, buf);
        }
    }

    const PipeWire* pw_;
    QString session_;
    QString stream_;
    QRectF area_;
    pw_thread_loop* loop_ = nullptr;
    pw_stream* pwStream_ = nullptr;
    pw_stream_events events_{};
    std::atomic<std::uint64_t> position_{0};
    std::atomic<bool> seen_{false};
    std::atomic<std::uint64_t> pictureSize_{0};  // width, height; 0 until the format is settled
};

// The monitor's area in the desktop's logical pixels, from the stream's
// Parameters ("position" and "size" in the compositor's coordinates); empty
// when mutter gives none.
static QRectF StreamArea(const QString& stream)
{
    const QDBusMessage reply =
        CallSessionBus(kMutter, stream, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("Get"), {kStreamInterface, QStringLiteral("Parameters")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QVariantMap parameters =
        qdbus_cast<QVariantMap>(reply.arguments().first().value<QDBusVariant>().variant());
    auto pair = [&](const char* key, int& a, int& b) {
        const QDBusArgument arg = parameters.value(QString::fromLatin1(key)).value<QDBusArgument>();
        if (arg.currentType() != QDBusArgument::StructureType) return false;
        arg.beginStructure();
        arg >> a >> b;
        arg.endStructure();
        return true;
    };
    int x = 0, y = 0, w = 0, h = 0;
    if (!pair("position", x, y) || !pair("size", w, h)) return {};
    return QRectF(x, y, w, h);
}

std::unique_ptr<CursorSource> OpenCursor()
{
    const PipeWire* pw = PipeWire::Get();
    if (!pw || !QDBusConnection::sessionBus().isConnected()) return nullptr;
    const QString session =
        ObjectPathOf(Call(kScreenCastPath, kMutter, QStringLiteral("CreateSession"), {QVariantMap{}}));
    if (session.isEmpty()) return nullptr;
    // The primary monitor (an empty connector), its cursor as metadata.
    const QVariantMap properties{{QStringLiteral("cursor-mode"), QVariant::fromValue(kCursorModeMetadata)}};
    const QString stream = ObjectPathOf(
        Call(session, kSessionInterface, QStringLiteral("RecordMonitor"), {QString(), properties}));
    if (stream.isEmpty()) {
        Call(session, kSessionInterface, QStringLiteral("Stop"), {});
        return nullptr;
    }
    auto cursor = std::make_unique<MutterCursor>(pw, session, stream, StreamArea(stream));
    if (!cursor->start()) return nullptr;
    return cursor;
}

}  // namespace qt::mutter

#include "mutter_cursor.moc"
