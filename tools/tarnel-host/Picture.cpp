/*
 * Turns a session into a picture of fixed width and growing height and writes it as a PNG. A first
 * pass converts each track's clips to spans, assigns their lanes and adds up the row heights,
 * because the cairo surface needs its full height before anything is painted. A second pass paints
 * through Painter, which maps song seconds to pixels and works on one shared cairo context. Later
 * calls cover earlier ones, so the grid comes first, then the tracks, then the keys and chords.
 */
#include "tarnel-host/Picture.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>


#include "audio/Span.h"
#include "tarnel-host/Cairo.h"
#include "tarnel-host/Png.h"

namespace tarnel::host {

namespace {

constexpr int kWidth = 1400;
constexpr int kLeft = 150;   // the track names' column
constexpr int kRight = 40;  // room for the last time label
constexpr int kTitle = 40;
constexpr int kName = 22;    // a track's name row
constexpr int kLane = 38;
constexpr int kWave = 80;
constexpr int kGap = 16;
constexpr int kAxis = 36;
constexpr int kHarmonyRow = 20;  // the keys', then the chords' row above the axis

struct Colour {
    double r, g, b;
};
// One colour per track, around the wheel.
const Colour kPalette[] = {{0.20, 0.45, 0.80}, {0.85, 0.45, 0.15}, {0.25, 0.65, 0.35},
                           {0.70, 0.30, 0.65}, {0.80, 0.25, 0.30}, {0.15, 0.60, 0.65}};

// The drawing loop pairs `spans[c]` with `clips[c]`, so the spans must stay in the order of the
// track's clips. `top` is the y of the track's name row.
struct TrackLayout {
    std::vector<Span> spans;  // with their lanes
    int lanes = 1;
    int top = 0;
    // One lane gives 22 + 38 + 80 + 16 = 156 pixels; each further lane adds 38.
    int height() const { return kName + lanes * kLane + kWave + kGap; }
};

// Tick spacing in seconds: the first that leaves at least `minimum` pixels.
double tickStep(double seconds, double width, double minimum)
{
    // For 60 s over 1210 pixels and a minimum of 80, a step of 2 s gives about 40 pixels and is
    // passed over; 5 s gives about 101 and is taken. The list must stay in ascending order for the
    // first match to be the finest one.
    for (const double step : {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0})
        if (step / seconds * width >= minimum)
            return step;
    // At the grid's width this is reached by sessions longer than about 4537 s; the minimum
    // distance is no longer checked here.
    return 600.0;
}

std::string secondsText(double t, double step)
{
    char text[32];
    std::snprintf(text, sizeof text, step < 0.1 ? "%.2f s" : step < 1.0 ? "%.1f s" : "%.0f s", t);
    return text;
}

// Borrows the cairo context, which must outlive the painter. Colours and line widths set by one
// call stay in force for the next, except between a save and its restore.
class Painter {
public:
    Painter(cairo_t* cairo, double seconds) : cairo_(cairo), seconds_(seconds) {}

    // The time axis is 1400 - 150 - 40 = 1210 pixels wide, so in a 60 s session t = 30 lands at
    // 150 + 605 = 755. Times outside the session are not clamped, and `seconds_` must be above
    // zero because it divides.
    double x(double t) const { return kLeft + t / seconds_ * (kWidth - kLeft - kRight); }

    // `py` is the baseline, not the top of the letters. The text takes the colour set last, so
    // callers choose one first.
    void text(double px, double py, const std::string& text, double size, bool bold = false)
    {
        cairo_select_font_face(cairo_, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cairo_, size);
        cairo_move_to(cairo_, px, py);
        cairo_show_text(cairo_, text.c_str());
    }

    void grid(int top, int bottom)
    {
        const double step = tickStep(seconds_, kWidth - kLeft - kRight, 80.0);
        cairo_set_line_width(cairo_, 1.0);
        // `t` is a running sum and gathers rounding errors; the small tolerance keeps the tick at
        // the very end when the sum lands just above `seconds_`.
        for (double t = 0.0; t <= seconds_ + 1e-9; t += step) {
            // Cairo's whole coordinates lie on the borders between pixels. Centred on a half, a
            // line one pixel wide fills one column instead of blurring over two.
            const double px = std::round(x(t)) + 0.5;
            cairo_set_source_rgb(cairo_, 0.90, 0.90, 0.90);
            cairo_move_to(cairo_, px, top);
            cairo_line_to(cairo_, px, bottom);
            cairo_stroke(cairo_);
            cairo_set_source_rgb(cairo_, 0.3, 0.3, 0.3);
            cairo_move_to(cairo_, px, bottom);
            cairo_line_to(cairo_, px, bottom + 6);
            cairo_stroke(cairo_);
            text(px + 3, bottom + 20, secondsText(t, step), 12);
        }
    }

    void clip(const ClipSpec& clip, const Span& span, int top, const Colour& colour)
    {
        const double left = x(span.start);
        // At least two pixels wide, so a very short clip stays visible and the divisions by `right
        // - left` below never meet zero.
        const double right = std::max(left + 2.0, x(span.end));
        const double y = top + 3.0;
        const double height = kLane - 6.0;
        cairo_rectangle(cairo_, left, y, right - left, height);
        cairo_set_source_rgba(cairo_, colour.r, colour.g, colour.b, 0.25);
        // Keeps the rectangle as the current path, which the stroke below needs for the outline.
        cairo_fill_preserve(cairo_);
        cairo_set_source_rgb(cairo_, colour.r, colour.g, colour.b);
        cairo_set_line_width(cairo_, 1.0);
        cairo_stroke(cairo_);

        // The level over the clip: fades and gain curve, as the mixer applies them.
        double most = 1.0;
        // Starting from 1, the scale only ever shrinks the curve: a clip peaking at 0.5 is drawn
        // at half height, while one peaking at 2.0 has its unity level at half height.
        for (double px = left; px <= right; px += 1.0)
            most = std::max(most, span.level(span.start + (px - left) / (right - left) * (span.end - span.start)));
        // Confines the curve and the name to the clip's box. Without the matching restore,
        // everything drawn later would be cut to this box as well.
        cairo_save(cairo_);
        cairo_rectangle(cairo_, left, y, right - left, height);
        cairo_clip(cairo_);
        cairo_set_line_width(cairo_, 1.5);
        for (double px = left; px <= right; px += 1.0) {
            const double t = span.start + (px - left) / (right - left) * (span.end - span.start);
            const double level = std::clamp(span.level(t) / most, 0.0, 1.0);
            // The box is 32 pixels high, so level 0 lies at y + 30 and level 1 at y + 14, just
            // under the name's baseline at y + 12.
            const double py = y + height - 2.0 - level * (height - 16.0);
            if (px == left)
                cairo_move_to(cairo_, px, py);
            else
                cairo_line_to(cairo_, px, py);
        }
        cairo_set_source_rgb(cairo_, colour.r * 0.6, colour.g * 0.6, colour.b * 0.6);
        cairo_stroke(cairo_);
        cairo_set_source_rgb(cairo_, 0.1, 0.1, 0.1);
        text(left + 4, y + 12, clip.name.empty() ? clip.id : clip.name, 11);
        cairo_restore(cairo_);
    }

    // The clip's notes as a piano roll inside its box: the lowest to the
    // highest key over the box's height (an octave at least), a note
    // without a key along the middle, greyed.
    void notes(const std::vector<NoteContent>& notes, const Span& span, int top, const Colour& colour)
    {
        if (notes.empty())
            return;
        // A pitch wins over a frequency. Frequencies become fractional keys with 440 Hz as key 69,
        // so 880 Hz gives 81; zero or less has no logarithm and counts as no key.
        const auto keyOf = [](const NoteContent& note) -> std::optional<double> {
            if (note.pitch)
                return *note.pitch;
            if (note.frequency && *note.frequency > 0.0)
                return 69.0 + 12.0 * std::log2(*note.frequency / 440.0);
            return std::nullopt;
        };
        // Reversed limits, so the first key found replaces both. If they are still reversed after
        // the loop, no note had a key.
        double low = 1e9, high = -1e9;
        for (const NoteContent& note : notes)
            if (const auto key = keyOf(note)) {
                low = std::min(low, *key);
                high = std::max(high, *key);
            }
        if (low > high)
            low = high = 60.0;
        // Widens the range to at least 12 keys around its middle, which also keeps `high - low`
        // from being zero: a single key 60 gives 54 to 66, while 48 to 72 stays as it is.
        const double middle = (low + high) / 2.0;
        low = std::min(low, middle - 6.0);
        high = std::max(high, middle + 6.0);
        const double left = x(span.start), right = std::max(left + 2.0, x(span.end));
        const double y = top + 16.0, height = kLane - 22.0;
        cairo_save(cairo_);
        // Notes are placed by song time and may reach beyond the clip's span; this cuts them at
        // the box's edges.
        cairo_rectangle(cairo_, left, y, right - left, height);
        cairo_clip(cairo_);
        for (const NoteContent& note : notes) {
            const std::optional<double> key = keyOf(note);
            // Row 0 is the top, so high keys come first: in the range 54 to 66, key 63 gives 0.25.
            const double row = key ? (high - *key) / (high - low) : 0.5;
            const double x0 = x(note.start), x1 = std::max(x0 + 1.0, x(note.start + note.duration));
            // The bar is 3 pixels high, so the row is scaled to the height less 3 and the lowest
            // key still fits inside.
            cairo_rectangle(cairo_, x0, y + row * (height - 3.0), x1 - x0, 3.0);
            if (key)
                cairo_set_source_rgb(cairo_, colour.r * 0.45, colour.g * 0.45, colour.b * 0.45);
            else
                cairo_set_source_rgb(cairo_, 0.55, 0.55, 0.55);
            cairo_fill(cairo_);
        }
        cairo_restore(cairo_);
    }

    // One row of names along the time axis, each from where it starts.
    void markers(const std::vector<std::pair<double, std::string>>& marks, const char* label, int top)
    {
        cairo_set_source_rgb(cairo_, 0.45, 0.45, 0.45);
        text(24, top + 14, label, 11);
        for (const auto& [at, name] : marks) {
            // A name that starts outside the session is drawn at the nearer end of the axis.
            const double px = std::round(x(std::clamp(at, 0.0, seconds_))) + 0.5;
            cairo_set_source_rgb(cairo_, 0.35, 0.35, 0.35);
            cairo_set_line_width(cairo_, 1.0);
            cairo_move_to(cairo_, px, top + 2);
            cairo_line_to(cairo_, px, top + kHarmonyRow - 2);
            cairo_stroke(cairo_);
            cairo_set_source_rgb(cairo_, 0.1, 0.1, 0.1);
            text(px + 3, top + 14, name, 11);
        }
    }

    void waveform(const AudioData& audio, int top, const Colour& colour)
    {
        const double middle = top + kWave / 2.0;
        const double half = kWave / 2.0 - 4.0;
        cairo_set_source_rgb(cairo_, 0.75, 0.75, 0.75);
        cairo_set_line_width(cairo_, 1.0);
        cairo_move_to(cairo_, kLeft, middle + 0.5);
        cairo_line_to(cairo_, kWidth - kRight, middle + 0.5);
        cairo_stroke(cairo_);
        const int64_t frames = audio.frames();
        // Without frames or a usable sample rate, the row keeps just its centre line.
        if (frames == 0 || audio.sampleRate <= 0.0)
            return;
        cairo_set_source_rgb(cairo_, colour.r * 0.7, colour.g * 0.7, colour.b * 0.7);
        for (int px = kLeft; px < kWidth - kRight; ++px) {
            // Maps a pixel position to a frame, held within the audio. In a 60 s session at 48000
            // Hz one pixel spans about 2380 frames.
            const auto frameAt = [&](double position) {
                const double t = (position - kLeft) / (kWidth - kLeft - kRight) * seconds_;
                return std::clamp<int64_t>(std::llround(t * audio.sampleRate), 0, frames);
            };
            // In a short session a pixel can be narrower than one frame; the column then still
            // reads one sample.
            const int64_t first = frameAt(px), end = std::max(first + 1, frameAt(px + 1));
            if (first >= frames)
                break;
            // All channels share one bar. Starting from zero ties it to the centre line: samples
            // between 0.2 and 0.6 draw from 0 to 0.6.
            float low = 0.0f, high = 0.0f;
            for (const auto& channel : audio.channels)
                for (int64_t i = first; i < std::min(end, frames); ++i) {
                    low = std::min(low, channel[static_cast<size_t>(i)]);
                    high = std::max(high, channel[static_cast<size_t>(i)]);
                }
            if (high <= low)
                continue;  // silence: the centre line shows it
            // Samples beyond full scale are cut at 36 pixels from the middle, so a loud track
            // cannot run into its neighbours.
            const double y0 = middle - std::clamp(double(high), -1.0, 1.0) * half;
            const double y1 = middle - std::clamp(double(low), -1.0, 1.0) * half;
            cairo_rectangle(cairo_, px, y0, 1.0, std::max(1.0, y1 - y0));
        }
        // The columns' rectangles have gathered in one path and are filled together in the colour
        // set before the loop.
        cairo_fill(cairo_);
    }

private:
    cairo_t* cairo_;
    double seconds_;
};

}  // namespace

bool drawSessionPicture(const std::string& path, const std::string& title, const std::vector<PictureTrack>& tracks,
                        const PictureHarmony& harmony, double seconds, std::string& error)
{
    // Written as a negation so that a NaN length is refused along with zero and negative ones.
    if (!(seconds > 0.0)) {
        error = "cannot draw " + path + ": the session has no length";
        return false;
    }
    std::vector<TrackLayout> layouts(tracks.size());
    int height = kTitle;
    for (size_t i = 0; i < tracks.size(); ++i) {
        for (const ClipSpec& clip : tracks[i].clips)
            layouts[i].spans.push_back(spanOf(clip));
        layouts[i].lanes = assignLanes(layouts[i].spans);
        layouts[i].top = height;
        height += layouts[i].height();
    }
    // An empty row takes no height, so without keys the chords begin right here.
    const int keysTop = height;
    if (!harmony.keys.empty())
        height += kHarmonyRow;
    const int chordsTop = height;
    if (!harmony.chords.empty())
        height += kHarmonyRow;
    const int axisTop = height;
    height += kAxis;

    CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, height));
    CairoContext cairo(cairo_create(surface.get()));
    // A context created on a failed surface carries that surface's error, so this one check covers
    // both creations.
    if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS) {
        error = "cannot draw " + path + ": " + cairo_status_to_string(cairo_status(cairo.get()));
        return false;
    }
    cairo_set_source_rgb(cairo.get(), 1.0, 1.0, 1.0);
    cairo_paint(cairo.get());

    Painter painter(cairo.get(), seconds);
    painter.grid(kTitle - 6, axisTop);
    cairo_set_source_rgb(cairo.get(), 0.1, 0.1, 0.1);
    painter.text(12, 26, title, 16, true);

    for (size_t i = 0; i < tracks.size(); ++i) {
        const TrackLayout& layout = layouts[i];
        // The colours repeat after six tracks: the seventh has the first one's.
        const Colour& colour = kPalette[i % std::size(kPalette)];
        cairo_set_source_rgb(cairo.get(), 0.1, 0.1, 0.1);
        painter.text(12, layout.top + 16, tracks[i].name.empty() ? "track " + std::to_string(i + 1) : tracks[i].name,
                     13, true);
        for (int lane = 0; lane < layout.lanes; ++lane) {
            cairo_set_source_rgb(cairo.get(), 0.45, 0.45, 0.45);
            painter.text(24, layout.top + kName + lane * kLane + 22, "lane " + std::to_string(lane), 11);
        }
        for (size_t c = 0; c < tracks[i].clips.size(); ++c) {
            const ClipSpec& clip = tracks[i].clips[c];
            // For a track at top 40, lane 1 begins at 40 + 22 + 38 = 100.
            const int laneTop = layout.top + kName + layout.spans[c].lane * kLane;
            painter.clip(clip, layout.spans[c], laneTop, colour);
            if (const auto notes = tracks[i].notes.find(clip.id); notes != tracks[i].notes.end())
                painter.notes(notes->second, layout.spans[c], laneTop, colour);
        }
        const int waveTop = layout.top + kName + layout.lanes * kLane;
        cairo_set_source_rgb(cairo.get(), 0.45, 0.45, 0.45);
        painter.text(24, waveTop + kWave / 2 + 4, "output", 11);
        if (tracks[i].output)
            painter.waveform(*tracks[i].output, waveTop, colour);
    }
    if (!harmony.keys.empty())
        painter.markers(harmony.keys, "keys", keysTop);
    if (!harmony.chords.empty())
        painter.markers(harmony.chords, "chords", chordsTop);
    const bool written = writePngFile(path, surface.get(), error);
    cairo.reset();
    surface.reset();
    // cairo's font caches and fontconfig's configuration stay for the
    // process's life: a plug-in of this process may use them too (letting
    // fontconfig go under a plug-in's editor aborts it).
    return written;
}

}  // namespace tarnel::host
