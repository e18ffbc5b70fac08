// Text functions of the writer: conversion to UTF-8 with escaping, substitution, integers.
#include "xlsExcel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A converted text is cut before it grows past 3997 bytes: a unit is taken while the output
// holds at most 3995 bytes, so plain text ends at 3996 bytes and a two-byte character still fits.
constexpr std::size_t kTakeWhile = 3995;
constexpr std::size_t kLimit = 3997;
// Texts without a limit of their own: attribute values copied from the caller.
constexpr std::size_t kNoLimit = SIZE_MAX / 8;
// The worksheet name field holds 31 characters, Excel's own limit for a worksheet name.
constexpr std::size_t kSheetNameLongest = sizeof(xlsSheetStruct::Name) - 1;

// Replace stops substituting once its output would pass this many characters.
constexpr std::size_t kReplaceLimit = 3999;
// Replace leaves the source alone when the pattern or the replacement is longer than this.
constexpr std::size_t kReplaceLongest = 99;

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Whether code is a character that an XML document may hold.
bool IsXmlCharacter(std::uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The reference that starts text (an ampersand), decoded: its length, 0 when the ampersand
// starts none that a reader takes, and the character it stands for. A reader knows the five
// predefined entities and the character references of characters a document may hold; any
// other name would be an undefined entity.
struct Reference {
    std::size_t length = 0;
    std::uint32_t code = 0;
};

Reference FindReference(const unsigned char* text, std::size_t length) {
    static const struct {
        const char* name;
        char character;
    } kPredefined[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'},
                       {"&apos;", '\''}};
    for (const auto& entity : kPredefined) {
        const std::size_t size = std::strlen(entity.name);
        if (length >= size && std::memcmp(text, entity.name, size) == 0) {
            return {size, static_cast<unsigned char>(entity.character)};
        }
    }
    if (length < 4 || text[1] != '#') return {};
    const bool hexadecimal = text[2] == 'x';
    std::size_t i = hexadecimal ? 3 : 2;
    const std::size_t digitsStart = i;
    std::uint32_t code = 0;
    // Eight digits hold every character; more are refused rather than overflowed.
    for (; i < length && i - digitsStart < 8; ++i) {
        const unsigned char c = text[i];
        std::uint32_t digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hexadecimal && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hexadecimal && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        code = code * (hexadecimal ? 16 : 10) + digit;
    }
    if (i == digitsStart || i >= length || text[i] != ';' || !IsXmlCharacter(code)) return {};
    return {i + 1, code};
}

void AppendUtf8(std::string& out, std::uint32_t code) {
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
            if (b != '&' && b != '<' && b != '"') bits[b] |= 1u << 3;   // KeepingReferences
        }
    }
};
constexpr PlainBytes kPlain;

// Several bytes at a time. A byte that every escaping mode copies as it stands is one from 0x20
// to 0x7F other than the markup characters and the double quote; NotPlain flags, in the high
// bit of its place, every byte of a word that is not such a byte. Any flag below the lowest
// byte that is not plain would need a borrow from below it, so the lowest flag is exact.
template <typename Word>
constexpr Word Repeat(unsigned byte) {
    return static_cast<Word>(static_cast<Word>(~Word{0}) / 0xFF * byte);
}

// The high bit of every byte below n (n at most 0x80), and perhaps of bytes above the lowest.
template <typename Word>
constexpr Word Below(Word word, unsigned n) {
    return static_cast<Word>((word - Repeat<Word>(n)) & ~word & Repeat<Word>(0x80));
}

template <typename Word>
constexpr Word NotPlain(Word word) {
    // '"' (0x22) and '&' (0x26) differ only in the bit 0x04, '<' (0x3C) and '>' (0x3E) only in
    // the bit 0x02: each pair is found as the zero bytes of one word.
    const auto quoteOrAmpersand =
        static_cast<Word>((word | Repeat<Word>(0x04)) ^ Repeat<Word>('&'));
    const auto angleBracket = static_cast<Word>((word | Repeat<Word>(0x02)) ^ Repeat<Word>('>'));
    return static_cast<Word>((word & Repeat<Word>(0x80)) | Below(word, 0x20) |
                             Below(quoteOrAmpersand, 1) | Below(angleBracket, 1));
}

// A word read from text, in the order of the machine.
template <typename Word>
Word Load(const char* text) {
    Word word;
    std::memcpy(&word, text, sizeof word);
    return word;
}

// The number of plain bytes that start the word whose flags are notPlain (not zero), when the
// machine tells it cheaply; otherwise 0, and the bytes are looked at one by one.
std::size_t PlainStart(std::uint64_t notPlain) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<std::size_t>(__builtin_ctzll(notPlain)) / 8;
#else
    (void)notPlain;
    return 0;
#endif
}

// Checks on words written most significant byte first.
constexpr std::uint64_t Word8(const char (&bytes)[9]) {
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | static_cast<unsigned char>(bytes[i]);
    return word;
}
static_assert(NotPlain(Word8("A =$#'~\x7F")) == 0 && NotPlain(Word8("az09!?;:")) == 0,
              "plain bytes");
constexpr std::uint64_t kFlag = 0x80;
static_assert(NotPlain(Word8("&aaaaaaa")) == kFlag << 56 &&
                  NotPlain(Word8("aaaaaa\"a")) == kFlag << 8 &&
                  NotPlain(Word8("aaa<aaaa")) == kFlag << 32 &&
                  NotPlain(Word8("aaaaaaa>")) == kFlag &&
                  NotPlain(Word8("aa\taaaaa")) == kFlag << 40 &&
                  NotPlain(Word8("aaaaa\xE8" "aa")) == kFlag << 16 &&
                  NotPlain(Word8("\x1F" "aaaaaaa")) == kFlag << 56,
              "bytes that some mode does not copy, each flagged");
static_assert(NotPlain(static_cast<std::uint32_t>(0x41263C42)) == 0x00808000u,
              "four bytes at a time");

}  // namespace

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

std::size_t xlsExcel::__Converte(char* out, const char* text, std::size_t length,
                                 Escaping escaping, std::size_t takeWhile, std::size_t limit) {
    static_assert(NoEscaping == 0 && TextEscaping == 1 && AttributeEscaping == 2 &&
                      KeepingReferences == 3,
                  "the escaping modes number the bits of kPlain");
    if (limit == 0) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned char plain = static_cast<unsigned char>(1u << escaping);
    // A one-byte unit is taken while the output holds at most this many bytes.
    const std::size_t lastSingle = std::min(takeWhile, limit - 1);
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < length) {
        if (written > takeWhile) break;

        // Bytes copied as they stand are copied while they are scanned, up to the cut.
        if (kPlain.bits[bytes[i]] & plain) {
            if (written > lastSingle) break;
            const std::size_t end = std::min(length, i + (lastSingle - written + 1));
            const std::size_t runStart = i;
            // Eight bytes at a time; a word is written before it is looked at, as the run has
            // room for it.
            std::uint64_t notPlain = 0;
            while (end - i >= 8) {
                const auto word = Load<std::uint64_t>(text + i);
                std::memcpy(out + written, &word, sizeof word);
                notPlain = NotPlain(word);
                if (notPlain != 0) break;
                i += 8;
                written += 8;
            }
            if (notPlain != 0) {
                const std::size_t plainStart = PlainStart(notPlain);
                i += plainStart;
                written += plainStart;
            } else if (i < end) {
                // Fewer than eight bytes left: the word that ends the run, written over the
                // copy of the bytes before them when the run has eight; otherwise the two words
                // of four bytes that start and end what is left.
                const std::size_t rest = end - i;
                if (end - runStart >= 8) {
                    const auto word = Load<std::uint64_t>(text + end - 8);
                    if (NotPlain(word) == 0) {
                        std::memcpy(out + written + rest - 8, &word, sizeof word);
                        i = end;
                        written += rest;
                        continue;
                    }
                } else if (rest >= 4) {
                    const auto first = Load<std::uint32_t>(text + i);
                    const auto last = Load<std::uint32_t>(text + end - 4);
                    if (NotPlain(first) == 0 && NotPlain(last) == 0) {
                        std::memcpy(out + written, &first, sizeof first);
                        std::memcpy(out + written + rest - 4, &last, sizeof last);
                        i = end;
                        written += rest;
                        continue;
                    }
                }
            }
            while (i < end && (kPlain.bits[bytes[i]] & plain)) out[written++] = text[i++];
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
        } else if (escaping == KeepingReferences && b == '&') {
            // A reference the caller wrote stays one unit; any other ampersand is escaped.
            const std::size_t reference = FindReference(bytes + i, length - i).length;
            if (reference != 0) {
                unitLength = consumed = reference;
            } else {
                unit = "&amp;";
                unitLength = 5;
            }
        } else {
            switch (b) {
                case '&': unit = "&amp;"; unitLength = 5; break;
                case '<': unit = "&lt;"; unitLength = 4; break;
                case '>': unit = "&gt;"; unitLength = 4; break;
                default: unit = "&quot;"; unitLength = 6; break;  // '"' in an attribute
            }
        }
        if (written + unitLength > limit) break;
        std::memcpy(out + written, unit, unitLength);
        written += unitLength;
        i += consumed;
    }
    return written;
}

void xlsExcel::__Converte(std::string& out, const char* text, std::size_t length,
                          Escaping escaping, std::size_t takeWhile, std::size_t limit) {
    // No input byte becomes more than six output bytes ('"' as &quot;).
    const std::size_t room = length >= limit ? limit : std::min(limit, length * 6);
    const std::size_t start = out.size();
    out.resize(start + room);
    const std::size_t written = __Converte(&out[start], text, length, escaping, takeWhile, limit);
    out.resize(start + written);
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

std::string xlsExcel::__Valore(const char* text, std::size_t length) {
    std::string value;
    __Converte(value, text, length, KeepingReferences, kNoLimit, kNoLimit);
    return value;
}

std::string xlsExcel::__Decodifica(const std::string& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    std::string text;
    std::size_t i = 0;
    while (i < value.size()) {
        const Reference reference =
            bytes[i] == '&' ? FindReference(bytes + i, value.size() - i) : Reference{};
        if (reference.length == 0) {
            text += value[i++];
            continue;
        }
        AppendUtf8(text, reference.code);
        i += reference.length;
    }
    return text;
}

std::string xlsExcel::__NomeFoglio(const std::string& name) {
    std::string written;
    __Converte(written, name.data(), __Taglia(name.data(), name.size(), kSheetNameLongest),
               NoEscaping, kTakeWhile, kLimit);
    return written;
}

std::string xlsExcel::__NomeStile(const std::string& id) {
    // The common ID, plain ASCII without markup, reads as it is written.
    const bool plain = std::all_of(id.begin(), id.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b < 0x80 && b != '&' && b != '<' && b != '"';
    });
    return plain ? id : __Decodifica(__Valore(id.data(), id.size()));
}

std::string AsciiToUtf8(std::string text) {
    std::string converted;
    xlsExcel::__Converte(converted, text.data(), text.size(), xlsExcel::NoEscaping, kTakeWhile,
                         kLimit);
    return converted;
}

std::string AttributeText(const std::string& value) {
    return xlsExcel::__Decodifica(xlsExcel::__Valore(value));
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

std::string SheetNameKey(const std::string& name) {
    const std::string text = AsciiToUtf8(name);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::string key;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size() && characters < kSheetNameLongest; ++characters) {
        const unsigned char b = bytes[i];
        if (b >= 'A' && b <= 'Z') {
            key += static_cast<char>(b - 'A' + 'a');
            ++i;
            continue;
        }
        if (b < 0x80) {
            key += static_cast<char>(b);
            ++i;
            continue;
        }
        // AsciiToUtf8 leaves well-formed sequences only.
        std::size_t length = Utf8SequenceLength(bytes + i, text.size() - i);
        if (length == 0) length = 1;
        if (length == 2 && b == 0xC3 && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9E &&
            bytes[i + 1] != 0x97) {
            key += static_cast<char>(0xC3);
            key += static_cast<char>(bytes[i + 1] + 0x20);  // U+00C0..U+00DE to U+00E0..U+00FE
        } else {
            key.append(text, i, length);
        }
        i += length;
    }
    return key;
}
