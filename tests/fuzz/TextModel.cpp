/*
 * Converts and cuts text with functions that share no state beyond the limits below. DecodeUtf8 is
 * the base: IsValidUtf8 steps through a whole string with it, and SequenceLength narrows its
 * answer to the multi-byte characters the conversion keeps. NextCharacter turns that length into
 * one converted character, and TakeCharacters repeats it until the text or the room runs out.
 * AsciiToUtf8 and CellText differ only in the size they charge per character. Replace stands
 * apart, comparing raw bytes under its own limits.
 */
#include "TextModel.h"

namespace model {

namespace {

// A character is taken while at most this many bytes are out, and only when the output then
// holds at most kLimit bytes.
constexpr std::size_t kTakeWhile = 3995;
constexpr std::size_t kLimit = 3997;

// Bounds what the loop in Replace writes; the tail added after the loop is not counted, so a
// result can be longer.
constexpr std::size_t kReplaceLimit = 3999;
constexpr std::size_t kReplaceLongest = 99;

// Does no range or surrogate check. NextCharacter passes only 0x80 to 0xFF, which takes the
// two-byte branch: 0xE9 gives C3 A9.
std::string EncodeUtf8(std::uint32_t codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

// The converted characters of text, each with the bytes it takes in the output, taken in order
// while the cut allows; `append` receives each character taken.
template <typename Size, typename Append>
void TakeCharacters(const std::string& text, Size size, Append append) {
    std::size_t out = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Character c = NextCharacter(text, at);
        const std::size_t bytes = size(c);
        // With 3995 bytes out a two-byte character still fits (3997) but a three-byte one does
        // not; with 3996 out even a one-byte character is refused. Stopping, not skipping, keeps
        // the output a prefix of the converted text.
        if (out > kTakeWhile || out + bytes > kLimit) break;
        append(c);
        out += bytes;
        at += c.consumed;
    }
}

}  // namespace

std::size_t DecodeUtf8(const unsigned char* text, std::size_t length, std::uint32_t* codePoint) {
    if (length == 0) return 0;
    const unsigned char lead = text[0];
    std::size_t count;
    std::uint32_t value;
    if (lead < 0x80) {
        count = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        count = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past length.
    if (count > length) return 0;
    for (std::size_t i = 1; i < count; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = value << 6 | (text[i] & 0x3F);
    }
    // Indexed by count. C0 80 decodes to 0, below the 0x80 that two bytes require.
    static const std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[count]) return 0;                 // overlong
    if (value >= 0xD800 && value <= 0xDFFF) return 0;       // surrogate
    if (value > 0x10FFFF) return 0;
    if (codePoint) *codePoint = value;
    return count;
}

bool IsValidUtf8(const std::string& bytes) {
    const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t count = DecodeUtf8(text + at, bytes.size() - at, nullptr);
        if (count == 0) return false;
        at += count;
    }
    return true;
}

std::size_t SequenceLength(const unsigned char* text, std::size_t length) {
    std::uint32_t codePoint = 0;
    const std::size_t count = DecodeUtf8(text, length, &codePoint);
    // Covers ASCII as well as malformed input, so 0 here does not mean invalid.
    if (count < 2) return 0;
    if (codePoint == 0xFFFE || codePoint == 0xFFFF) return 0;
    return count;
}

// Needs at < text.size(). At least one byte is consumed, so a loop over the text always ends.
Character NextCharacter(const std::string& text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const std::size_t length = text.size() - at;
    if (bytes[0] < 0x20) return {1, " "};
    if (bytes[0] < 0x80) return {1, std::string(1, text[at])};
    const std::size_t sequence = SequenceLength(bytes, length);
    if (sequence != 0) return {sequence, text.substr(at, sequence)};
    // U+FFFF (EF BF BF) also lands here, byte by byte, and becomes six bytes.
    return {1, EncodeUtf8(bytes[0])};  // ISO 8859-1: the byte is the code point
}

std::string AsciiToUtf8(const std::string& text) {
    std::string out;
    TakeCharacters(
        text, [](const Character& c) { return c.utf8.size(); },
        [&out](const Character& c) { out += c.utf8; });
    return out;
}

std::string Replace(const std::string& source, const std::string& pattern,
                    const std::string& replacement) {
    if (source.empty() || pattern.empty() || pattern.size() > kReplaceLongest ||
        replacement.size() > kReplaceLongest) {
        return source;
    }
    std::string out;
    std::size_t uncopied = 0;
    std::size_t at = 0;
    while (at + pattern.size() <= source.size()) {
        if (source.compare(at, pattern.size(), pattern) != 0) {
            ++at;
            continue;
        }
        // The text before the occurrence, then the replacement, each only within the limit.
        if (out.size() + (at - uncopied) > kReplaceLimit) break;
        out.append(source, uncopied, at - uncopied);
        // Moved before the next check so that, if the replacement does not fit, the tail starts at
        // the pattern itself and the text before it is not copied twice.
        uncopied = at;
        if (out.size() + replacement.size() > kReplaceLimit) break;
        out += replacement;
        at += pattern.size();
        uncopied = at;
    }
    out.append(source, uncopied, std::string::npos);
    return out;
}

std::string CellText(const std::string& value) {
    std::string out;
    TakeCharacters(
        value,
        [](const Character& c) -> std::size_t {
            // Charged at its escaped size though one byte is appended: 799 ampersands reach 3995,
            // and the next would make 4000.
            if (c.utf8 == "&") return 5;                     // &amp;
            if (c.utf8 == "<" || c.utf8 == ">") return 4;    // &lt; &gt;
            return c.utf8.size();
        },
        [&out](const Character& c) { out += c.utf8; });
    return out;
}

}  // namespace model
