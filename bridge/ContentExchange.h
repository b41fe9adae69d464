#pragma once

#include "bridge/DocumentBinding.h"
#include "ipc/ContentMessages.h"

#include <functional>
#include <string>

namespace tarnel {

// The track's musical content between the plug-in and the host mod: the host
// mod's questions about what the plug-in found in the track's audio (notes,
// tempo, bar and key signatures, chords, tuning) for the track's clips, for
// modifications and for sources of the document, read through the plug-in's
// content readers and answered in one line on the link they came by (a
// target that is not there gets its error and the rest are answered all the
// same); and the plug-in's word that such content changed, passed on once
// per object and tick. Main thread only (ARA reads content on its model
// thread, between edit cycles).
class ContentExchange {
public:
    using Send = std::function<void(const std::string& line)>;
    explicit ContentExchange(Send send) : send_(std::move(send)) {}

    // A "content" message.
    void answer(const Json& message, const DocumentBinding& binding);
    // At each tick: "contentChanged" for what the plug-in told of the track's
    // objects since the last.
    void passOn(DocumentBinding& binding);

private:
    Send send_;
};

}  // namespace tarnel
