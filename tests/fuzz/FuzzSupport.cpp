/*
 * Gives fuzz targets the means to turn raw bytes into call arguments, run in a private folder and
 * check the files and XML that result. Input moves one position forward through the bytes, so the
 * order of the reads decides what each one gets. The folder is made on first use and shared by the
 * functions that empty or list it. A broken check ends in Fail, which aborts the process, so
 * callers need no error path after it.
 */
#include "FuzzSupport.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace fuzz {

const char* const kSpreadsheetNs = "urn:schemas-microsoft-com:office:spreadsheet";
const char* const kExcelNs = "urn:schemas-microsoft-com:office:excel";

void Fail(const std::string& what) {
    // Straight to the stream: the targets silence std::cerr, where the writer tells refusals.
    std::fprintf(stderr, "\nFUZZ CHECK FAILED: %s\n", what.c_str());
    std::fflush(stderr);
    // abort runs no destructors of static objects, so after a failed check the work folder stays
    // on disk with its files.
    std::abort();
}

// Finds the length of the common beginning and shows both texts from shortly before it. When one
// text is the beginning of the other, the difference is at the end of the shorter one.
void Fail(const std::string& what, const std::string& expected, const std::string& got) {
    std::size_t first = 0;
    while (first < expected.size() && first < got.size() && expected[first] == got[first]) {
        ++first;
    }
    // A difference at byte 100 shows the texts from byte 60; at byte 12 they start from 0, since
    // 12 - 40 would wrap around in an unsigned type.
    const std::size_t from = first > 40 ? first - 40 : 0;
    std::ostringstream message;
    message << what << "\n  lengths: expected " << expected.size() << ", got " << got.size()
            << "; first difference at byte " << first << "\n  expected from byte " << from
            << ": " << Printable(expected.substr(std::min(from, expected.size())))
            << "\n  got from byte " << from << ":      "
            << Printable(got.substr(std::min(from, got.size())));
    Fail(message.str());
}

std::string Printable(const std::string& bytes, std::size_t most) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
        // As a signed char, a byte from 0x80 up would be negative and index before kDigits.
        // Unsigned, 0xE0 gives digits 14 and 0, written \xE0.
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The backslash is escaped too, as \x5C, so a literal one can't be confused with the start
        // of an escape.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    if (bytes.size() > most) out += "...";
    return out;
}

namespace {

std::string MakeWorkFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X in place, so the pattern must end with them and be writable. An
    // empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cartavo-fuzz-XXXXXX";
    if (!::mkdtemp(&pattern[0])) Fail("cannot make a work folder from " + pattern);
    return pattern;
}

struct WorkFolderOwner {
    std::string path = MakeWorkFolder();
    ~WorkFolderOwner() {
        std::error_code ignored;
        // The overload with an error code is used because an exception must not leave a
        // destructor.
        fs::remove_all(path, ignored);
    }
};

void IgnoreXmlError(void*, const char*, ...) {}

class Discard : public std::streambuf {
protected:
    // There is no buffer, so single characters arrive here. Returning anything but EOF tells the
    // stream that the write succeeded; otherwise it would go into a failed state.
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

void SilenceStandardErrorStream() {
    // Static because std::cerr goes on using the buffer after this function has returned.
    static Discard discard;
    std::cerr.rdbuf(&discard);
}

const std::string& WorkFolder() {
    static WorkFolderOwner folder;
    return folder.path;
}

// Removes the entries but not the folder, so the path from WorkFolder stays usable.
void ClearWorkFolder() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(WorkFolder(), error)) {
        fs::remove_all(entry.path(), error);
    }
}

void ExpectWorkFolderHolds(const std::vector<std::string>& names, const std::string& what) {
    std::vector<std::string> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(WorkFolder(), error)) {
        entries.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting makes the comparison depend on the names alone.
    std::sort(entries.begin(), entries.end());
    if (entries == names) return;
    std::string expected, got;
    for (const std::string& name : names) expected += "[" + name + "]";
    for (const std::string& name : entries) got += "[" + name + "]";
    Fail(what + ": the files in the folder", expected, got);
}

// A file that can't be opened reads as empty, just like an empty file; FileExists tells them
// apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out write errors that the stream's destructor would swallow.
    if (!out.flush()) Fail("cannot write " + path);
}

bool FileExists(const std::string& path) {
    std::error_code error;
    // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
    return fs::exists(fs::symlink_status(path, error));
}

char Input::Byte() { return AtEnd() ? '\0' : static_cast<char>(data_[at_++]); }

// Without a digit the result is 0, and a byte that is no '-' or ',' is not consumed, so a loop of
// Int calls alone may never reach the end.
std::int32_t Input::Int() {
    bool negative = false;
    if (!AtEnd() && data_[at_] == '-') {
        negative = true;
        ++at_;
    }
    // Unsigned arithmetic wraps by definition where signed overflow would be undefined:
    // "4294967297" gives 1, and "-2147483648" gives the lowest 32-bit value.
    std::uint32_t value = 0;
    while (!AtEnd() && data_[at_] >= '0' && data_[at_] <= '9') {
        value = value * 10u + static_cast<std::uint32_t>(data_[at_] - '0');
        ++at_;
    }
    if (!AtEnd() && data_[at_] == ',') ++at_;
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::string Input::Text() {
    std::string text;
    while (!AtEnd()) {
        const char c = static_cast<char>(data_[at_++]);
        if (c == '|') break;
        // The input a\|b|c gives "a|b" and leaves "c". A backslash that is the last byte has
        // nothing to escape and is kept.
        if (c == '\\' && !AtEnd()) {
            text += static_cast<char>(data_[at_++]);
            continue;
        }
        text += c;
    }
    return text;
}

std::string Input::Rest() {
    std::string rest(reinterpret_cast<const char*>(data_) + at_, size_ - at_);
    at_ = size_;
    return rest;
}

std::string RepeatTo(const std::string& text, std::size_t length) {
    std::string out;
    // An empty text would never grow and the loop below would not end. "abc" to length 7 gives
    // "abcabca".
    if (text.empty()) return out;
    out.reserve(length);
    while (out.size() < length) out.append(text, 0, std::min(text.size(), length - out.size()));
    return out;
}

Document ParseXml(const std::string& bytes) {
    // A static initialiser runs once, so later calls go straight to parsing.
    static const bool initialised = [] {
        xmlInitParser();
        xmlSetGenericErrorFunc(nullptr, IgnoreXmlError);
        return true;
    }();
    (void)initialised;
    return Document(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "fuzz.xml",
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR |
                                               XML_PARSE_NOWARNING));
}

// Namespaces are compared by URI, so the prefix used in the document plays no part. An element
// without a namespace never matches.
bool IsElement(xmlNode* node, const char* ns, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           xmlStrEqual(node->ns->href, BAD_CAST ns) && xmlStrEqual(node->name, BAD_CAST name);
}

std::vector<xmlNode*> Elements(xmlNode* node, const char* ns, const char* name) {
    std::vector<xmlNode*> found;
    // Depth first, without recursion: a hostile document may nest deeply.
    xmlNode* current = node;
    while (current) {
        if (IsElement(current, ns, name)) found.push_back(current);
        // Only elements are entered: the children of an entity reference belong to its
        // declaration, and climbing from there would not lead back. The start must therefore be an
        // element too; a document node yields nothing.
        if (current->type == XML_ELEMENT_NODE && current->children) {
            current = current->children;
            continue;
        }
        while (current && current != node && !current->next) current = current->parent;
        // The climb stops at the starting node, so its own siblings are never visited. In a(b(c),
        // d), after c it climbs to b and moves on to d.
        if (!current || current == node) break;
        current = current->next;
    }
    return found;
}

bool HasAttribute(xmlNode* element, const char* ns, const char* name) {
    return xmlHasNsProp(element, BAD_CAST name, BAD_CAST ns) != nullptr;
}

// libxml2 returns a copy that the caller must free. A missing attribute and an empty one both give
// an empty text; HasAttribute tells which it was.
std::string Attribute(xmlNode* element, const char* ns, const char* name) {
    xmlChar* value = xmlGetNsProp(element, BAD_CAST name, BAD_CAST ns);
    if (!value) return std::string();
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::string TextContent(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    if (!content) return std::string();
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return text;
}

}  // namespace fuzz
