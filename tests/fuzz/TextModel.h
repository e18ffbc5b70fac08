// The writer's text conversion as documented, written afresh from its description rather than
// from the writer's code, so that the one can be checked against the other.
//
// A text is read character by character: a byte below 0x20 is a control character and becomes
// a blank; a byte from 0x20 to 0x7F is itself; from 0x80 up, a well-formed UTF-8 character is
// kept, and any other byte is an ISO 8859-1 character, written in its UTF-8 form. Converted
// texts are cut before they pass 3997 bytes: a character is taken while at most 3995 bytes are
// out and only when it fits whole; the rest of the text is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace model {

// The character encoded at text[0]: its number of bytes (1 to 4) and code point, as the UTF-8
// definition has it. A byte that starts no well-formed character (a continuation byte, a lead
// byte without its continuations, an overlong form, a surrogate, a code point above
// U+10FFFF) gives 0.
std::size_t DecodeUtf8(const unsigned char* text, std::size_t length, std::uint32_t* codePoint);

// Well-formed UTF-8 from start to end.
bool IsValidUtf8(const std::string& bytes);

// The writer's UTF-8 sequence check: the length of the character of two to four bytes that
// starts text, or 0. U+FFFE and U+FFFF, which XML does not allow, do not count.
std::size_t SequenceLength(const unsigned char* text, std::size_t length);

// One character of an input text as the conversion takes it.
struct Character {
    std::size_t consumed;  // input bytes
    std::string utf8;      // what the conversion writes for it (a blank for a control byte)
};
Character NextCharacter(const std::string& text, std::size_t at);

// AsciiToUtf8.
std::string AsciiToUtf8(const std::string& text);

// Replace: every non-overlapping occurrence of pattern, from the left, replaced, as long as the
// output stays within 3999 characters; then the rest of the source unchanged. An empty source,
// an empty pattern, or a pattern or replacement longer than 99 characters: the source as it is.
std::string Replace(const std::string& source, const std::string& pattern,
                    const std::string& replacement);

// The text a reader gets back from a cell written with value: the value escaped (& < > as
// entities, 5, 4 and 4 bytes) and converted, cut as above counting the escaped bytes, then read
// back, so the entities are the characters again.
std::string CellText(const std::string& value);

}  // namespace model
