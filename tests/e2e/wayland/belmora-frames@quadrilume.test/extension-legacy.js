// GNOME Shell 44 and older (not modules): what extension.js does, written as
// those versions load extensions. The test harness installs it as extension.js there.
const {GLib} = imports.gi;

class BelmoraFrames {
    enable() {
        const file = GLib.getenv('BELMORA_FRAMES_FILE');
        if (!file)
            return;
        this._source = GLib.timeout_add(GLib.PRIORITY_DEFAULT, 100, () => {
            const lines = global.get_window_actors().map(actor => {
                const w = actor.get_meta_window();
                const r = w.get_frame_rect();
                return `${r.x} ${r.y} ${r.width} ${r.height} ${w.get_description()} ${w.get_pid()}\n`;
            });
            const [px, py] = global.get_pointer();
            lines.push(`stage ${global.stage.width} ${global.stage.height} ${global.display.get_monitor_scale(0)}\n`);
            lines.push(`pointer ${px} ${py}\n`);
            GLib.file_set_contents(file, lines.join(''));
            return GLib.SOURCE_CONTINUE;
        });
    }

    disable() {
        if (this._source)
            GLib.source_remove(this._source);
        this._source = 0;
    }
}

function init() {
    return new BelmoraFrames();
}
