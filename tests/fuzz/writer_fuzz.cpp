// Fuzz target: a sequence of writer calls read from the input.
//
// The input is a list of calls, each a letter and its arguments (texts end with '|', numbers
// with ','; FuzzSupport.h), read until 'X' or the end; any other byte is skipped:
//   Y id| fields .     xlsAddStyle with a copy of DefaultStyle whose fields are set by the
//                      letters i h v n l c T B L R f b t s o k p q m w x r z (ID, Horizontal,
//                      Vertical, Indent, LineStyle, BorderColor, the four weights, FontName,
//                      Bold, Italic, FontSize, FontColor, InteriorColor, Pattern, PatternColor,
//                      NumberFormat, WrapText, VerticalText, Rotate, Protected), each followed
//                      by its text (a number for the numeric ones), until '.'
//   W name| fields .   xlsAddSheet with a copy of DefaultSheet whose fields are set by the
//                      letters n h f H F t b l r g o (Name, Header, Footer, the six margins,
//                      Gridlines, Orientation)
//   w name|            xlsAddSheet with the name alone
//   C index, width, style|                      xlsColumn
//   N skip, height, style|                      xlsNewLine
//   V value| type style| formula| skip, across, down,          xlsWriteCell
//   A copies, piece| type style| formula| skip, across, down,  xlsWriteCell of the piece
//                      repeated to `copies` times its length (at most 12000 bytes)
//   P                  xlsGetPosition
//   R row1, col1, row2, col2,                   xlsGetRectangle
//   D name|            xlsSheetDelete
//   X                  xlsClose, and the end of the calls
// A text field of a record filled to its width is left without a terminator.
//
// Checked: each call's result against the writer's states (a call the state forbids is
// refused, a call with everything known succeeds), a refusal leaves its message pending,
// positions and rectangles against the counters the calls imply; and, when every call
// succeeded and the close too, the file is there (and otherwise neither it nor a temporary file
// is), valid UTF-8 and well-formed XML with one worksheet per
// sheet added, worksheet names and style IDs unique, every style reference naming a style, and
// the cells, in order, reading back as the documented conversion of their values with their
// data types.
#include "FuzzSupport.h"
#include "TextModel.h"
#include "xlsExcel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kMostCalls = 400;
constexpr std::size_t kLongestAmplifiedValue = 12000;

enum State { StateStyles, StateSheetStarted, StateCellsWritten };

struct WrittenCell {
    std::string value;
    char type;
};

// What the calls so far imply.
struct Model {
    State state = StateStyles;
    std::set<std::string> styles{"Default", "num", "txt", "date"};  // as given to xlsAddStyle
    int sheets = 0;
    std::int64_t row = 1;     // CurrentRow and CurrentColumn
    std::int64_t column = 1;
    bool allSucceeded = true;
    std::vector<WrittenCell> cells;

    bool Known(const std::string& style) const { return style.empty() || styles.count(style); }
};

std::string Describe(const char* call, const std::string& detail) {
    return std::string(call) + "(" + fuzz::Printable(detail) + ")";
}

void Expect(bool condition, const std::string& what) {
    if (!condition) fuzz::Fail(what);
}

// The result of a call: a refusal must leave its message pending.
bool Succeeded(int result, const xlsExcel& xls, const std::string& call, Model& model) {
    Expect(result == -1 || result == 0, call + " returned " + std::to_string(result));
    if (result == 0) {
        Expect(!xls.xlsGetLastError().empty(), call + " refused without a pending message");
        model.allSucceeded = false;
    }
    return result == -1;
}

void ReadStyleFields(fuzz::Input& in, xlsStyleStruct& style) {
    for (char field = in.Byte(); field != '.' && !in.AtEnd(); field = in.Byte()) {
        switch (field) {
            case 'i': fuzz::FillField(style.ID, in.Text()); break;
            case 'h': fuzz::FillField(style.Horizontal, in.Text()); break;
            case 'v': fuzz::FillField(style.Vertical, in.Text()); break;
            case 'n': style.Indent = static_cast<unsigned char>(in.Int()); break;
            case 'l': fuzz::FillField(style.LineStyle, in.Text()); break;
            case 'c': fuzz::FillField(style.BorderColor, in.Text()); break;
            case 'T': style.TopWeight = static_cast<unsigned char>(in.Int()); break;
            case 'B': style.BottomWeight = static_cast<unsigned char>(in.Int()); break;
            case 'L': style.LeftWeight = static_cast<unsigned char>(in.Int()); break;
            case 'R': style.RightWeight = static_cast<unsigned char>(in.Int()); break;
            case 'f': fuzz::FillField(style.FontName, in.Text()); break;
            case 'b': style.Bold = in.Byte(); break;
            case 't': style.Italic = in.Byte(); break;
            case 's': style.FontSize = static_cast<unsigned char>(in.Int()); break;
            case 'o': fuzz::FillField(style.FontColor, in.Text()); break;
            case 'k': fuzz::FillField(style.InteriorColor, in.Text()); break;
            case 'p': fuzz::FillField(style.Pattern, in.Text()); break;
            case 'q': fuzz::FillField(style.PatternColor, in.Text()); break;
            case 'm': fuzz::FillField(style.NumberFormat, in.Text()); break;
            case 'w': style.WrapText = in.Byte(); break;
            case 'x': style.VerticalText = in.Byte(); break;
            case 'r': style.Rotate = in.Int(); break;
            case 'z': style.Protected = in.Byte(); break;
            default: break;
        }
    }
}

void ReadSheetFields(fuzz::Input& in, xlsSheetStruct& sheet) {
    for (char field = in.Byte(); field != '.' && !in.AtEnd(); field = in.Byte()) {
        switch (field) {
            case 'n': fuzz::FillField(sheet.Name, in.Text()); break;
            case 'h': fuzz::FillField(sheet.Header, in.Text()); break;
            case 'f': fuzz::FillField(sheet.Footer, in.Text()); break;
            case 'H': fuzz::FillField(sheet.HeaderMargin, in.Text()); break;
            case 'F': fuzz::FillField(sheet.FooterMargin, in.Text()); break;
            case 't': fuzz::FillField(sheet.TopMargin, in.Text()); break;
            case 'b': fuzz::FillField(sheet.BottomMargin, in.Text()); break;
            case 'l': fuzz::FillField(sheet.LeftMargin, in.Text()); break;
            case 'r': fuzz::FillField(sheet.RightMargin, in.Text()); break;
            case 'g': sheet.Gridlines = in.Byte(); break;
            case 'o': sheet.Orientation = in.Byte(); break;
            default: break;
        }
    }
}

void AddStyle(fuzz::Input& in, xlsExcel& xls, Model& model) {
    const std::string id = in.Text();
    xlsStyleStruct style = xls.DefaultStyle;
    ReadStyleFields(in, style);
    const std::string call = Describe("xlsAddStyle", id);
    const bool succeeded = Succeeded(xls.xlsAddStyle(style, id), xls, call, model);
    if (model.state != StateStyles) Expect(!succeeded, call + " accepted after a worksheet");
    if (succeeded) {
        model.styles.insert(id.empty() ? std::string(style.ID, ::strnlen(style.ID, sizeof style.ID))
                                       : id);
    }
}

void AddSheet(fuzz::Input& in, xlsExcel& xls, Model& model, bool withRecord) {
    const std::string name = in.Text();
    int result;
    if (withRecord) {
        xlsSheetStruct sheet = xls.DefaultSheet;
        ReadSheetFields(in, sheet);
        result = xls.xlsAddSheet(name, sheet);
    } else {
        result = xls.xlsAddSheet(name);
    }
    if (Succeeded(result, xls, Describe("xlsAddSheet", name), model)) {
        model.state = StateSheetStarted;
        ++model.sheets;
        model.row = 1;
        model.column = 1;
    }
}

void Column(fuzz::Input& in, xlsExcel& xls, Model& model) {
    const std::int32_t index = in.Int();
    const std::int32_t width = in.Int();
    const std::string style = in.Text();
    const std::string call =
        "xlsColumn(" + std::to_string(index) + ", " + std::to_string(width) + ", " +
        fuzz::Printable(style) + ")";
    const bool succeeded = Succeeded(xls.xlsColumn(index, width, style), xls, call, model);
    const bool allowed = index >= 1 && index <= 256 && model.state == StateSheetStarted;
    if (!allowed) Expect(!succeeded, call + " accepted in state " + std::to_string(model.state));
    if (allowed && model.Known(style)) Expect(succeeded, call + " refused");
}

void NewLine(fuzz::Input& in, xlsExcel& xls, Model& model) {
    const std::int32_t skip = in.Int();
    const std::int32_t height = in.Int();
    const std::string style = in.Text();
    const std::string call = "xlsNewLine(" + std::to_string(skip) + ", " +
                             std::to_string(height) + ", " + fuzz::Printable(style) + ")";
    const bool succeeded = Succeeded(xls.xlsNewLine(skip, height, style), xls, call, model);
    if (model.state == StateStyles) {
        Expect(!succeeded, call + " accepted before the first worksheet");
        return;
    }
    if (model.Known(style)) Expect(succeeded, call + " refused");
    // The counters move before the style is looked at; the row number wraps around.
    model.column = 1;
    model.row = static_cast<std::int32_t>(static_cast<std::uint32_t>(model.row) +
                                          static_cast<std::uint32_t>(skip) + 1u);
}

void WriteCell(fuzz::Input& in, xlsExcel& xls, Model& model, bool amplified) {
    std::string value;
    if (amplified) {
        const std::int32_t copies = std::clamp<std::int32_t>(in.Int(), 1, 12000);
        const std::string piece = in.Text();
        value = fuzz::RepeatTo(piece, std::min(kLongestAmplifiedValue,
                                               piece.size() * static_cast<std::size_t>(copies)));
    } else {
        value = in.Text();
    }
    const char type = in.Byte();
    const std::string style = in.Text();
    const std::string formula = in.Text();
    const std::int32_t skip = in.Int();
    const std::int32_t across = in.Int();
    const std::int32_t down = in.Int();
    const std::string call = Describe("xlsWriteCell", value) + " type " +
                             fuzz::Printable(std::string(1, type)) + " style " +
                             fuzz::Printable(style) + " formula " + fuzz::Printable(formula);
    const bool succeeded =
        Succeeded(xls.xlsWriteCell(value, type, style, formula, skip, across, down), xls, call,
                  model);
    if (model.state == StateStyles) {
        Expect(!succeeded, call + " accepted before the first worksheet");
        return;
    }
    if (model.Known(style)) Expect(succeeded, call + " refused");
    if (!succeeded) return;
    model.state = StateCellsWritten;
    model.column += (skip >= 0 && skip <= 200 ? skip : 0) + 1;
    model.cells.push_back({value, type});
}

// The A1 address of the counters: column letters counted as Excel counts them (A to Z, AA to
// ZZ, AAA...), then the row number.
std::string ExpectedPosition(const Model& model) {
    std::string letters;
    for (std::int64_t column = model.column; column > 0; column = (column - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
    }
    return letters + std::to_string(model.row);
}

// The R1C1 reference of a rectangle relative to the counters.
std::string ExpectedRectangle(const Model& model, std::int32_t row1, std::int32_t col1,
                              std::int32_t row2, std::int32_t col2) {
    const auto part = [](char axis, std::int64_t offset) {
        std::string text(1, axis);
        if (offset != 0) text += "[" + std::to_string(offset) + "]";
        return text;
    };
    return part('R', row1 - model.row) + part('C', col1 - model.column) + ":" +
           part('R', row2 - model.row) + part('C', col2 - model.column);
}

const char* DataType(char type) {
    switch (type) {
        case 'N': case 'n': return "Number";
        case 'D': case 'd': return "DateTime";
        default: return "String";
    }
}

// The finished workbook, when every call succeeded.
void CheckDocument(const std::string& document, const Model& model) {
    if (!model::IsValidUtf8(document)) fuzz::Fail("the workbook is not valid UTF-8");
    const fuzz::Document parsed = fuzz::ParseXml(document);
    if (!parsed) fuzz::Fail("the workbook is not well-formed XML:\n" + document);
    xmlNode* root = xmlDocGetRootElement(parsed.get());
    Expect(fuzz::IsElement(root, fuzz::kSpreadsheetNs, "Workbook"), "the root is no Workbook");

    const auto worksheets = fuzz::Elements(root, fuzz::kSpreadsheetNs, "Worksheet");
    Expect(static_cast<int>(worksheets.size()) == model.sheets,
           std::to_string(worksheets.size()) + " worksheets for " +
               std::to_string(model.sheets) + " sheets added");
    std::set<std::string> names;
    for (xmlNode* worksheet : worksheets) {
        const std::string name = fuzz::Attribute(worksheet, fuzz::kSpreadsheetNs, "Name");
        Expect(names.insert(name).second, "two worksheets named " + fuzz::Printable(name));
    }

    std::set<std::string> styles;
    for (xmlNode* style : fuzz::Elements(root, fuzz::kSpreadsheetNs, "Style")) {
        const std::string id = fuzz::Attribute(style, fuzz::kSpreadsheetNs, "ID");
        Expect(styles.insert(id).second, "two styles with the ID " + fuzz::Printable(id));
    }
    for (const char* element : {"Column", "Row", "Cell"}) {
        for (xmlNode* node : fuzz::Elements(root, fuzz::kSpreadsheetNs, element)) {
            if (!fuzz::HasAttribute(node, fuzz::kSpreadsheetNs, "StyleID")) continue;
            const std::string id = fuzz::Attribute(node, fuzz::kSpreadsheetNs, "StyleID");
            Expect(styles.count(id) == 1, std::string(element) + " names the style " +
                                              fuzz::Printable(id) + ", which is not defined");
        }
    }

    const auto data = fuzz::Elements(root, fuzz::kSpreadsheetNs, "Data");
    Expect(data.size() == model.cells.size(),
           std::to_string(data.size()) + " cells for " + std::to_string(model.cells.size()) +
               " written");
    for (std::size_t i = 0; i < data.size(); ++i) {
        const WrittenCell& cell = model.cells[i];
        const std::string what = "cell " + std::to_string(i + 1) + " of value " +
                                 fuzz::Printable(cell.value);
        const std::string type = fuzz::Attribute(data[i], fuzz::kSpreadsheetNs, "Type");
        if (type != DataType(cell.type)) fuzz::Fail(what + ": data type", DataType(cell.type), type);
        const std::string expected = model::CellText(cell.value);
        const std::string got = fuzz::TextContent(data[i]);
        if (got != expected) fuzz::Fail(what + ": text read back", expected, got);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SilenceStandardErrorStream();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::string path = fuzz::WorkFolder() + "/workbook.xml";
    Model model;
    bool closed = false;
    {
        xlsExcel xls(path, "", "");
        Expect(xls.xlsGetLastError().empty(), "the workbook cannot be created");
        for (int calls = 0; calls < kMostCalls && !in.AtEnd() && !closed; ++calls) {
            switch (in.Byte()) {
                case 'Y': AddStyle(in, xls, model); break;
                case 'W': AddSheet(in, xls, model, true); break;
                case 'w': AddSheet(in, xls, model, false); break;
                case 'C': Column(in, xls, model); break;
                case 'N': NewLine(in, xls, model); break;
                case 'V': WriteCell(in, xls, model, false); break;
                case 'A': WriteCell(in, xls, model, true); break;
                case 'P': {
                    const std::string position = xls.xlsGetPosition();
                    const std::string expected = ExpectedPosition(model);
                    if (position != expected) fuzz::Fail("xlsGetPosition", expected, position);
                    break;
                }
                case 'R': {
                    const std::int32_t row1 = in.Int(), col1 = in.Int();
                    const std::int32_t row2 = in.Int(), col2 = in.Int();
                    const std::string rectangle = xls.xlsGetRectangle(row1, col1, row2, col2);
                    const std::string expected =
                        ExpectedRectangle(model, row1, col1, row2, col2);
                    if (rectangle != expected) fuzz::Fail("xlsGetRectangle", expected, rectangle);
                    break;
                }
                case 'D': xls.xlsSheetDelete(in.Text()); break;
                case 'X': closed = true; break;
                default: break;
            }
        }
        const bool succeeded = Succeeded(xls.xlsClose(), xls, "xlsClose", model);
        if (model.state != StateCellsWritten) {
            Expect(!succeeded, "xlsClose accepted in state " + std::to_string(model.state));
        }
    }
    fuzz::ExpectWorkFolderHolds(model.allSucceeded ? std::vector<std::string>{"workbook.xml"}
                                                   : std::vector<std::string>{},
                                "after the writer");
    if (model.allSucceeded) CheckDocument(fuzz::ReadFile(path), model);
    fuzz::ClearWorkFolder();
    return 0;
}
