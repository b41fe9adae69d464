/*
 * Converts text between UTF-8 and UTF-16 and cuts UTF-16 to fit fixed buffers. Both conversions
 * work one code point at a time: toUtf8 joins surrogate pairs and hands each result to appendUtf8,
 * while toUtf16 decodes the bytes itself and splits large code points into pairs. A malformed
 * sequence throws away the whole result, so a caller cannot tell a failure from empty text. No
 * state is kept between calls.
 */
#include "vst3host/Utf16.h"

#include <algorithm>

namespace tarnel {
namespace {

// Expects a code point already checked by the caller; surrogates and values past U+10FFFF are not
// caught here. U+20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(char32_t code, std::string& out)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string toUtf8(const char16_t* text, size_t maxUnits)
{
    std::string out;
    if (!text)
        return out;
    size_t length = 0;
    // The bound is tested before the unit is read, so an array of exactly `maxUnits` units needs
    // no terminating zero.
    while (length < maxUnits && text[length] != 0)
        ++length;
    for (size_t i = 0; i < length; ++i) {
        char32_t unit = text[i];
        if (isHighSurrogate(unit)) {
            if (i + 1 >= length || !isLowSurrogate(text[i + 1]))
                return {};
            // `++i` also consumes the low half. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (isLowSurrogate(unit)) {
            return {};
        }
        appendUtf8(unit, out);
    }
    return out;
}

std::u16string toUtf16(std::string_view text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int extra;
        char32_t code;
        if (lead < 0x80) {
            extra = 0;
            // C0 and C1 could only start overlong forms, so the range begins at C2; the overlong
            // check further down therefore needs no two-byte case.
            code = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return {};
        }
        // The last continuation byte sits at i + extra, so that index must lie inside the text
        // before the loop reads it.
        if (i + static_cast<size_t>(extra) >= text.size())
            return {};  // cut short
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return {};
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return {};
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

void copyUtf16(std::u16string_view text, char16_t* buffer, size_t capacity)
{
    if (!buffer || capacity == 0)
        return;
    // One unit is kept back for the terminator. Only a real cut can split a pair, so a high
    // surrogate that ends the uncut text is copied as it is.
    size_t count = std::min(text.size(), capacity - 1);
    if (count > 0 && count < text.size() && isHighSurrogate(text[count - 1]))
        --count;
    text.copy(buffer, count);
    buffer[count] = 0;
}

}  // namespace tarnel
