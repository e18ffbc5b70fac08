// Fuzz target: the export's file name and page header for any table name (the whole input).
//
// The file name must stay in the current folder and keep the table name, but for the bytes
// that would lead out of it. The page header must fit the header field (127 bytes and the
// terminator) as the writer stores it, be cut only where the next character would not fit, and,
// written by the writer as the export writes it, give a well-formed document whose header
// reads back as "Esportazione di: " and the table name in the header's code ("&" doubled).
#include "Esportazione.h"
#include "FuzzSupport.h"
#include "TextModel.h"
#include "xlsExcel.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kTitle = "Esportazione di: ";

void CheckFileName(const std::string& table) {
    const std::string file = NomeFileEsportazione(table);
    const std::string what = "file name " + fuzz::Printable(file) + " of table " +
                             fuzz::Printable(table);
    if (file.empty() || file == "." || file == ".." ||
        file.find_first_of(std::string("/\0", 2)) != std::string::npos) {
        fuzz::Fail(what + ": not one name in the current folder");
    }
    const fs::path folder("/folder");
    if ((folder / file).lexically_normal().parent_path() != folder) {
        fuzz::Fail(what + ": leaves the folder");
    }
    const std::string suffix = ".xml";
    if (file.size() != table.size() + suffix.size() ||
        file.compare(table.size(), suffix.size(), suffix) != 0) {
        fuzz::Fail(what + ": not the table name and .xml");
    }
    // Only what would lead out of the folder is changed.
    if (table == "." || table == "..") return;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (file[i] != table[i] && table[i] != '/' && table[i] != '\0') {
            fuzz::Fail(what + ": byte " + std::to_string(i) + " changed");
        }
    }
}

// The header a reader gets: the title, then the table name's characters up to its first NUL
// (the field ends there), each as printed ("&" doubled: in the header's code "&&" is one "&"),
// as many as fit the field where each takes the bytes of its escaped UTF-8 form.
std::string ExpectedHeader(const std::string& table) {
    constexpr std::size_t kField = sizeof(xlsSheetStruct::Header) - 1;
    const std::string name = table.substr(0, table.find('\0'));
    std::string header = kTitle;
    std::size_t stored = kTitle.size();
    for (std::size_t at = 0; at < name.size();) {
        const model::Character c = model::NextCharacter(name, at);
        std::string printed = c.utf8;
        std::size_t bytes = c.utf8.size();
        if (c.utf8 == "&") {
            printed = "&&";
            bytes = 10;  // &amp;&amp;
        } else if (c.utf8 == "<" || c.utf8 == ">") {
            bytes = 4;
        } else if (c.utf8 == "\"") {
            bytes = 6;
        }
        if (stored + bytes > kField) break;
        header += printed;
        stored += bytes;
        at += c.consumed;
    }
    return header;
}

void CheckHeader(const std::string& table) {
    const std::string header = IntestazioneEsportazione(table);
    const std::string what = "header of table " + fuzz::Printable(table);
    if (header.size() > sizeof(xlsSheetStruct::Header) - 1) {
        fuzz::Fail(what + ": " + std::to_string(header.size()) + " bytes do not fit the field");
    }

    // The header goes into the sheet record and through the writer as the export does it.
    const std::string path = fuzz::WorkFolder() + "/export.xml";
    int closed;
    {
        xlsExcel xls(path, "", "");
        xlsSheetStruct sheet = xls.DefaultSheet;
        std::memcpy(sheet.Header, header.c_str(), header.size() + 1);
        const int added = xls.xlsAddSheet("Query", sheet);
        const int written = xls.xlsWriteCell("x", 'S', "", "", 0, 0, 0);
        if (added != -1 || written != -1) {
            fuzz::Fail(what + ": the writer refused it: " + xls.xlsGetLastError());
        }
        closed = xls.xlsClose();
    }
    if (closed != -1) fuzz::Fail(what + ": the workbook was not closed");
    fuzz::ExpectWorkFolderHolds({"export.xml"}, what);
    const std::string document = fuzz::ReadFile(path);
    fuzz::ClearWorkFolder();
    if (!model::IsValidUtf8(document)) fuzz::Fail(what + ": the workbook is not UTF-8");
    const fuzz::Document parsed = fuzz::ParseXml(document);
    if (!parsed) fuzz::Fail(what + ": the workbook is not well-formed:\n" + document);
    const auto headers = fuzz::Elements(xmlDocGetRootElement(parsed.get()), fuzz::kExcelNs,
                                        "Header");
    if (headers.size() != 1) fuzz::Fail(what + ": not one Header element");
    const std::string got = fuzz::Attribute(headers[0], fuzz::kExcelNs, "Data");
    const std::string expected = ExpectedHeader(table);
    if (got != expected) fuzz::Fail(what + ": the header read back", expected, got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string table(reinterpret_cast<const char*>(data), size);
    CheckFileName(table);
    CheckHeader(table);
    return 0;
}
