#pragma once

#include "bridge/DocumentBinding.h"
#include "ipc/ContentMessages.h"

#include <functional>
#include <string>

namespace tarnel {

// The host mod's questions about what the plug-in found in the track's
// audio (notes, tempo, bar and key signatures, chords, tuning) for the
// track's clips, for modifications and for sources of the document: read
// through the plug-in's content readers and answered in one line on the
// link they came by. A target that is not there gets its error and the rest
// are answered all the same. Main thread only (ARA reads content on its
// model thread, between edit cycles).
class ContentRequests {
public:
    using Send = std::function<void(const std::string& line)>;
    explicit ContentRequests(Send send) : send_(std::move(send)) {}

    // A "content" message.
    void answer(const Json& message, const DocumentBinding& binding);

private:
    Send send_;
};

}  // namespace tarnel
