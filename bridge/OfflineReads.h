#pragma once

#include "ara/AraDocument.h"
#include "ara/ClipSpec.h"
#include "ara/ReadAheadWatch.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnel {

// What an offline block of the track waits for before the plug-in renders
// it: the frames its clips play under the block, from the readers the
// plug-in streams them ahead with on threads of its own (the watch a bounce
// uses for its own render). An export has no deadline, and a plug-in that
// finds its frames missing plays silence; so the block waits for them.
//
// Threads: follow and clear on the main thread, plan on the main thread
// under the hosted plug-in's render lock; waitFor on the audio thread under
// that lock, offline only. In real time nothing is watched.
class OfflineReads {
public:
    // The longest a block waits in all, well inside what the workstation
    // side of an isolated plug-in waits for an offline block.
    static constexpr std::chrono::milliseconds kBlockBudget{2000};

    OfflineReads() = default;
    OfflineReads(const OfflineReads&) = delete;
    OfflineReads& operator=(const OfflineReads&) = delete;

    // Before the document or the plug-in hears of `clips` (or prepares
    // again): the readers the plug-in makes of their files from now on
    // inside a scope() are watched. Watches of files no clip plays any more go.
    void follow(AraDocument& document, const std::vector<ClipSpec>& clips);
    // Under the render lock, once the document has the track's clips: what
    // each block waits for; `latency` is how far ahead of a block the plug-in may read.
    void plan(const AraDocument::Track& track, double sampleRate, int64_t latency);
    // Under the render lock: nothing watched or waited for any more.
    void clear();
    // Open while the track's own instances may make readers (they prepare,
    // hear of clips, render).
    [[nodiscard]] ReadAheadWatch::Scope scope() const { return ReadAheadWatch::Scope(this); }

    // Audio thread, under the render lock, offline: returns once the readers
    // that read ahead towards the frames the clips play in the song's
    // [projectTime, projectTime + frames), and a block beyond, have them.
    void waitFor(int64_t projectTime, int64_t frames) const;

private:
    // One audible clip, in song frames of the project and frames of its source.
    struct Clip {
        int64_t songStart = 0;
        int64_t songEnd = 0;
        double sourceStart = 0.0;  // source frame at songStart
        double rate = 1.0;         // source frames per song frame
        int64_t sourceEnd = 0;     // the clip's last source frame + 1, inside the file
        std::shared_ptr<ReadAheadWatch> watch;
    };

    std::map<std::string, std::shared_ptr<ReadAheadWatch>> watches_;  // by path
    std::vector<Clip> clips_;
    int64_t latency_ = 0;
};

}  // namespace tarnel
