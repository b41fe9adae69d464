/*
 * Compares what places a clip on the song and in its file; fades, curves, lane, silence and
 * modification keys do not count.
 */
#include "ara/ClipSpec.h"

namespace tarnel {

bool ClipSpec::sameRegion(const ClipSpec& other) const
{
    return path == other.path && name == other.name && start == other.start && duration == other.duration
        && sourceStart == other.sourceStart && sourceDuration == other.sourceDuration;
}

}  // namespace tarnel
