// What the fuzz targets share: a folder of their own for files, the reading of call arguments
// from the input, the failure report, UTF-8 validity, and documents parsed by libxml2.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

// A check that does not hold: the message and the texts involved go to the standard error
// stream and the process aborts, which libFuzzer reports as a crash and keeps as an artifact.
[[noreturn]] void Fail(const std::string& what);
[[noreturn]] void Fail(const std::string& what, const std::string& expected,
                       const std::string& got);

// Bytes as text for a failure message: printable ASCII as it is, the rest as \xHH, at most
// `most` bytes.
std::string Printable(const std::string& bytes, std::size_t most = 200);

// Sends what is written to std::cerr nowhere: the writer tells its refusals there, thousands
// of times a second under the fuzzer; the targets check them through results and the pending
// error instead.
void SilenceStandardErrorStream();

// A folder of this process alone, made at the first call under TMPDIR (or /tmp) and removed
// when the process ends normally.
const std::string& WorkFolder();
// Empties the work folder.
void ClearWorkFolder();
// The work folder must hold these files and nothing else (sorted names): the writer makes its
// document under a temporary name beside the output and renames it only at a successful close,
// so neither a temporary file nor an unfinished output may stay behind.
void ExpectWorkFolderHolds(const std::vector<std::string>& names, const std::string& what);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// The input read from the front as call arguments. Every reading gives a value, also past the
// end (empty texts, zeros), so every input means some sequence of calls.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return at_ >= size_; }
    // The next byte; 0 at the end.
    char Byte();
    // Decimal integer: an optional '-', digits, and one ',' that ends it when present. Any
    // 32-bit value can be written; longer numbers wrap.
    std::int32_t Int();
    // Bytes up to the next '|', which is dropped; a '\' takes the byte after it as it is, so
    // "\|" is a '|' and "\\" a '\'.
    std::string Text();
    // Whatever is left.
    std::string Rest();

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A text repeated until it is `length` bytes long (cut there); empty when text is.
std::string RepeatTo(const std::string& text, std::size_t length);

// Copies text into a fixed-size field: the whole field holds its bytes when the text fills it,
// without a terminator, the way a careless caller may leave it; otherwise NUL-terminated.
template <std::size_t N>
void FillField(char (&field)[N], const std::string& text) {
    std::size_t i = 0;
    for (; i < N && i < text.size(); ++i) field[i] = text[i];
    if (i < N) field[i] = '\0';
}

// A document parsed by libxml2 (no network, no DTD loading, no entity substitution); null when
// the bytes are not well-formed XML.
struct DocumentDeleter {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;
Document ParseXml(const std::string& bytes);

// SpreadsheetML's namespace, that of its elements and of the ss: attributes.
extern const char* const kSpreadsheetNs;
extern const char* const kExcelNs;  // x: attributes

// The elements of the given namespace and local name in the subtree of node, in document
// order (node itself included).
std::vector<xmlNode*> Elements(xmlNode* node, const char* ns, const char* name);
// Whether the element has the attribute, and its value as a reader gets it.
bool HasAttribute(xmlNode* element, const char* ns, const char* name);
std::string Attribute(xmlNode* element, const char* ns, const char* name);
// The text of the element's subtree as a reader gets it.
std::string TextContent(xmlNode* node);
// Whether the element is the given one of the namespace.
bool IsElement(xmlNode* node, const char* ns, const char* name);

}  // namespace fuzz
