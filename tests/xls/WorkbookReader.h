// Reads a workbook back as a reader of the file sees it, with the expat parser: worksheets with
// the texts of their cells, and any attribute of any element, references decoded.
#pragma once

#include <expat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace xlstest {

struct SheetRead {
    std::string name;
    std::vector<std::string> cells;

    bool operator==(const SheetRead& other) const {
        return name == other.name && cells == other.cells;
    }
};

inline void PrintTo(const SheetRead& sheet, std::ostream* out) {
    *out << sheet.name << " {";
    for (const std::string& cell : sheet.cells) *out << " \"" << cell << "\"";
    *out << " }";
}

// One attribute of one element: the element's local name, the attribute's local name, value.
struct AttributeRead {
    std::string element;
    std::string attribute;
    std::string value;
};

struct WorkbookRead {
    std::string error;  // the parser's complaint; empty for a well-formed document
    std::vector<SheetRead> sheets;
    std::vector<AttributeRead> attributes;

    // The values of the named attribute of the named elements, in document order.
    std::vector<std::string> Values(const std::string& element, const std::string& attribute) const {
        std::vector<std::string> values;
        for (const AttributeRead& a : attributes) {
            if (a.element == element && a.attribute == attribute) values.push_back(a.value);
        }
        return values;
    }
};

namespace detail {

constexpr char kSpreadsheetNamespace[] = "urn:schemas-microsoft-com:office:spreadsheet";

// Names come as "namespace|local"; only the spreadsheet namespace's Worksheet and Data count.
inline std::pair<std::string, std::string> SplitName(const char* name) {
    const char* bar = std::strchr(name, '|');
    if (!bar) return {"", name};
    return {std::string(name, bar), bar + 1};
}

struct ReaderState {
    WorkbookRead result;
    bool inData = false;
    std::string text;
};

inline void XMLCALL Start(void* data, const char* name, const char** attributes) {
    auto& state = *static_cast<ReaderState*>(data);
    const auto [space, local] = SplitName(name);
    for (const char** a = attributes; *a; a += 2) {
        state.result.attributes.push_back({local, SplitName(a[0]).second, a[1]});
    }
    if (space != kSpreadsheetNamespace) return;
    if (local == "Worksheet") {
        SheetRead sheet;
        for (const char** a = attributes; *a; a += 2) {
            // The namespaced name, as readers take it.
            if (SplitName(a[0]) == std::make_pair(std::string(kSpreadsheetNamespace),
                                                  std::string("Name"))) {
                sheet.name = a[1];
            }
        }
        state.result.sheets.push_back(sheet);
    } else if (local == "Data") {
        state.inData = true;
        state.text.clear();
    }
}

inline void XMLCALL End(void* data, const char* name) {
    auto& state = *static_cast<ReaderState*>(data);
    const auto [space, local] = SplitName(name);
    if (space == kSpreadsheetNamespace && local == "Data" && state.inData) {
        state.inData = false;
        if (!state.result.sheets.empty()) state.result.sheets.back().cells.push_back(state.text);
    }
}

inline void XMLCALL Text(void* data, const char* text, int length) {
    auto& state = *static_cast<ReaderState*>(data);
    if (state.inData) state.text.append(text, static_cast<std::size_t>(length));
}

}  // namespace detail

// The parser takes the file as UTF-8, whatever it declares: bytes that are not UTF-8 are an
// error too.
inline WorkbookRead ReadWorkbook(const std::string& path) {
    detail::ReaderState state;
    std::ifstream in(path, std::ios::in | std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '|');
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, detail::Start, detail::End);
    XML_SetCharacterDataHandler(parser, detail::Text);
    if (XML_Parse(parser, content.data(), static_cast<int>(content.size()), XML_TRUE) !=
        XML_STATUS_OK) {
        state.result.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                             std::to_string(XML_GetCurrentLineNumber(parser));
    }
    XML_ParserFree(parser);
    return state.result;
}

}  // namespace xlstest
