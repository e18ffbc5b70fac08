// The names a workbook holds: its worksheets and its styles, read with an XML parser, so that
// an export built on the workbook knows which of them it replaces or can use.
#pragma once

#include <string>
#include <vector>

struct NomiCartella {
    bool letti = false;  // false when the file could not be read or is not well-formed XML
    std::vector<std::string> fogli;  // worksheet names, in order
    std::vector<std::string> stili;  // style IDs, in order
};

// Elements and attributes of the SpreadsheetML namespace are recognised whatever their prefix.
NomiCartella LeggeNomiCartella(const std::string& file);
