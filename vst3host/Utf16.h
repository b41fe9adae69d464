#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {

// UTF-16 text (as VST3 passes it) to UTF-8: the units before the first zero,
// at most `maxUnits`. Text that cannot be converted (a lone surrogate) gives
// an empty string.
std::string toUtf8(const char16_t* text, size_t maxUnits);

// UTF-8 to UTF-16; text that is not valid UTF-8 gives an empty string.
std::u16string toUtf16(std::string_view text);

// Copies `text` into a zero-terminated buffer of `capacity` units, cutting it
// to capacity - 1 units (never inside a surrogate pair).
void copyUtf16(std::u16string_view text, char16_t* buffer, size_t capacity);

}  // namespace tarnel
