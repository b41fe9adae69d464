#pragma once

#include "ara/SourceContent.h"
#include "ara/TimelineSpec.h"
#include "ara/ara.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tarnel {

// A content reader the host hands its plug-in (ARA's content access
// controller): the events of one content type, copied when it is made, so
// that nothing the host changes afterwards moves them under the plug-in, with
// the names they point to. ARA lets the plug-in read host content only from
// inside the document controller calls that create or update the object, or
// from endEditing, all on the main thread.
class HostContentReader {
public:
    // The reader of the musical context's content of `type`, or null when the
    // timeline has none of it (hostContentAvailable).
    static std::unique_ptr<HostContentReader> musicalContext(const TimelineSpec& timeline, ARA::ARAContentType type);
    // The reader of what the workstation knows of an audio source, of
    // `type`, or null when it knows none of it (sourceContentHas).
    static std::unique_ptr<HostContentReader> source(const SourceContentSpec& content, ARA::ARAContentType type);

    ARA::ARAContentType type() const { return type_; }
    int32_t eventCount() const;
    // The event at `index`, null outside 0 .. eventCount() - 1.
    const void* event(int32_t index) const;

private:
    explicit HostContentReader(ARA::ARAContentType type) : type_(type) {}
    const char* keep(const std::string& name);
    void addKeys(const std::vector<KeySignatureSpec>& keys);
    void addChords(const std::vector<ChordSpec>& chords);

    ARA::ARAContentType type_;
    std::vector<ARA::ARAContentTempoEntry> tempo_;
    std::vector<ARA::ARAContentBarSignature> bars_;
    std::vector<ARA::ARAContentKeySignature> keys_;
    std::vector<ARA::ARAContentChord> chords_;
    std::vector<ARA::ARAContentTuning> tuning_;
    std::vector<ARA::ARAContentNote> notes_;
    std::deque<std::string> names_;  // stay where they are as more come
};

// Whether the timeline offers musical context content of `type`: the tempo
// map and bar signature always, key signatures and chords when it has some,
// the tuning when it has one.
bool musicalContextHas(const TimelineSpec& timeline, ARA::ARAContentType type);
// Whether the workstation's knowledge of a source has events of `type`.
bool sourceContentHas(const SourceContentSpec& content, ARA::ARAContentType type);

}  // namespace tarnel
