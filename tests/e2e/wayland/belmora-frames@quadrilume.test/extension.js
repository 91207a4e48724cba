// Where GNOME Shell places every window, for Belmora's end-to-end tests: ten
// times a second, one line a window in $BELMORA_FRAMES_FILE,
// "x y width height X-window-id pid", its frame rectangle in the stage's
// (logical) pixels; then "stage width height monitor-scale" and
// "pointer x y", the pointer in the stage's pixels.
import GLib from 'gi://GLib';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class BelmoraFrames extends Extension {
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
