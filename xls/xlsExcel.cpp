// The workbook writer: document, worksheets, rows, cells, columns and styles.
// Merge mode lives in xlsMerge.cpp.
#include "xlsExcel.h"

#include "FileAccanto.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

namespace {

const char* const kDefaultName = "ExcelExport";

const char kWorkbookEnd[] = "</Workbook>\n";
// No style ID, no formula.
const std::string kNoText;
const char kStylesEnd[] = " </Styles>\n";

// A cell's converted text stops short of 3997 bytes: see __Converte.
constexpr std::size_t kTextTakeWhile = 3995;
constexpr std::size_t kTextLimit = 3997;

// The worksheet name field holds 31 characters, Excel's own limit for a worksheet name.
constexpr std::size_t kSheetNameLongest = sizeof(xlsSheetStruct::Name) - 1;
// The header and footer fields hold 127 bytes.
constexpr std::size_t kHeaderLongest = sizeof(xlsSheetStruct::Header) - 1;

// xlsColumn takes the 256 columns of the Excel 2003 grid, which every worksheet declares at
// least; a worksheet may declare up to the 16,384 of later grids.
constexpr int32_t kLastColumn = 256;
constexpr int32_t kMostColumns = 16384;
// Skips and heights that reach the document; others only move the counters, or are ignored.
constexpr int32_t kLongestSkip = 200;
constexpr int32_t kTallestRow = 199;

// Every write to the file is a system call, and the first touch of every page of a new buffer
// costs about as much. A workbook starts with a small buffer; once it has passed the size of the
// large one it goes on with that, and is written a mebibyte at a time.
constexpr std::size_t kSmallOutBuffer = 64 * 1024;
constexpr std::size_t kLargeOutBuffer = 1024 * 1024;

// Length of a text constant, without its terminator.
template <std::size_t N>
constexpr std::size_t Length(const char (&)[N]) {
    return N - 1;
}

// The fixed parts of rows and cells.
constexpr char kRowStart[] = "   <Row";
constexpr char kRowStartEnd[] = ">\n";
constexpr char kRowEnd[] = "   </Row>\n";
constexpr char kCellStart[] = "    <Cell ";
constexpr char kCellEnd[] = "</Data></Cell>\n";

// The start of a cell without attributes, up to its text: the cell's start tag, then the data's
// start tag. Padded to a fixed size, so that it is copied in one move of known size.
struct CellStart {
    char text[40] = {};
    std::size_t length = 0;
};

template <std::size_t N>
constexpr CellStart MakeCellStart(const char (&dataStart)[N]) {
    static_assert(Length(kCellStart) + N <= sizeof(CellStart::text), "a cell start fits");
    CellStart start;
    for (char c : kCellStart) {
        if (c != '\0') start.text[start.length++] = c;
    }
    for (char c : dataStart) {
        if (c != '\0') start.text[start.length++] = c;
    }
    return start;
}

constexpr CellStart kNumberCell = MakeCellStart("><Data ss:Type=\"Number\">");
constexpr CellStart kDateTimeCell = MakeCellStart("><Data ss:Type=\"DateTime\">");
constexpr CellStart kStringCell = MakeCellStart("><Data ss:Type=\"String\">");

// Fixed-size record fields: the text up to the terminator, or the whole field when it has none.
template <std::size_t N>
std::size_t FieldLength(const char (&field)[N]) {
    return ::strnlen(field, N);
}

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, FieldLength(field));
}

template <std::size_t N>
void SetField(char (&field)[N], const std::string& text) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// The upper-case form of an ASCII letter, whatever the signedness of char.
char UpperCase(char letter) {
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

std::string CreationTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace

void FillDefaultSheet(xlsSheetStruct& sheet) {
    std::memset(&sheet, 0, sizeof sheet);
    SetField(sheet.Name, "NoName");
    SetField(sheet.HeaderMargin, "0.5");
    SetField(sheet.FooterMargin, "0.5");
    SetField(sheet.TopMargin, "1");
    SetField(sheet.BottomMargin, "1");
    SetField(sheet.LeftMargin, "1");
    SetField(sheet.RightMargin, "1");
    sheet.Gridlines = '1';
    sheet.Orientation = 'L';
}

void FillDefaultStyle(xlsStyleStruct& style) {
    std::memset(&style, 0, sizeof style);
    SetField(style.Horizontal, "Left");
    SetField(style.Vertical, "Bottom");
    SetField(style.LineStyle, "Continuous");
    SetField(style.Pattern, "Solid");
    style.Bold = '0';
    style.Italic = '0';
    style.WrapText = '0';
    style.VerticalText = '0';
    style.Protected = '0';
}

namespace {

const char kBuiltinStyles[] =
    " <Styles>\n"
    "  <Style ss:ID=\"Default\" ss:Name=\"Normal\">\n"
    "   <Alignment ss:Vertical=\"Bottom\"/>\n"
    "   <Borders/>\n"
    "   <Font/>\n"
    "   <Interior/>\n"
    "   <NumberFormat/>\n"
    "   <Protection/>\n"
    "  </Style>\n"
    "  <Style ss:ID=\"txt\">\n"
    "   <Alignment ss:Horizontal=\"Left\" ss:Vertical=\"Bottom\"/>\n"
    "   <NumberFormat/>\n"
    "   <Protection ss:Protected=\"0\"/>\n"
    "  </Style>\n"
    "  <Style ss:ID=\"num\">\n"
    "   <Alignment ss:Horizontal=\"Right\" ss:Vertical=\"Bottom\"/>\n"
    "   <NumberFormat/>\n"
    "   <Protection ss:Protected=\"0\"/>\n"
    "  </Style>\n"
    "  <Style ss:ID=\"date\">\n"
    "   <Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\"/>\n"
    "   <NumberFormat ss:Format=\"Short Date\"/>\n"
    "   <Protection ss:Protected=\"0\"/>\n"
    "  </Style>\n";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Document

xlsExcel::xlsExcel(std::string fileName, std::string author, std::string mergeSource) {
    StyleIDs = {"Default", "num", "txt", "date"};
    FillDefaultSheet(DefaultSheet);
    FillDefaultStyle(DefaultStyle);
    FillDefaultSheet(CurrentSheet);

    FileName = fileName.empty() ? kDefaultName : fileName;

    ElementText =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n"
        "<?mso-application progid=\"Excel.Sheet\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
        "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:html=\"http://www.w3.org/TR/REC-html40\">\n"
        " <DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">\n"
        "  <LastAuthor>";
    // The author comes from the caller: escaped and made UTF-8 so the document stays readable.
    const std::string& authorText = author.empty() ? std::string(kDefaultName) : author;
    __Converte(ElementText, authorText.data(), authorText.size(), AttributeEscaping,
               kTextTakeWhile, kTextLimit);
    ElementText += "</LastAuthor>\n  <Created>";
    ElementText += CreationTime();
    ElementText +=
        "</Created>\n"
        "  <Version>11.0000</Version>\n"
        " </DocumentProperties>\n"
        " <ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\">\n"
        "  <ProtectStructure>False</ProtectStructure>\n"
        "  <ProtectWindows>False</ProtectWindows>\n"
        " </ExcelWorkbook>\n";
    ElementText += kBuiltinStyles;
    LastError.clear();

    OutBuffer.reset(new char[kSmallOutBuffer]);
    OutCapacity = kSmallOutBuffer;

    if (!mergeSource.empty()) {
        MergeMode = -1;
        xlsInitMerge(mergeSource, fileName);
        return;
    }

    if (!__ApreFile("Errore in apertura del file '" + FileName + "'")) return;
    __Scrive(ElementText);
}

xlsExcel::~xlsExcel() {
    // Without a successful xlsClose the document is unfinished: it never takes the output's
    // name.
    __Scarta();
    __ChiudeSorgente();
}

int xlsExcel::xlsClose() {
    if (State == StateStyles || State == StateSheetStarted) {
        return __Rifiuta("Non si puo' chiudere a questo punto.\n", false);
    }
    // With an error pending nothing is written: the close tells it, and it stays pending.
    const bool refusedBefore = !LastError.empty();
    __ChiudiSheet();
    if (KeepPlaces && Source.accepted) __CopiaResto();
    if (MergeMode && Source.accepted) {
        __Scrive(Source.workbookEnd);
    } else {
        __Scrive(kWorkbookEnd, Length(kWorkbookEnd));
    }
    // A merge source changed since it was read: the copy may not be what it was. The
    // workbook is not written, and the failure stays told.
    if (LastError.empty() && MergeMode && Source.accepted) __SorgenteCambiata();
    __ChiudeSorgente();
    // With an error pending the document is unfinished, and is removed; otherwise it takes
    // the output's name.
    if (LastError.empty() && !TempName.empty()) {
        __Svuota();
        if (LastError.empty()) __Pubblica();
    }
    __Scarta();

    SheetNames.clear();
    StyleIDs.clear();
    SheetsToDelete.clear();
    KeepPlaces = false;
    NewSheets = 0;
    State = StateStyles;
    SheetCount = 0;
    RowOpen = 0;
    // A refusal or a write the file refused stays told: the workbook is not there.
    if (WriteFailed || refusedBefore) return 0;
    LastError.clear();
    return -1;
}

bool xlsExcel::__ApreFile(const std::string& message) {
    const FileAccanto accanto = CreaFileAccanto(FileName);
    if (accanto.file < 0) {
        __Rifiuta(message + accanto.motivo);
        return false;
    }
    OutFile = accanto.file;
    TempName = accanto.nome;
    return true;
}

bool xlsExcel::__Pubblica() {
    const std::string failed = "Errore in scrittura del file '" + FileName + "'";
    const int file = OutFile;
    OutFile = -1;
    // The file's lock (FileAccanto.h) is held through a second descriptor until the rename.
    const int lock = ::dup(file);
    const auto unlock = [lock] {
        if (lock >= 0) ::close(lock);
    };
    if (::close(file) != 0 && errno != EINTR) {
        unlock();
        WriteFailed = true;
        __Rifiuta(failed);
        return false;
    }
    std::string motivo;
    const bool published = PubblicaFileAccanto(TempName, FileName, motivo);
    unlock();
    if (!published) {
        WriteFailed = true;
        __Rifiuta(failed + motivo);
        return false;
    }
    TempName.clear();
    return true;
}

void xlsExcel::__Scarta() {
    if (OutFile >= 0) ::close(OutFile);
    OutFile = -1;
    if (!TempName.empty()) {
        ::unlink(TempName.c_str());
        DimenticaFileAccanto(TempName);
    }
    TempName.clear();
    OutUsed = 0;
}

// ---------------------------------------------------------------------------------------------
// Worksheets

int xlsExcel::xlsAddSheet(std::string name) { return xlsAddSheet(name, DefaultSheet); }

int xlsExcel::xlsAddSheet(std::string name, xlsSheetStruct sheet) {
    const bool failedBefore = WriteFailed;
    // A longer name is cut, between characters, to what the field and Excel take.
    if (!name.empty()) {
        const std::size_t length = __Taglia(name.data(), name.size(), kSheetNameLongest);
        std::memcpy(sheet.Name, name.data(), length);
        sheet.Name[length] = '\0';
    } else {
        sheet.Name[__Taglia(sheet.Name, FieldLength(sheet.Name), kSheetNameLongest)] = '\0';
    }
    if (sheet.Name[0] == '\0') {
        std::snprintf(sheet.Name, sizeof sheet.Name, "Sheet%d", static_cast<int>(SheetCount));
    }
    const std::string sheetName = sheet.Name;

    // The worksheets the merge source keeps are there before the first new one: a new one of
    // the same name would make a workbook that no reader opens.
    // Names are compared as readers compare them (SheetNameKey).
    if (State == StateStyles && MergeMode && Source.accepted) {
        for (const SourceSheet& kept : Source.sheets) {
            const std::string key = SheetNameKey(kept.name);
            if (SheetsToDelete.count(key) == 0) SheetNames.insert(key);
        }
    }
    if (!SheetNames.insert(SheetNameKey(__NomeFoglio(sheetName))).second) {
        return __Rifiuta("Nome Sheet '" + sheetName + "' duplicato in xlsAddSheet().\n");
    }

    if (State == StateStyles) {
        if (MergeMode && Source.accepted) {
            __Scrive(Source.stylesEnd);
            __CopiaSheet();
        } else {
            __Scrive(kStylesEnd, Length(kStylesEnd));
        }
    } else {
        __ChiudiSheet();
    }
    if (KeepPlaces && Source.accepted) __CopiaFinoAlPosto(__NomeFoglio(sheetName));

    // The sheet name goes into attributes, the header's among them: escaped and UTF-8.
    std::string escapedName;
    __Converte(escapedName, sheetName.data(), sheetName.size(), AttributeEscaping,
               kTextTakeWhile, kTextLimit);

    // Header and footer come escaped by the caller; they are converted, and cut to their fields
    // between characters and entities.
    std::string text;
    if (FieldLength(sheet.Header) == 0) {
        const std::string generated =
            "Foglio Excel '" + escapedName + "' generato automaticamente";
        __Converte(text, generated.data(), generated.size(), KeepingReferences, kHeaderLongest,
                   kHeaderLongest);
    } else {
        __Converte(text, sheet.Header, FieldLength(sheet.Header), KeepingReferences,
                   kHeaderLongest, kHeaderLongest);
    }
    SetField(sheet.Header, text);
    if (FieldLength(sheet.Footer) == 0) {
        SetField(sheet.Footer, "Pagina &amp;P");
    } else {
        text.clear();
        __Converte(text, sheet.Footer, FieldLength(sheet.Footer), KeepingReferences,
                   kHeaderLongest, kHeaderLongest);
        SetField(sheet.Footer, text);
    }

    const std::string topMargin = FieldText(sheet.TopMargin);
    if (topMargin.empty() || topMargin == "0") SetField(sheet.TopMargin, "0.1");

    CurrentSheet = sheet;
    ++SheetCount;

    ElementText = " <Worksheet ss:Name=\"";
    ElementText += escapedName;
    ElementText += "\" >\n";
    if (NextTitleRows[0] > 0) {
        // The rows printed at the top of every page: the worksheet's own name, which refers
        // to its worksheet by name (quoted, an apostrophe doubled) and to the rows in R1C1.
        std::string rows = "R" + itos(NextTitleRows[0]);
        if (NextTitleRows[1] != NextTitleRows[0]) rows += ":R" + itos(NextTitleRows[1]);
        ElementText += "  <Names>\n   <NamedRange ss:Name=\"Print_Titles\" ss:RefersTo=\"='" +
                       Replace(escapedName, "'", "''") + "'!" + rows + "\"/>\n  </Names>\n";
    }
    OneWide = NextOneWide;
    ElementText += "  <Table ss:ExpandedColumnCount=\"";
    ElementText += itos(ColumnCount);
    ElementText += "\" x:FullColumns=\"1\" x:FullRows=\"1\">\n";
    __Scrive(ElementText);

    CurrentRow = 1;
    CurrentColumn = 1;
    RowOpen = 0;
    PendingRowAttributes.clear();
    FrozenRows = 0;
    FilterRange.clear();
    State = StateSheetStarted;
    return WriteFailed && !failedBefore ? 0 : -1;
}

void xlsExcel::__ChiudiSheet() {
    if (RowOpen) __Scrive(kRowEnd, Length(kRowEnd));
    RowOpen = 0;

    const xlsSheetStruct& sheet = CurrentSheet;
    std::string marginAttribute;
    std::string footerLine;
    const char* layoutLine = "";
    const char* gridlinesLine = "";
    // The margins are copied as they stand, escaped where the caller left them open.
    const auto margin = [](const auto& field) {
        return __Valore(field, FieldLength(field));
    };
    if (FieldLength(sheet.HeaderMargin) != 0) {
        marginAttribute = "x:Margin=\"" + margin(sheet.HeaderMargin) + "\" ";
        if (FieldLength(sheet.FooterMargin) != 0) {
            footerLine = "    <Footer x:Margin=\"" + margin(sheet.FooterMargin) +
                         "\" x:Data=\"" + FieldText(sheet.Footer) + "\"/>\n";
        }
        if (sheet.Orientation == 'L') layoutLine = "    <Layout x:Orientation=\"Landscape\"/>\n";
        if (sheet.Orientation == 'P') layoutLine = "    <Layout x:Orientation=\"Portrait\"/>\n";
        if (sheet.Gridlines == '1') gridlinesLine = "    <Gridlines/>\n";
    }

    ElementText =
        "  </Table>\n"
        "  <WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">\n"
        "   <PageSetup>\n";
    ElementText += layoutLine;
    ElementText += "    <Header " + marginAttribute + "x:Data=\"" + FieldText(sheet.Header) +
                   "\"/>\n";
    ElementText += footerLine;
    ElementText += "    <PageMargins x:Bottom=\"" + margin(sheet.BottomMargin) +
                   "\" x:Left=\"" + margin(sheet.LeftMargin) + "\" x:Right=\"" +
                   margin(sheet.RightMargin) + "\" x:Top=\"" + margin(sheet.TopMargin) +
                   "\"/>\n   </PageSetup>\n";
    // One page wide, as many high as it takes.
    if (OneWide) ElementText += "   <FitToPage/>\n";
    ElementText += "   <Print>\n";
    if (OneWide) ElementText += "    <FitWidth>1</FitWidth>\n    <FitHeight>0</FitHeight>\n";
    ElementText += gridlinesLine;
    ElementText +=
        "   </Print>\n"
        "   <Selected/>\n";
    if (FrozenRows > 0) {
        // The rows above the split form the top pane, frozen; the pane below (number 2) is
        // the active one and starts right under them.
        const std::string rows = itos(FrozenRows);
        ElementText +=
            "   <FreezePanes/>\n"
            "   <FrozenNoSplit/>\n"
            "   <SplitHorizontal>" + rows + "</SplitHorizontal>\n"
            "   <TopRowBottomPane>" + rows + "</TopRowBottomPane>\n"
            "   <ActivePane>2</ActivePane>\n"
            "   <Panes>\n"
            "    <Pane>\n"
            "     <Number>3</Number>\n"
            "    </Pane>\n"
            "    <Pane>\n"
            "     <Number>2</Number>\n"
            "     <ActiveRow>" + rows + "</ActiveRow>\n"
            "    </Pane>\n"
            "   </Panes>\n";
    }
    ElementText +=
        "   <ProtectObjects>False</ProtectObjects>\n"
        "   <ProtectScenarios>False</ProtectScenarios>\n"
        "  </WorksheetOptions>\n";
    if (!FilterRange.empty()) {
        ElementText += "  <AutoFilter x:Range=\"" + FilterRange +
                       "\" xmlns=\"urn:schemas-microsoft-com:office:excel\"/>\n";
    }
    ElementText += " </Worksheet>\n";
    __Scrive(ElementText);
}

// ---------------------------------------------------------------------------------------------
// The worksheet's view

std::string xlsFreezeRowsRefusal(int32_t rows, bool sheetStarted) {
    if (rows < 0) return "Numero di righe errato in xlsFreezeRows()\n";
    if (!sheetStarted) return "Non si possono bloccare righe a questo punto\n";
    return std::string();
}

std::string xlsAutoFilterRefusal(int32_t row1, int32_t col1, int32_t row2, int32_t col2,
                                 bool sheetStarted) {
    if (row1 < 1 || row2 < row1 || col1 < 1 || col2 < col1 || col2 > kLastColumn) {
        return "Area del filtro errata in xlsAutoFilter()\n";
    }
    if (!sheetStarted) return "Non si puo' aggiungere un filtro a questo punto\n";
    return std::string();
}

int xlsExcel::xlsFreezeRows(int32_t rows) {
    const std::string refusal = xlsFreezeRowsRefusal(rows, State != StateStyles);
    if (!refusal.empty()) return __Rifiuta(refusal);
    FrozenRows = rows;
    return -1;
}

int xlsExcel::xlsAutoFilter(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
    const std::string refusal =
        xlsAutoFilterRefusal(row1, col1, row2, col2, State != StateStyles);
    if (!refusal.empty()) return __Rifiuta(refusal);
    FilterRange = "R" + itos(row1) + "C" + itos(col1) + ":R" + itos(row2) + "C" + itos(col2);
    return -1;
}

std::string xlsPrintLayoutRefusal(int32_t titleRow1, int32_t titleRow2) {
    const bool none = titleRow1 == 0 && titleRow2 == 0;
    if (!none && (titleRow1 < 1 || titleRow2 < titleRow1)) {
        return "Righe dei titoli di stampa errate in xlsPrintLayout()\n";
    }
    return std::string();
}

int xlsExcel::xlsPrintLayout(int32_t titleRow1, int32_t titleRow2, bool oneWide) {
    const std::string refusal = xlsPrintLayoutRefusal(titleRow1, titleRow2);
    if (!refusal.empty()) return __Rifiuta(refusal);
    NextTitleRows[0] = titleRow1;
    NextTitleRows[1] = titleRow2;
    NextOneWide = oneWide;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Rows, cells and columns

int xlsExcel::xlsColumn(int32_t index, int32_t width, std::string styleId) {
    const bool failedBefore = WriteFailed;
    if (index < 1 || index > kLastColumn) {
        return __Rifiuta("Numero di colonna errato in xlsColumn()\n");
    }
    if (State != StateSheetStarted) {
        return __Rifiuta("Non si puo' aggiungere una definizione Colonna a questo punto\n");
    }
    if (!styleId.empty() && StyleIDs.count(__NomeStile(styleId)) == 0) {
        return __Rifiuta("ID stile '" + styleId + "' errato o mancante.\n");
    }
    ElementText = "   <Column ss:Index=\"" + itos(index) + "\" ";
    if (!styleId.empty()) ElementText += "ss:StyleID=\"" + __Valore(styleId) + "\" ";
    ElementText += " ss:AutoFitWidth=\"0\" ss:Width=\"" + itos(width) + "\"/>\n";
    __Scrive(ElementText);
    return WriteFailed && !failedBefore ? 0 : -1;
}

int xlsExcel::xlsColumnCount(int32_t columns) {
    if (columns < 1 || columns > kMostColumns) {
        return __Rifiuta("Numero di colonne errato in xlsColumnCount(): al massimo " +
                         itos(kMostColumns) + "\n");
    }
    ColumnCount = std::max(columns, kLastColumn);
    return -1;
}

int xlsExcel::xlsNewLine(int32_t skip, int32_t height, std::string styleId) {
    const bool failedBefore = WriteFailed;
    if (State == StateStyles) {
        return __Rifiuta("Non si puo' saltare una linea a questo punto.\n");
    }
    CurrentColumn = 1;
    // Any skip moves the row counter, wrapping rather than overflowing on absurd values.
    CurrentRow = static_cast<int32_t>(static_cast<uint32_t>(CurrentRow) +
                                      static_cast<uint32_t>(skip) + 1u);
    if (!styleId.empty() && StyleIDs.count(__NomeStile(styleId)) == 0) {
        return __Rifiuta("ID stile '" + styleId + "' errato o mancante in xlsNewLine().\n",
                         false);
    }
    if (RowOpen) __Scrive(kRowEnd, Length(kRowEnd));
    RowOpen = 0;

    PendingRowAttributes.clear();
    if (skip >= 1 && skip <= kLongestSkip) {
        PendingRowAttributes += " ss:Index=\"";
        PendingRowAttributes += itos(CurrentRow);
        PendingRowAttributes += "\" ";
    }
    if (height >= 1 && height <= kTallestRow) {
        PendingRowAttributes += " ss:AutoFitHeight=\"0\" ss:Height=\"";
        PendingRowAttributes += itos(height);
        PendingRowAttributes += "\" ";
    }
    if (!styleId.empty()) {
        PendingRowAttributes += " ss:StyleID=\"";
        PendingRowAttributes += __Valore(styleId);
        PendingRowAttributes += "\" ";
    }
    return WriteFailed && !failedBefore ? 0 : -1;
}

int xlsExcel::xlsWriteCell(const std::string& value, char type, const std::string& styleId,
                           const std::string& formula, int32_t skip, int32_t mergeAcross,
                           int32_t mergeDown) {
    if (State == StateStyles) {
        return __Rifiuta("Non si puo' scrivere una cella a questo punto\n");
    }
    if (!styleId.empty() && StyleIDs.count(__NomeStile(styleId)) == 0) {
        return __Rifiuta("ID stile '" + styleId + "' errato o mancante in xlsWriteCell().\n");
    }
    return __Cella(value.data(), value.size(), type, styleId, formula, skip, mergeAcross,
                   mergeDown);
}

int xlsExcel::xlsWriteText(const char* value, std::size_t length, char type) {
    if (State == StateStyles) {
        return __Rifiuta("Non si puo' scrivere una cella a questo punto\n");
    }
    return __Cella(value, length, type, kNoText, kNoText, 0, 0, 0);
}

int xlsExcel::__Cella(const char* value, std::size_t length, char type,
                      const std::string& styleId, const std::string& formula, int32_t skip,
                      int32_t mergeAcross, int32_t mergeDown) {
    if (skip < 0 || skip > kLongestSkip) skip = 0;
    CurrentColumn += skip;

    // While an error is pending only the counters move: no row is opened, nothing is written.
    // A write that fails on the way makes its error pending: this call is then the one that
    // tells it.
    bool failedNow = false;
    if (LastError.empty()) {
        // The element goes straight into OutBuffer.
        if (!RowOpen) {
            __Accoda(kRowStart, Length(kRowStart));
            __Accoda(PendingRowAttributes.data(), PendingRowAttributes.size());
            __Accoda(kRowStartEnd, Length(kRowStartEnd));
        }
        const char upperType = UpperCase(type);
        const CellStart& start = upperType == 'N'   ? kNumberCell
                                 : upperType == 'D' ? kDateTimeCell
                                                    : kStringCell;
        char* out;
        if (skip == 0 && mergeAcross <= 0 && mergeDown <= 0 && formula.empty() &&
            styleId.empty()) {
            // The common cell: no attributes.
            out = __Riserva(sizeof start.text + kTextLimit + Length(kCellEnd));
            std::memcpy(out, start.text, sizeof start.text);
            out += start.length;
        } else {
            __Accoda(kCellStart, Length(kCellStart));
            // name="text" and a blank
            const auto attribute = [this](const auto& name, const std::string& text) {
                __Accoda(name, Length(name));
                __Accoda("=\"", 2);
                __Accoda(text.data(), text.size());
                __Accoda("\" ", 2);
            };
            if (mergeAcross > 0) attribute("ss:MergeAcross", itos(mergeAcross));
            if (mergeDown > 0) attribute("ss:MergeDown", itos(mergeDown));
            if (skip > 0) attribute("ss:Index", itos(CurrentColumn));
            // Formula and style ID are the caller's attribute values: escaped where open.
            if (!formula.empty()) attribute("ss:Formula", __Valore(formula));
            if (!styleId.empty()) attribute("ss:StyleID", __Valore(styleId));
            const std::size_t dataStart = Length(kCellStart);
            out = __Riserva(start.length - dataStart + kTextLimit + Length(kCellEnd));
            std::memcpy(out, start.text + dataStart, start.length - dataStart);
            out += start.length - dataStart;
        }
        if (WriteFailed) {
            failedNow = true;
        } else {
            // The whole value is escaped, then cut between characters and entities.
            out += __Converte(out, value, length, TextEscaping, kTextTakeWhile, kTextLimit);
            std::memcpy(out, kCellEnd, Length(kCellEnd));
            out += Length(kCellEnd);
            OutUsed = static_cast<std::size_t>(out - OutBuffer.get());
        }
        RowOpen = -1;
    }

    ++CurrentColumn;
    PendingRowAttributes.clear();
    State = StateCellsWritten;
    return failedNow ? 0 : -1;
}

std::string xlsExcel::xlsGetPosition() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // Column letters as Excel counts them: A to Z, AA to ZZ, then AAA and on.
    char letters[8];
    std::size_t count = 0;
    for (int64_t column = CurrentColumn; column > 0 && count < sizeof letters;
         column = (column - 1) / 26) {
        letters[count++] = kLetters[(column - 1) % 26];
    }
    std::string position(letters, count);
    std::reverse(position.begin(), position.end());
    position += itos(CurrentRow);
    return position;
}

std::string xlsExcel::xlsGetRectangle(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
    std::string reference;
    const auto part = [&reference](char axis, int64_t offset) {
        reference += axis;
        if (offset != 0) reference += "[" + std::to_string(offset) + "]";
    };
    part('R', int64_t{row1} - CurrentRow);
    part('C', int64_t{col1} - CurrentColumn);
    reference += ':';
    part('R', int64_t{row2} - CurrentRow);
    part('C', int64_t{col2} - CurrentColumn);
    return reference;
}

// ---------------------------------------------------------------------------------------------
// Styles

std::string xlsStyleRefusal(const xlsStyleStruct& style, const std::string& id, bool stylesOpen,
                            const std::function<bool(const std::string&)>& known,
                            std::string& styleId) {
    if (id.empty() && FieldLength(style.ID) == 0) {
        return "Manca l'ID dello stile in xlsAddStyle()\n";
    }
    styleId = id.empty() ? FieldText(style.ID) : id;
    if (styleId.size() > sizeof style.ID - 1) {
        return "ID stile '" + styleId + "' troppo lungo in xlsAddStyle()\n";
    }
    if (!stylesOpen) {
        return "Non si puo' aggiungere uno stile con 'xlsAddStyle()' a questo punto.\n";
    }
    if (known(styleId)) return "ID stile '" + styleId + "' duplicato\n";
    return std::string();
}

int xlsExcel::xlsAddStyle(xlsStyleStruct style, std::string id) {
    const bool failedBefore = WriteFailed;
    std::string styleId;
    const std::string refusal = xlsStyleRefusal(
        style, id, State == StateStyles,
        [this](const std::string& name) { return StyleIDs.count(__NomeStile(name)) != 0; },
        styleId);
    if (!refusal.empty()) return __Rifiuta(refusal);
    StyleIDs.insert(__NomeStile(styleId));

    // Words, colours and formats are copied as they stand, escaped where the caller left them
    // open: a format such as #,##0 "EUR" or a font such as Arial & Co.
    const auto value = [](const auto& field) { return __Valore(field, FieldLength(field)); };
    const std::string horizontal =
        FieldLength(style.Horizontal) != 0 ? value(style.Horizontal) : "Left";
    const std::string vertical =
        FieldLength(style.Vertical) != 0 ? value(style.Vertical) : "Bottom";

    ElementText = "  <Style ss:ID=\"" + __Valore(styleId) + "\">\n   <Alignment ss:Horizontal=\"" +
                  horizontal + "\" ss:Vertical=\"" + vertical + "\"";
    if (style.Indent != 0) ElementText += " ss:Indent=\"" + itos(style.Indent) + "\"";
    if (style.WrapText == '1') ElementText += " ss:WrapText=\"1\"";
    if (style.VerticalText == '1') ElementText += " ss:VerticalText=\"1\"";
    if (style.Rotate != 0) ElementText += " ss:Rotate=\"" + itos(style.Rotate) + "\"";
    ElementText += "/>\n";

    const unsigned char weights[] = {style.TopWeight, style.BottomWeight, style.LeftWeight,
                                     style.RightWeight};
    if (std::any_of(std::begin(weights), std::end(weights),
                    [](unsigned char weight) { return weight != 0; })) {
        const char* const positions[] = {"Top", "Bottom", "Left", "Right"};
        const std::string lineStyle =
            FieldLength(style.LineStyle) != 0 ? value(style.LineStyle) : "Continuous";
        const std::string colour = FieldLength(style.BorderColor) != 0
                                       ? " ss:Color=\"" + value(style.BorderColor) + "\""
                                       : std::string();
        ElementText += "   <Borders>\n";
        for (std::size_t side = 0; side < 4; ++side) {
            if (weights[side] == 0) continue;
            ElementText += std::string("    <Border ss:Position=\"") + positions[side] +
                           "\" ss:LineStyle=\"" + lineStyle + "\" ss:Weight=\"" +
                           itos(weights[side]) + "\"" + colour + "/>\n";
        }
        ElementText += "   </Borders>\n";
    }

    ElementText += "   <Font ";
    if (FieldLength(style.FontName) != 0) {
        ElementText += "ss:FontName=\"" + value(style.FontName) + "\" ";
    }
    if (style.Bold == '1') ElementText += "ss:Bold=\"1\" ";
    if (style.Italic == '1') ElementText += "ss:Italic=\"1\" ";
    if (style.FontSize != 0) ElementText += "ss:Size=\"" + itos(style.FontSize) + "\" ";
    if (FieldLength(style.FontColor) != 0) {
        ElementText += "ss:Color=\"" + value(style.FontColor) + "\" ";
    }
    ElementText += "/>\n";

    const std::string interiorColour = value(style.InteriorColor);
    std::string pattern = value(style.Pattern);
    if (!interiorColour.empty() && pattern.empty()) pattern = "Solid";
    if (!interiorColour.empty() || !pattern.empty()) {
        ElementText += "   <Interior";
        if (!interiorColour.empty()) ElementText += " ss:Color=\"" + interiorColour + "\" ";
        if (!pattern.empty()) ElementText += " ss:Pattern=\"" + pattern + "\" ";
        if (FieldLength(style.PatternColor) != 0) {
            ElementText += " ss:PatternColor=\"" + value(style.PatternColor) + "\" ";
        }
        ElementText += "/>\n";
    }

    if (FieldLength(style.NumberFormat) != 0) {
        ElementText += "   <NumberFormat ss:Format=\"" + value(style.NumberFormat) + "\" />\n";
    } else {
        ElementText += "   <NumberFormat/>\n";
    }
    ElementText += style.Protected == '1' ? "   <Protection ss:Protected=\"1\"/>\n"
                                          : "   <Protection ss:Protected=\"0\"/>\n";
    ElementText += "  </Style>\n";
    __Scrive(ElementText);
    return WriteFailed && !failedBefore ? 0 : -1;
}

// ---------------------------------------------------------------------------------------------
// Errors, output and name lists

int xlsExcel::__Rifiuta(const std::string& message, bool lineEnd) {
    LastError = message;
    std::cerr << message;
    if (lineEnd) std::cerr << '\n';
    std::cerr.flush();
    return 0;
}

void xlsExcel::__Scrive(const char* text, std::size_t length) {
    if (!LastError.empty()) return;
    __Accoda(text, length);
}

void xlsExcel::__Accoda(const char* text, std::size_t length) {
    if (WriteFailed) return;
    if (OutCapacity - OutUsed < length) {
        __FaSpazio();
        if (length > OutCapacity) {  // longer than the buffer: straight to the file
            __ScriveFile(text, length);
            OutSent += length;
            return;
        }
    }
    std::memcpy(OutBuffer.get() + OutUsed, text, length);
    OutUsed += length;
}

char* xlsExcel::__Riserva(std::size_t length) {
    if (OutCapacity - OutUsed < length) __FaSpazio();
    return OutBuffer.get() + OutUsed;
}

void xlsExcel::__FaSpazio() {
    __Svuota();
    if (OutCapacity < kLargeOutBuffer && OutSent >= kLargeOutBuffer) {
        OutBuffer.reset(new char[kLargeOutBuffer]);
        OutCapacity = kLargeOutBuffer;
    }
}

void xlsExcel::__Svuota() {
    if (OutUsed == 0) return;
    __ScriveFile(OutBuffer.get(), OutUsed);
    OutSent += OutUsed;
    OutUsed = 0;
}

void xlsExcel::__ScriveFile(const char* text, std::size_t length) {
    // Nothing goes to a file that refused a write, nor to one that is closed.
    if (WriteFailed || OutFile < 0) return;
    while (length > 0) {
        const ssize_t written = ::write(OutFile, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            WriteFailed = true;
            __Rifiuta("Errore in scrittura del file '" + FileName + "': " +
                      std::strerror(written < 0 ? errno : ENOSPC));
            return;
        }
        OutInFile += static_cast<std::uint64_t>(written);
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}
