#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// The category name of ARA's main factory class: a bundle whose files never
// mention it cannot be an ARA plug-in.
inline constexpr std::string_view kAraMarker = "ARA Main Factory Class";

// Why the bundle deserves a probe: "moduleinfo" when its
// Contents/Resources/moduleinfo.json mentions the marker, "marker" when some
// file of its Contents does (searched to a bounded depth); empty when it
// does not, or when the bundle cannot be inspected.
std::string prefilterReason(const std::string& bundlePath);

// Whether the file holds `needle`; false when it cannot be read. Reads in
// 1 MiB chunks and finds matches across chunk boundaries.
bool fileContains(const std::string& path, std::string_view needle);

}  // namespace tarnel
