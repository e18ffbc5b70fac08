// Merge mode: the new workbook starts as a copy of an existing SpreadsheetML file.
//
// The source is never parsed as XML. It is read line by line and copied line by line; a few
// markers decide what happens to a line: the first two lines identify the file, lines holding
// "<Style " name a style, the line holding "</Styles>" ends the styles, lines holding
// "<Worksheet " start a worksheet and the line holding "</Workbook>" ends the copy. So a source
// is accepted in the shape Excel and this writer save it: one tag per line.
//
// The copy is written straight into the output, pending error or not: a source with a faulty
// line still yields whatever could be copied, together with the built-in styles that the
// copied worksheets may refer to.
#include "xlsExcel.h"

#include <filesystem>
#include <system_error>

namespace {

// Built-in styles that cells, rows and columns of every workbook may name; written, with the
// same text as in a new workbook, when the source lacks them. "Default" is left to the source.
struct BuiltinStyle {
    const char* id;
    const char* text;
};

constexpr BuiltinStyle kBuiltinStyles[] = {
    {"txt",
     "  <Style ss:ID=\"txt\">\n"
     "   <Alignment ss:Horizontal=\"Left\" ss:Vertical=\"Bottom\"/>\n"
     "   <NumberFormat/>\n"
     "   <Protection ss:Protected=\"0\"/>\n"
     "  </Style>\n"},
    {"num",
     "  <Style ss:ID=\"num\">\n"
     "   <Alignment ss:Horizontal=\"Right\" ss:Vertical=\"Bottom\"/>\n"
     "   <NumberFormat/>\n"
     "   <Protection ss:Protected=\"0\"/>\n"
     "  </Style>\n"},
    {"date",
     "  <Style ss:ID=\"date\">\n"
     "   <Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\"/>\n"
     "   <NumberFormat ss:Format=\"Short Date\"/>\n"
     "   <Protection ss:Protected=\"0\"/>\n"
     "  </Style>\n"},
};

bool StartsWith(const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
}

bool Holds(const std::string& line, const char* marker) {
    return line.find(marker) != std::string::npos;
}

// The attribute value that follows the first occurrence of key (which ends with the opening
// quote). found is false when key is missing; closed is false when no closing quote follows.
struct AttributeValue {
    bool found = false;
    bool closed = false;
    std::string value;
};

AttributeValue FindAttribute(const std::string& line, const std::string& key) {
    AttributeValue result;
    const std::size_t start = line.find(key);
    if (start == std::string::npos) return result;
    result.found = true;
    const std::size_t valueStart = start + key.size();
    const std::size_t valueEnd = line.find('"', valueStart);
    if (valueEnd == std::string::npos) return result;
    result.closed = true;
    result.value = line.substr(valueStart, valueEnd - valueStart);
    return result;
}

// True when both paths name one existing file, whether through the same text, another path
// to it, a symbolic link or a hard link.
bool SameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    return std::filesystem::equivalent(first, second, error) && !error;
}

}  // namespace

void xlsExcel::xlsInitMerge(std::string source, std::string output) {
    StyleIDs.clear();
    SheetNames.clear();
    SheetsToDelete.clear();
    LastError.clear();
    SheetCount = 0;
    State = StateStyles;
    RowOpen = 0;
    MergeMode = -1;

    FileName = output.empty() ? "ExcelExport" : output;

    // Creating the output truncates it, and the source would be read back empty: the user's
    // workbook would be lost. Neither file is touched then.
    if (SameFile(source, FileName)) {
        __Rifiuta("File in input e file in output coincidono: '" + FileName + "'");
        return;
    }

    OutFile.open(FileName, std::ios::out | std::ios::trunc);
    if (!OutFile) {
        __Rifiuta("Errore in apertura del file in output '" + FileName + "'");
        return;
    }
    InFile.open(source, std::ios::in);
    if (!InFile) {
        __Rifiuta("Errore in apertura del file in input '" + source + "'");
        return;
    }

    // Lines are read whole, however long they are: a cell or a property may hold thousands of
    // characters on one line.
    bool styleSeen = false;
    std::string line;
    for (int32_t lineNumber = 1; std::getline(InFile, line); ++lineNumber) {
        if (lineNumber == 1 && !StartsWith(line, "<?xml ")) {
            __Rifiuta("File in input non XML Excel.");
            break;
        }
        if (lineNumber == 2 && !StartsWith(line, "<?mso-application ")) {
            __Rifiuta("File in input non sembra un file Excel valido.");
            break;
        }
        if (Holds(line, "<Style ")) {
            styleSeen = true;
            const AttributeValue id = FindAttribute(line, ":ID=\"");
            if (!id.found) {
                __Rifiuta("File in input con tag <Style> con ID mancante.");
                break;
            }
            if (!id.closed || id.value.empty()) {
                __Rifiuta("File in input con tag <Style> con ID malformato.");
                break;
            }
            __Aggiunge(StyleIDs, id.value);
        }
        if (Holds(line, "</Styles>")) break;  // the first xlsAddSheet writes the Styles end
        OutFile << line << '\n';
    }

    if (!styleSeen) {
        __Rifiuta("File in input con tag <Style> mancante.");
        return;
    }

    for (const BuiltinStyle& style : kBuiltinStyles) {
        if (__Contiene(StyleIDs, style.id)) continue;
        OutFile << style.text;
        __Aggiunge(StyleIDs, style.id);
    }
}

void xlsExcel::xlsSheetDelete(std::string name) {
    if (!name.empty()) __Aggiunge(SheetsToDelete, name);
}

void xlsExcel::__CopiaSheet() {
    if (OutFile.fail() || InFile.fail()) {
        __Rifiuta("Errore in apertura dei file in __CopiaSheet().");
        return;
    }

    // A deleted worksheet is left out from its start tag up to the next worksheet's start.
    bool copying = true;
    std::string line;
    while (std::getline(InFile, line)) {
        if (Holds(line, "</Workbook>")) break;  // the new worksheets and the end follow
        if (Holds(line, "<Worksheet ")) {
            const AttributeValue name = FindAttribute(line, ":Name=\"");
            if (!name.found) {
                __Rifiuta("File in input con tag <Worksheet> con Name mancante.");
                break;
            }
            if (!name.closed) {
                __Rifiuta("File in input con tag <Worksheet> con Name malformato.");
                break;
            }
            copying = !__Contiene(SheetsToDelete, name.value);
        }
        if (copying) OutFile << line << '\n';
    }
    InFile.close();
}
