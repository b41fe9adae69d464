// tarnel-make-demo FOLDER PLUGIN-ID [--soak | --scale TRACKS SECONDS [BLOCK]]:
// writes a small demo project into FOLDER for tarnel-host --session: two
// generated recordings (a drum loop and a bass line), two tracks of one
// project with overlapping, faded clips, a gain curve, a tempo map, a clip
// selection, an edit of that clip in the plug-in (the fixture's "Clip Gain",
// parameter 7) and a bounce request; with --soak, the four-track session
// scripts/soak.sh renders in a loop; with --scale, the project of TRACKS
// tracks that scripts/scale.sh renders: a recording per track, cut into ten
// clips that follow each other, each faded in and out with a gain curve.

#include "audiofile/AudioFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;

using Json = nlohmann::json;

// A kick-like decaying low sine every half second, with a noise tick in between.
std::vector<float> drums(int64_t frames)
{
    std::vector<float> out(static_cast<size_t>(frames));
    uint32_t noise = 12345;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = i / kRate;
        const double beat = std::fmod(t, 0.5);
        double v = 0.8 * std::exp(-beat * 18.0) * std::sin(kTwoPi * (55.0 + 60.0 * std::exp(-beat * 30.0)) * beat);
        const double tick = std::fmod(t + 0.25, 0.5);
        noise = noise * 1664525u + 1013904223u;
        v += 0.2 * std::exp(-tick * 60.0) * ((noise >> 8) / 8388608.0 - 1.0);
        out[static_cast<size_t>(i)] = static_cast<float>(v);
    }
    return out;
}

// A plucked bass line of four notes per bar, `transpose` semitones up.
std::vector<float> bass(int64_t frames, int transpose = 0)
{
    static const double kNotes[] = {55.0, 65.41, 73.42, 49.0};
    const double factor = std::pow(2.0, transpose / 12.0);
    std::vector<float> out(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        const double t = i / kRate;
        const double note = kNotes[static_cast<int>(t / 0.5) % 4] * factor;
        const double local = std::fmod(t, 0.5);
        out[static_cast<size_t>(i)] =
            static_cast<float>(0.5 * std::exp(-local * 4.0) * std::tanh(2.0 * std::sin(kTwoPi * note * t)));
    }
    return out;
}

bool writeMono(const std::string& path, const std::vector<float>& samples)
{
    const float* channels[1] = {samples.data()};
    std::string error;
    if (!tarnel::writeWavFloat(path, kRate, 1, channels, static_cast<int64_t>(samples.size()), error)) {
        std::fprintf(stderr, "tarnel-make-demo: %s\n", error.c_str());
        return false;
    }
    return true;
}

Json clip(const std::string& id, const std::string& path, double start, double duration, double from)
{
    return {{"id", id},       {"modification", id}, {"key", id},          {"path", path},
            {"start", start}, {"duration", duration}, {"sourceStart", from}, {"name", id}};
}

}  // namespace

// Lists are spelled Json::array: braces around a single element would make
// that element itself, not a list of one.
// Four tracks whose clips change, move and are edited while they play, two
// bounces and a captured take: everything a long run repeats.
Json soakSession(const std::string& folder, const std::string& plugin)
{
    Json drumA = clip("drums-a", "drums.wav", 0.0, 2.0, 0.0);
    drumA["fadeOut"] = {{"length", 0.5}, {"sCurve", true}};
    Json drumB = clip("drums-b", "drums.wav", 1.5, 2.5, 0.5);
    drumB["fadeIn"] = {{"length", 0.5}, {"sCurve", true}};
    Json bassLine = clip("bass", "bass.wav", 0.5, 3.0, 0.0);
    bassLine["gain"] = Json::array({Json::array({0.5, 0.8, 0.5, true}), Json::array({3.5, 1.0, 0.0, false})});
    Json moved = clip("drums-a", "drums.wav", 0.25, 1.5, 0.25);
    Json bassShort = clip("bass2", "bass.wav", 0.0, 2.0, 1.0);
    Json bassLater = clip("bass2", "bass.wav", 1.0, 2.5, 0.5);
    bassLater["fadeOut"] = {{"length", 0.3}, {"exponent", 2.0}, {"center", 0.5}};
    auto track = [&](const std::string& name, const Json& clips) {
        return Json{{"name", name}, {"plugin", plugin}, {"output", name + "-out.wav"}, {"saveState", name + ".state"},
                    {"clips", clips}};
    };
    Json tracks = {track("drums", Json::array({drumA, drumB})), track("bass", Json::array({bassLine})),
                   track("drums2", Json::array({drumB})), track("bass2", Json::array({bassShort}))};
    tracks[1]["params"] = {{{"id", 7}, {"value", 0.75}, {"at", 0.1}}};
    tracks[3]["params"] = {{{"id", 7}, {"value", 0.6}, {"at", 1.2}}};
    auto bounce = [&](const std::string& id, const std::string& modification) {
        return Json{{"type", "bounce"},
                    {"id", id},
                    {"jobs", Json::array({{{"modification", modification}, {"path", folder + "/" + id + "-bounce.wav"}}})}};
    };
    return {{"seconds", 4.0},
            {"sampleRate", kRate},
            {"block", 512},
            {"project", "Tarnel Soak"},
            {"transport", {{"tempo", 120}, {"timeSignature", {4, 4}}}},
            {"tempoMap", {{0.0, 0.0}, {2.0, 4.0}, {4.0, 8.5}}},
            {"tracks", tracks},
            {"commands",
             {{{"at", 0.0}, {"track", "bass"}, {"message", {{"type", "select"}, {"clips", Json::array({"bass"})}}}},
              {{"at", 0.0}, {"track", "drums"}, {"message", {{"type", "capture"}, {"seconds", 2.0}}}},
              {{"at", 1.0}, {"track", "drums"}, {"clips", Json::array({moved, drumB})}},
              {{"at", 1.0}, {"track", "bass2"}, {"message", {{"type", "select"}, {"clips", Json::array({"bass2"})}}}},
              {{"at", 2.0}, {"track", "bass2"}, {"clips", Json::array({bassLater})}},
              {{"at", 2.5}, {"track", "drums2"}, {"clips", Json::array()}},
              {{"at", 3.0}, {"track", "drums2"}, {"clips", Json::array({drumA})}},
              {{"at", 4.0}, {"track", "bass"}, {"message", bounce("bass", "bass")}},
              {{"at", 4.0}, {"track", "drums2"}, {"message", bounce("drums2", "drums-a")}}}}};
}

// Ten clips per track, one after the other over the whole length (clips
// that touch share a lane: one plug-in instance per track plays them).
Json scaleTrack(int index, const std::string& plugin, const std::string& source, double seconds)
{
    char name[32];
    std::snprintf(name, sizeof name, "Track %03d", index + 1);
    constexpr int kClips = 10;
    const double length = seconds / kClips;
    const double fade = std::min(0.05, length / 4);
    Json clips = Json::array();
    for (int c = 0; c < kClips; ++c) {
        char id[32];
        std::snprintf(id, sizeof id, "t%03d-c%02d", index + 1, c);
        const double start = c * length;
        Json piece = clip(id, source, start, length, start);
        piece["fadeIn"] = {{"length", fade}, {"sCurve", true}};
        piece["fadeOut"] = {{"length", fade}, {"exponent", 2.0}, {"center", 0.5}};
        piece["gain"] = Json::array({Json::array({start, 0.8, 0.5, true}),
                                     Json::array({start + length / 2, 1.0, 0.0, false}),
                                     Json::array({start + length, 0.7, 0.0, false})});
        clips.push_back(std::move(piece));
    }
    return {{"name", name}, {"plugin", plugin}, {"clips", clips}};
}

int writeScaleProject(const std::string& folder, const std::string& plugin, int tracks, double seconds, int block)
{
    Json trackList = Json::array();
    const auto frames = static_cast<int64_t>(std::llround(seconds * kRate));
    for (int t = 0; t < tracks; ++t) {
        char source[32];
        std::snprintf(source, sizeof source, "track-%03d.wav", t + 1);
        if (!writeMono(folder + "/" + source, bass(frames, t % 12)))
            return 1;
        trackList.push_back(scaleTrack(t, plugin, source, seconds));
    }
    const Json session = {{"seconds", seconds},
                          {"sampleRate", kRate},
                          {"block", block},
                          {"project", "Tarnel Scale"},
                          {"transport", {{"tempo", 120}, {"timeSignature", {4, 4}}}},
                          {"tracks", trackList}};
    std::ofstream out(folder + "/session.json");
    out << session.dump(1) << '\n';
    if (!out) {
        std::fprintf(stderr, "tarnel-make-demo: cannot write %s/session.json\n", folder.c_str());
        return 1;
    }
    std::printf("scale project written to %s: %d tracks of %g s, session.json\n", folder.c_str(), tracks, seconds);
    return 0;
}

// A whole number from `low` to `high`, or -1.
long wholeNumber(const char* text, long low, long high)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high ? value : -1;
}

int main(int argc, char** argv)
{
    const bool soak = argc == 4 && std::string(argv[3]) == "--soak";
    const bool scale = (argc == 6 || argc == 7) && std::string(argv[3]) == "--scale";
    if (argc != 3 && !soak && !scale) {
        std::fprintf(stderr, "usage: tarnel-make-demo FOLDER PLUGIN-ID [--soak | --scale TRACKS SECONDS [BLOCK]]\n");
        return 1;
    }
    const std::string folder = argv[1];
    const std::string plugin = argv[2];
    if (scale) {
        const long tracks = wholeNumber(argv[4], 1, 1024);
        const long seconds = wholeNumber(argv[5], 1, 3600);
        const long block = argc == 7 ? wholeNumber(argv[6], 1, 65536) : 256;
        if (tracks < 0 || seconds < 0 || block < 0) {
            std::fprintf(stderr, "tarnel-make-demo: --scale takes 1 to 1024 tracks, 1 to 3600 seconds and a block "
                                 "of 1 to 65536 frames\n");
            return 1;
        }
        return writeScaleProject(folder, plugin, static_cast<int>(tracks), static_cast<double>(seconds),
                                 static_cast<int>(block));
    }
    if (!writeMono(folder + "/drums.wav", drums(static_cast<int64_t>(kRate * 4))) ||
        !writeMono(folder + "/bass.wav", bass(static_cast<int64_t>(kRate * 4))))
        return 1;
    if (soak) {
        std::ofstream out(folder + "/session.json");
        out << soakSession(folder, plugin).dump(2) << '\n';
        if (!out) {
            std::fprintf(stderr, "tarnel-make-demo: cannot write %s/session.json\n", folder.c_str());
            return 1;
        }
        std::printf("soak project written to %s: drums.wav, bass.wav, session.json\n", folder.c_str());
        return 0;
    }

    // Drums: two clips overlapping for half a second (the bridge plays the
    // overlap on a second lane), cross-faded. Bass: one clip with a gain curve.
    Json drumA = clip("drums-a", "drums.wav", 0.0, 2.0, 0.0);
    drumA["fadeOut"] = {{"length", 0.5}, {"sCurve", true}};
    Json drumB = clip("drums-b", "drums.wav", 1.5, 2.5, 0.5);
    drumB["fadeIn"] = {{"length", 0.5}, {"sCurve", true}};
    Json bassLine = clip("bass", "bass.wav", 0.5, 3.0, 0.0);
    bassLine["fadeIn"] = {{"length", 0.05}};
    bassLine["fadeOut"] = {{"length", 0.3}, {"exponent", 2.0}, {"center", 0.5}};
    bassLine["gain"] = Json::array({Json::array({0.5, 0.8, 0.5, true}), Json::array({3.5, 1.0, 0.0, false})});

    const Json session = {
        {"seconds", 4.0},
        {"sampleRate", kRate},
        {"block", 512},
        {"project", "Tarnel Demo"},
        {"transport", {{"tempo", 120}, {"timeSignature", {4, 4}}}},
        {"tempoMap", {{0.0, 0.0}, {2.0, 4.0}, {4.0, 8.5}}},
        {"tracks",
         {{{"name", "Drums"}, {"plugin", plugin}, {"output", "drums-out.wav"}, {"saveState", "drums.state"},
           {"clips", {drumA, drumB}}},
          // The user lowers the selected bass clip by 6 dB in the plug-in ("Clip Gain").
          {{"name", "Bass"}, {"plugin", plugin}, {"output", "bass-out.wav"}, {"saveState", "bass.state"},
           {"params", {{{"id", 7}, {"value", 0.75}, {"at", 0.1}}}},
           {"clips", {bassLine}}}}},
        {"commands",
         {{{"at", 0.0}, {"track", "Bass"}, {"message", {{"type", "select"}, {"clips", {"bass"}}}}},
          {{"at", 4.0},
           {"track", "Bass"},
           {"message",
            {{"type", "bounce"}, {"id", "demo"}, {"jobs", {{{"modification", "bass"}, {"path", folder + "/bass-bounce.wav"}}}}}}}}}};
    std::ofstream out(folder + "/session.json");
    out << session.dump(2) << '\n';
    if (!out) {
        std::fprintf(stderr, "tarnel-make-demo: cannot write %s/session.json\n", folder.c_str());
        return 1;
    }
    std::printf("demo project written to %s: drums.wav, bass.wav, session.json\n", folder.c_str());
    return 0;
}
