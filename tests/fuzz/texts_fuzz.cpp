// Fuzz target: the writer's text functions (AsciiToUtf8, Replace, the UTF-8 sequence check)
// against the model of their documented behaviour (TextModel.h).
//
// The input as a whole is converted and checked at every position by the sequence check; it is
// then read as pattern|replacement|copies,text and the text, repeated until it is `copies` times
// its length (at most 20000 bytes, so the cuts at 3997 and 3999 bytes are reached), goes
// through AsciiToUtf8 and Replace.
#include "FuzzSupport.h"
#include "TextModel.h"
#include "xlsExcel.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr std::size_t kLongestSource = 20000;

void CheckConversion(const std::string& text) {
    const std::string expected = model::AsciiToUtf8(text);
    const std::string got = AsciiToUtf8(text);
    if (got != expected) {
        fuzz::Fail("AsciiToUtf8 of " + fuzz::Printable(text), expected, got);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string whole(reinterpret_cast<const char*>(data), size);
    CheckConversion(whole);

    // The input's own buffer, so that a read past its end is caught.
    for (std::size_t at = 0; at < size; ++at) {
        const std::size_t expected = model::SequenceLength(data + at, size - at);
        const std::size_t got = Utf8SequenceLength(data + at, size - at);
        if (got != expected) {
            fuzz::Fail("Utf8SequenceLength at byte " + std::to_string(at) + " of " +
                           fuzz::Printable(whole),
                       std::to_string(expected), std::to_string(got));
        }
    }

    fuzz::Input input(data, size);
    const std::string pattern = input.Text();
    const std::string replacement = input.Text();
    const std::int32_t copies = input.Int();
    const std::string text = input.Rest();
    const std::size_t length =
        std::min(kLongestSource, text.size() * static_cast<std::size_t>(
                                                   std::clamp<std::int32_t>(copies, 1, 20000)));
    const std::string source = fuzz::RepeatTo(text, length);

    CheckConversion(source);
    const std::string expected = model::Replace(source, pattern, replacement);
    const std::string got = Replace(source, pattern, replacement);
    if (got != expected) {
        fuzz::Fail("Replace of " + fuzz::Printable(pattern) + " by " +
                       fuzz::Printable(replacement) + " in " + fuzz::Printable(source),
                   expected, got);
    }
    return 0;
}
