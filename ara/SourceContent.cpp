/*
 * Checks what is known of an audio file before it is offered to ARA, and answers with the text of
 * the first problem met, or an empty string. sourceContentProblem goes through the grade, notes,
 * tempo map and bar signatures in that order, with helpers for the notes and bars, then lends the
 * keys and chords to a TimelineSpec so that timelineProblem judges them. Nothing is kept between
 * calls.
 */
#include "ara/SourceContent.h"

#include "ara/TimelineSpec.h"

#include <cmath>
#include <cstdio>

namespace tarnel {

namespace {

bool finite(double value)
{
    return std::isfinite(value);
}

// ARA carries a note's frequency and volume as floats: what a float cannot
// hold would reach the plug-in as infinity, or as 0, no frequency at all.
bool fitsFloat(double value)
{
    // For example 1e-50 is finite as a double but 0 as a float, so it is refused, while an exact
    // 0.0 passes.
    return std::isfinite(static_cast<float>(value)) && (value == 0.0 || static_cast<float>(value) != 0.0f);
}

std::string numberText(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string notesProblem(const std::vector<NoteContent>& notes)
{
    for (size_t i = 0; i < notes.size(); ++i) {
        const NoteContent& note = notes[i];
        const std::string which = "note " + std::to_string(i);
        // Finiteness comes first: NaN makes a test such as duration < 0 false and would slip
        // through.
        if (!finite(note.start) || !finite(note.duration) || !finite(note.signal) || !finite(note.attack) ||
            !finite(note.volume) || (note.frequency && !finite(*note.frequency)))
            return which + " has a number that is not finite";
        if (note.duration < 0.0 || note.signal < 0.0 || note.attack < 0.0 || note.volume < 0.0)
            return which + " has a negative duration or volume";
        if (!fitsFloat(note.volume) || (note.frequency && !fitsFloat(*note.frequency)))
            return which + " has a volume or frequency beyond what ARA's floats hold";
        if (note.pitch.has_value() != note.frequency.has_value() || (note.frequency && !(*note.frequency > 0.0)))
            return which + " needs both a pitch and a frequency above 0 Hz, or neither";
        // Equal starts pass, so notes sounded together can share one.
        if (i > 0 && note.start < notes[i - 1].start)
            return which + " at " + numberText(note.start) + " s starts before note " + std::to_string(i - 1);
    }
    return {};
}

std::string barsProblem(const std::vector<BarSignatureContent>& bars)
{
    for (size_t i = 0; i < bars.size(); ++i) {
        const BarSignatureContent& bar = bars[i];
        const std::string which = "bar signature " + std::to_string(i);
        // A power of two shares no bit with the number below it: 8 & 7 is 0, 6 & 5 is 4. The bit
        // test alone would accept 0, hence the sign test before it.
        if (bar.numerator <= 0 || bar.denominator <= 0 || (bar.denominator & (bar.denominator - 1)) != 0)
            return which + " is not a numerator above 0 over a power of two";
        if (!finite(bar.position))
            return which + " is not at a finite position";
        if (i == 0)
            continue;
        const BarSignatureContent& previous = bars[i - 1];
        if (!(previous.position < bar.position))
            return which + " does not come after bar signature " + std::to_string(i - 1);
        // A whole number of the earlier signature's bars, up to a 128th note.
        const double length = 4.0 * previous.numerator / previous.denominator;
        // After 6/8 a bar is 4 * 6 / 8 = 3 quarters: a gap of 6 leaves 0 and passes, 7 leaves 1
        // and fails. A gap of 5.99 leaves 2.99, above 3 - 1/32, and passes as rounding.
        const double rest = std::fmod(bar.position - previous.position, length);
        constexpr double kRounding = 1.0 / 32.0;
        if (rest > kRounding && rest < length - kRounding)
            return which + " does not start a bar of bar signature " + std::to_string(i - 1);
    }
    return {};
}

}  // namespace

std::string sourceContentProblem(const SourceContentSpec& content)
{
    if (content.grade < 0 || content.grade > 3)
        return "grade " + std::to_string(content.grade) + " is none of ARA's";
    if (std::string problem = notesProblem(content.notes); !problem.empty())
        return problem;
    if (!content.tempo.empty()) {
        if (content.tempo.size() < 2)
            return "a tempo map needs two points or more";
        // Unlike the song's timeline, this map needs no point at quarter 0.
        for (size_t i = 0; i < content.tempo.size(); ++i) {
            const TempoPoint& point = content.tempo[i];
            if (!finite(point.time) || !finite(point.quarter))
                return "tempo point " + std::to_string(i) + " is not finite";
            if (i > 0 && !(content.tempo[i - 1].time < point.time && content.tempo[i - 1].quarter < point.quarter))
                return "tempo point " + std::to_string(i) + " does not come after tempo point " + std::to_string(i - 1) +
                       " in both seconds and quarter notes";
        }
    }
    if (std::string problem = barsProblem(content.barSignatures); !problem.empty())
        return problem;
    // Keys and chords follow the rules of the song's.
    TimelineSpec harmony;
    // The other fields keep their defaults, 4/4 at 120 bpm without tuning, which pass, so a text
    // returned here concerns a key or a chord.
    harmony.keySignatures = content.keySignatures;
    harmony.chords = content.chords;
    return timelineProblem(harmony);
}

}  // namespace tarnel
