// Text functions of the writer: conversion to UTF-8 with escaping, substitution, integers.
#include "xlsExcel.h"

#include <algorithm>
#include <string>

namespace {

// A converted text is cut before it grows past 3997 bytes: a unit is taken while the output
// holds at most 3995 bytes, so plain text ends at 3996 bytes and a two-byte character still fits.
constexpr std::size_t kTakeWhile = 3995;
constexpr std::size_t kLimit = 3997;

// Replace stops substituting once its output would pass this many characters.
constexpr std::size_t kReplaceLimit = 3999;
// Replace leaves the source alone when the pattern or the replacement is longer than this.
constexpr std::size_t kReplaceLongest = 99;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence of two to four bytes that starts text, or 0.
// Overlong forms, surrogates, code points above U+10FFFF, and U+FFFE and U+FFFF do not count:
// an XML reader rejects them.
std::size_t Utf8SequenceLength(const unsigned char* text, std::size_t length) {
    const unsigned char lead = text[0];
    if (lead >= 0xC2 && lead <= 0xDF) {
        return length >= 2 && IsContinuation(text[1]) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (length < 3) return 0;
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;   // below: overlong
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;  // above: surrogates
        if (text[1] < low || text[1] > high || !IsContinuation(text[2])) return 0;
        if (lead == 0xEF && text[1] == 0xBF && text[2] >= 0xBE) return 0;  // U+FFFE, U+FFFF
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (length < 4) return 0;
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;   // below: overlong
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;  // above: past U+10FFFF
        if (text[1] < low || text[1] > high || !IsContinuation(text[2]) ||
            !IsContinuation(text[3])) {
            return 0;
        }
        return 4;
    }
    return 0;
}

// Length of the entity ("&amp;", "&#233;", "&#x20AC;") that starts text, or 0 when the
// ampersand starts none.
std::size_t EntityLength(const unsigned char* text, std::size_t length) {
    constexpr std::size_t kLongest = 32;
    const std::size_t end = std::min(length, kLongest);
    for (std::size_t i = 1; i < end; ++i) {
        const unsigned char c = text[i];
        if (c == ';') return i > 1 ? i + 1 : 0;
        const bool nameCharacter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                   (c >= '0' && c <= '9') || c == '#';
        if (!nameCharacter) return 0;
    }
    return 0;
}

// For each byte, one bit per escaping mode (bit n for mode n): set when the mode copies the
// byte as it stands.
struct PlainBytes {
    unsigned char bits[256] = {};
    constexpr PlainBytes() {
        for (int b = 0x20; b < 0x80; ++b) {
            const bool markup = b == '&' || b == '<' || b == '>';
            bits[b] = 1u << 0;                                          // NoEscaping
            if (!markup) bits[b] |= 1u << 1;                            // TextEscaping
            if (!markup && b != '"') bits[b] |= 1u << 2;                // AttributeEscaping
            if (b != '&') bits[b] |= 1u << 3;                           // KeepingEntities
        }
    }
};
constexpr PlainBytes kPlain;

}  // namespace

void xlsExcel::__Converte(std::string& out, const char* text, std::size_t length,
                          Escaping escaping, std::size_t takeWhile, std::size_t limit) {
    static_assert(NoEscaping == 0 && TextEscaping == 1 && AttributeEscaping == 2 &&
                      KeepingEntities == 3,
                  "the escaping modes number the bits of kPlain");
    if (limit == 0) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned char plain = static_cast<unsigned char>(1u << escaping);
    // A one-byte unit is taken while the output holds at most this many bytes.
    const std::size_t lastSingle = std::min(takeWhile, limit - 1);
    const std::size_t start = out.size();
    std::size_t i = 0;
    while (i < length) {
        const std::size_t written = out.size() - start;
        if (written > takeWhile) break;

        // Bytes copied as they stand go in runs, one append each.
        if (kPlain.bits[bytes[i]] & plain) {
            if (written > lastSingle) break;
            const std::size_t end = std::min(length, i + (lastSingle - written + 1));
            std::size_t j = i + 1;
            while (j < end && (kPlain.bits[bytes[j]] & plain)) ++j;
            out.append(text + i, j - i);
            i = j;
            continue;
        }

        const unsigned char b = bytes[i];
        char latin1[2];
        const char* unit = text + i;
        std::size_t unitLength = 1;
        std::size_t consumed = 1;
        if (b < 0x20) {
            unit = " ";
        } else if (b >= 0x80) {
            const std::size_t sequence = Utf8SequenceLength(bytes + i, length - i);
            if (sequence != 0) {
                unitLength = consumed = sequence;
            } else {
                latin1[0] = static_cast<char>(0xC0 | (b >> 6));
                latin1[1] = static_cast<char>(0x80 | (b & 0x3F));
                unit = latin1;
                unitLength = 2;
            }
        } else if (escaping == KeepingEntities) {  // an ampersand
            const std::size_t entity = EntityLength(bytes + i, length - i);
            if (entity != 0) unitLength = consumed = entity;
        } else {
            switch (b) {
                case '&': unit = "&amp;"; unitLength = 5; break;
                case '<': unit = "&lt;"; unitLength = 4; break;
                case '>': unit = "&gt;"; unitLength = 4; break;
                default: unit = "&quot;"; unitLength = 6; break;  // '"' in an attribute
            }
        }
        if (written + unitLength > limit) break;
        out.append(unit, unitLength);
        i += consumed;
    }
}

std::size_t xlsExcel::__Taglia(const char* text, std::size_t length, std::size_t limit) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length) {
        const std::size_t sequence =
            bytes[i] >= 0x80 ? Utf8SequenceLength(bytes + i, length - i) : 0;
        const std::size_t unit = sequence != 0 ? sequence : 1;
        if (i + unit > limit) break;
        i += unit;
    }
    return i;
}

std::string AsciiToUtf8(std::string text) {
    std::string converted;
    xlsExcel::__Converte(converted, text.data(), text.size(), xlsExcel::NoEscaping, kTakeWhile,
                         kLimit);
    return converted;
}

std::string Replace(std::string source, std::string pattern, std::string replacement) {
    if (source.empty()) return source;
    if (pattern.empty() || pattern.size() > kReplaceLongest ||
        replacement.size() > kReplaceLongest) {
        return source;
    }
    std::string result;
    std::size_t copied = 0;  // first source character not yet in result
    for (std::size_t found = source.find(pattern); found != std::string::npos;
         found = source.find(pattern, copied)) {
        const std::size_t between = found - copied;
        if (result.size() + between > kReplaceLimit) break;
        result.append(source, copied, between);
        copied = found;
        if (!replacement.empty()) {
            if (result.size() + replacement.size() > kReplaceLimit) break;
            result += replacement;
        }
        copied = found + pattern.size();
    }
    result.append(source, copied, std::string::npos);
    return result;
}

std::string itos(int32_t value) { return std::to_string(value); }
