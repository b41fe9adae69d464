// One line from the host mod's socket, through every reader a bridge has
// for it, whatever its type says: so each reader sees every shape.
#include "audio/Span.h"
#include "bridge/BeatTime.h"
#include "ara/HostContent.h"
#include "ipc/ContentMessages.h"
#include "ipc/Messages.h"

namespace {

// What the mixer does with a snapshot's clips: lanes, fades and curves.
void mix(const std::vector<tarnel::ClipSpec>& clips)
{
    std::vector<tarnel::Span> spans;
    for (const tarnel::ClipSpec& clip : clips)
        spans.push_back(tarnel::spanOf(clip));
    tarnel::assignLanes(spans);
    for (const tarnel::Span& span : spans) {
        for (const double t : {span.start, (span.start + span.end) / 2, span.end})
            static_cast<void>(span.level(t));
        if (!span.pan.empty())
            static_cast<void>(tarnel::envelopeValue(span.pan, span.start));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<tarnel::Json> message =
        tarnel::parseMessage(std::string(reinterpret_cast<const char*>(data), size));
    if (!message)
        return 0;
    std::string type, error;
    tarnel::readType(*message, type, error);

    tarnel::Snapshot snapshot;
    if (tarnel::readSnapshot(*message, snapshot, error)) {
        static_cast<void>(tarnel::tempoEntriesOf(snapshot.timeline));
        mix(snapshot.clips);
        // What the plug-in would be handed of the song and of the clips' files.
        for (const ARA::ARAContentType type : tarnel::kContentTypes) {
            if (const auto reader = tarnel::HostContentReader::musicalContext(snapshot.timeline, type))
                for (int32_t i = -1; i <= reader->eventCount(); ++i)
                    static_cast<void>(reader->event(i));
            for (const tarnel::ClipSpec& clip : snapshot.clips)
                if (clip.sourceContent)
                    if (const auto reader = tarnel::HostContentReader::source(*clip.sourceContent, type))
                        static_cast<void>(reader->event(reader->eventCount() - 1));
        }
    } else if (error.empty()) {
        __builtin_trap();  // a refusal always says why
    }
    std::string projectId, trackId;
    tarnel::readProjectIds(*message, projectId, trackId, error);

    std::vector<std::string> selection;
    tarnel::readSelection(*message, selection, error);
    tarnel::CaptureRequest capture;
    tarnel::readCapture(*message, capture, error);
    tarnel::TransportRequest transport;
    if (tarnel::readTransport(*message, transport, error) && transport.position)
        static_cast<void>(tarnel::beatTimeOf(*transport.position, snapshot.timeline.tempo));
    tarnel::BounceRequest bounce;
    tarnel::readBounce(*message, bounce, error);
    tarnel::ContentRequest content;
    static_cast<void>(tarnel::writeContentAnswer(content.id, {}, tarnel::readContentRequest(*message, content)));
    return 0;
}
