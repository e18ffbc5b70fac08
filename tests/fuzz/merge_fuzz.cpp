// Fuzz target: the merge, with the whole input as the source workbook.
//
// The source's worksheets are read with libxml2. One of them, or none, is named for deletion
// (the input's length chooses which: the last choice is a name the source does not have; every
// worksheet whose name a reader takes for that one goes, wherever it stands), and
// a new worksheet is added under the deleted one's name, so refreshing it, or under "Nuovo".
//
// Checked: the source file is never changed; the output is there only after a success, and no
// temporary file stays behind; a source that is not well-formed, or whose root is not a
// workbook, is not merged with success; and whenever the merge succeeds, the output is valid
// UTF-8 and well-formed, and holds the source's worksheets but the deleted one, in their order
// and with the same text, then the new worksheet with its cell.
#include "FuzzSupport.h"
#include "TextModel.h"
#include "xlsExcel.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::string kNewSheet = "Nuovo";
const std::string kAbsentSheet = "Assente";
const std::string kNewCell = "nuovo";

struct Worksheet {
    std::string name;
    std::string text;                // all of its text, as a reader gets it
    std::vector<std::string> cells;  // the text of each Data element
};

// The worksheets of a workbook, in order; `workbook` is false when the document is not
// well-formed or its root is not a workbook.
struct Worksheets {
    bool workbook = false;
    std::vector<Worksheet> sheets;
};

Worksheets ReadWorksheets(const std::string& document) {
    Worksheets found;
    const fuzz::Document parsed = fuzz::ParseXml(document);
    if (!parsed) return found;
    xmlNode* root = xmlDocGetRootElement(parsed.get());
    if (!fuzz::IsElement(root, fuzz::kSpreadsheetNs, "Workbook")) return found;
    found.workbook = true;
    for (xmlNode* sheet : fuzz::Elements(root, fuzz::kSpreadsheetNs, "Worksheet")) {
        Worksheet worksheet{fuzz::Attribute(sheet, fuzz::kSpreadsheetNs, "Name"),
                            fuzz::TextContent(sheet), {}};
        for (xmlNode* data : fuzz::Elements(sheet, fuzz::kSpreadsheetNs, "Data")) {
            worksheet.cells.push_back(fuzz::TextContent(data));
        }
        found.sheets.push_back(worksheet);
    }
    return found;
}

// Names for a failure message: each in brackets.
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += "[" + name + "]";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SilenceStandardErrorStream();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source(reinterpret_cast<const char*>(data), size);
    const std::string sourcePath = fuzz::WorkFolder() + "/source.xml";
    const std::string outputPath = fuzz::WorkFolder() + "/merged.xml";
    fuzz::WriteFile(sourcePath, source);

    const Worksheets before = ReadWorksheets(source);
    const std::size_t choice = size % (before.sheets.size() + 1);
    // A worksheet without a name cannot be named for deletion.
    const bool deleting = choice < before.sheets.size() && !before.sheets[choice].name.empty();
    const std::string deleted = deleting ? before.sheets[choice].name : kAbsentSheet;
    const std::string added = deleting ? deleted : kNewSheet;
    // A reader sees the new worksheet's name as the writer writes it: cut to 31 bytes,
    // between characters.
    std::string addedRead = AsciiToUtf8(added);
    std::size_t cut = 0;
    while (cut < addedRead.size()) {
        const std::size_t length = std::max<std::size_t>(
            1, Utf8SequenceLength(reinterpret_cast<const unsigned char*>(addedRead.data()) + cut,
                                  addedRead.size() - cut));
        if (cut + length > 31) break;
        cut += length;
    }
    addedRead.resize(cut);

    bool succeeded;
    {
        xlsExcel xls(outputPath, "", sourcePath);
        succeeded = xls.xlsGetLastError().empty();
        xls.xlsSheetDelete(deleted);
        succeeded = xls.xlsAddSheet(added) == -1 && succeeded;
        succeeded = xls.xlsWriteCell(kNewCell, 'S', "", "", 0, 0, 0) == -1 && succeeded;
        succeeded = succeeded && xls.xlsGetLastError().empty();
        succeeded = xls.xlsClose() == -1 && succeeded;
    }

    const std::string what = "merge of " + fuzz::Printable(source, 400) + " deleting " +
                             fuzz::Printable(deleted);
    if (fuzz::ReadFile(sourcePath) != source) fuzz::Fail(what + ": the source was changed");
    if (!before.workbook && succeeded) {
        fuzz::Fail(what + ": merged with success, but the source is no well-formed workbook");
    }
    fuzz::ExpectWorkFolderHolds(succeeded ? std::vector<std::string>{"merged.xml", "source.xml"}
                                          : std::vector<std::string>{"source.xml"},
                                what);
    if (!succeeded) {
        fuzz::ClearWorkFolder();
        return 0;
    }

    const std::string output = fuzz::ReadFile(outputPath);
    if (!model::IsValidUtf8(output)) fuzz::Fail(what + ": the output is not valid UTF-8");
    const Worksheets after = ReadWorksheets(output);
    if (!after.workbook) fuzz::Fail(what + ": the output is no well-formed workbook:\n" + output);

    std::vector<Worksheet> expected;
    for (const Worksheet& sheet : before.sheets) {
        // Deleted as readers compare names: without regard to case, cut to 31 characters.
        if (!deleting || SheetNameKey(sheet.name) != SheetNameKey(deleted)) {
            expected.push_back(sheet);
        }
    }
    std::vector<std::string> expectedNames, gotNames;
    for (const Worksheet& sheet : expected) expectedNames.push_back(sheet.name);
    expectedNames.push_back(addedRead);
    for (const Worksheet& sheet : after.sheets) gotNames.push_back(sheet.name);
    if (gotNames != expectedNames) {
        fuzz::Fail(what + ": the worksheets", Joined(expectedNames), Joined(gotNames));
    }
    if (after.sheets.back().cells != std::vector<std::string>{kNewCell}) {
        fuzz::Fail(what + ": the new worksheet does not hold its one cell");
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (after.sheets[i].text != expected[i].text) {
            fuzz::Fail(what + ": the text of worksheet " + fuzz::Printable(expected[i].name),
                       expected[i].text, after.sheets[i].text);
        }
    }
    fuzz::ClearWorkFolder();
    return 0;
}
