// xlsExcel: a streaming writer of Excel 2003 XML Spreadsheet (SpreadsheetML) workbooks.
//
// The document is written as it is produced, through a buffer of the writer's own into the
// output file: prologue and built-in styles at construction, added styles, then worksheets with
// their columns, rows and cells, and the closing parts when the next worksheet starts or the
// workbook is closed. It can also start from a copy of an existing workbook (merge mode),
// leaving out named worksheets.
//
// Results: -1 for success, 0 for a refusal. A refusal keeps its message as the pending error
// (xlsGetLastError), writes it to the standard error stream, and from then on nothing more is
// written into the document: xlsClose then writes no workbook, returns 0 and leaves the error
// pending. A write that the file refuses (a full disk) is
// told the same way, by the call during which it happened and by xlsClose.
//
// The document goes into a new temporary file beside the output; a successful xlsClose renames
// it to the output's name. A failure, a refusal that left the document unfinished, or a writer
// destroyed without xlsClose removes it, so the output appears whole or not at all, and a file
// already under its name stays as it was until then. A name that stands for anything but a
// regular file (a link, a folder, a device) is refused and left alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Page setup of one worksheet. Text fields are NUL-terminated; each width includes the terminator.
struct xlsSheetStruct {
    char Name[32];         // worksheet name, at most 31 characters
    char Header[128];      // page header in Excel's header/footer code, XML-escaped by the caller
    char Footer[128];      // page footer, same form
    char HeaderMargin[8];  // margins: decimal text in inches, copied as they stand
    char FooterMargin[8];
    char TopMargin[8];
    char BottomMargin[8];
    char LeftMargin[8];
    char RightMargin[8];
    char Gridlines;        // '1' prints the gridlines
    char Orientation;      // 'L' landscape, 'P' portrait, anything else: none written
};

// A named cell style. Words, colours and formats are written as they stand; flags are '0'/'1'.
struct xlsStyleStruct {
    char ID[16];
    char Horizontal[16];
    char Vertical[16];
    unsigned char Indent;
    char LineStyle[16];
    char BorderColor[8];
    unsigned char TopWeight;
    unsigned char BottomWeight;
    unsigned char LeftWeight;
    unsigned char RightWeight;
    char FontName[32];
    char Bold;
    char Italic;
    unsigned char FontSize;
    char FontColor[8];
    char InteriorColor[8];
    char Pattern[32];
    char PatternColor[8];
    char NumberFormat[32];
    char WrapText;
    char VerticalText;
    int32_t Rotate;
    char Protected;
};

// The writer's defaults: DefaultSheet and DefaultStyle as construction leaves them.
void FillDefaultSheet(xlsSheetStruct& sheet);
void FillDefaultStyle(xlsStyleStruct& style);

// The checks of xlsAddStyle that every writer of these records makes before adding the style
// its own way, with their refusal texts: the ID added (id, or the record's own when id is
// empty, left in styleId) is there and fits the record's field, styles still come first
// (stylesOpen) and the ID is new (known: whether the writer already has a style of that ID,
// asked only once the others pass). Empty when the style may be added; else the refusal.
std::string xlsStyleRefusal(const xlsStyleStruct& style, const std::string& id, bool stylesOpen,
                            const std::function<bool(const std::string&)>& known,
                            std::string& styleId);

// The checks of xlsFreezeRows and xlsAutoFilter that every writer makes, with their refusal
// texts: the rows or the rectangle (from 1, within the 256 columns) can be, and a worksheet
// has been started (sheetStarted). Empty when the call may be made; else the refusal.
std::string xlsFreezeRowsRefusal(int32_t rows, bool sheetStarted);
std::string xlsAutoFilterRefusal(int32_t row1, int32_t col1, int32_t row2, int32_t col2,
                                 bool sheetStarted);
// The check of xlsPrintLayout: the title rows are none (0 and 0) or rows from 1, in order.
std::string xlsPrintLayoutRefusal(int32_t titleRow1, int32_t titleRow2);

// Text functions of the writer.
std::string AsciiToUtf8(std::string text);
// Length of the well-formed UTF-8 sequence of two to four bytes that starts text, or 0.
// Overlong forms, surrogates, code points above U+10FFFF, and U+FFFE and U+FFFF do not count
// (an XML reader rejects them): AsciiToUtf8 converts their bytes as ISO 8859-1.
std::size_t Utf8SequenceLength(const unsigned char* text, std::size_t length);
std::string Replace(std::string source, std::string pattern, std::string replacement);
// An attribute value that the caller gave escaped (a page header or footer, a style word), as a
// reader of the document sees it: made UTF-8 as the writer makes it, its references decoded.
std::string AttributeText(const std::string& value);
std::string itos(int32_t value);
// What two worksheet names share when a reader takes them for one worksheet: the name made
// UTF-8 as the writer makes it, cut to its first 31 characters, the letters of ISO 8859-1
// (A-Z and À-Þ but ×) in lower case. A workbook cannot hold two worksheets of one key.
std::string SheetNameKey(const std::string& name);

class xlsExcel {
public:
    // fileName: output path ("ExcelExport" when empty); author: last author recorded
    // ("ExcelExport" when empty); mergeSource: empty for a new workbook, else the workbook
    // the new one is built on.
    xlsExcel(std::string fileName, std::string author, std::string mergeSource);
    ~xlsExcel();

    xlsExcel(const xlsExcel&) = delete;
    xlsExcel& operator=(const xlsExcel&) = delete;

    xlsSheetStruct DefaultSheet;
    xlsStyleStruct DefaultStyle;

    int xlsAddStyle(xlsStyleStruct style, std::string id);
    int xlsAddSheet(std::string name, xlsSheetStruct sheet);
    int xlsAddSheet(std::string name);
    void xlsSheetDelete(std::string name);
    // Merge mode only, between construction and the first xlsAddSheet: each new worksheet that
    // bears the name of a source worksheet named with xlsSheetDelete takes that worksheet's
    // place, provided the source's worksheets after it have not been passed yet; a new
    // worksheet that takes no such place goes after the new one before it, the first of them
    // after all the source's worksheets. Without this call every new worksheet follows all
    // the source's worksheets.
    void xlsKeepSheetPlaces();
    int xlsColumn(int32_t index, int32_t width, std::string styleId);
    // The columns that the worksheets started after it declare (ss:ExpandedColumnCount): the
    // 256 of the Excel 2003 grid, or more, up to the 16,384 of later grids. A reader refuses a
    // worksheet with cells past its declaration: a caller that writes more columns says so
    // before the worksheet starts.
    int xlsColumnCount(int32_t columns);
    int xlsNewLine(int32_t skip, int32_t height, std::string styleId);
    int xlsWriteCell(const std::string& value, char type, const std::string& styleId,
                     const std::string& formula, int32_t skip, int32_t mergeAcross,
                     int32_t mergeDown);
    // The common cell, as xlsWriteCell(std::string(value, length), type, "", "", 0, 0, 0)
    // writes it: no style, formula, skip or merge; the value need not end with a NUL.
    int xlsWriteText(const char* value, std::size_t length, char type);
    std::string xlsGetPosition();
    std::string xlsGetRectangle(int32_t row1, int32_t col1, int32_t row2, int32_t col2);
    int xlsClose();

    // The view of the open worksheet, written with its options when it ends. xlsFreezeRows
    // keeps its first rows in view while the rest scrolls (panes frozen below that row; 0
    // freezes none). xlsAutoFilter gives the rectangle from (row1, col1) to (row2, col2) a
    // filter whose buttons stand in its first row. A new worksheet starts with neither.
    int xlsFreezeRows(int32_t rows);
    int xlsAutoFilter(int32_t row1, int32_t col1, int32_t row2, int32_t col2);

    // The printed pages of the worksheets started after it: rows titleRow1 to titleRow2 (from
    // 1; 0 and 0 for none) printed at the top of every page (the worksheet's named range
    // Print_Titles), and with oneWide the worksheet fitted to one page in width and as many
    // in height as it takes. A worksheet started before any such call has neither.
    int xlsPrintLayout(int32_t titleRow1, int32_t titleRow2, bool oneWide);

    // The pending error text; empty while none is pending.
    const std::string& xlsGetLastError() const { return LastError; }

    // Bytes of the document produced so far, and how many of them have reached the file: a
    // caller that notes the first after each of its rows learns, after a failed write, which
    // rows the file holds.
    std::uint64_t xlsGetDocumentBytes() const { return OutSent + OutUsed; }
    std::uint64_t xlsGetFileBytes() const { return OutInFile; }

    void xlsInitMerge(std::string source, std::string output);

private:
    enum { StateStyles = 0, StateSheetStarted = 1, StateCellsWritten = 2 };

    int32_t SheetCount = 0;
    std::string FileName;
    // Names as a reader of the file sees them: UTF-8, references decoded, worksheet names cut
    // as they are written.
    std::set<std::string> SheetNames;
    std::set<std::string> StyleIDs;
    std::set<std::string> SheetsToDelete;
    std::string LastError;
    xlsSheetStruct CurrentSheet;
    int32_t CurrentRow = 1;
    int32_t CurrentColumn = 1;
    int32_t ColumnCount = 256;  // declared by the worksheets started from now on
    int32_t State = StateStyles;
    int32_t RowOpen = 0;
    int32_t MergeMode = 0;
    std::string PendingRowAttributes;
    // The open worksheet's view: the rows frozen at its top, and its filter's range (R1C1).
    int32_t FrozenRows = 0;
    std::string FilterRange;
    // The printed pages: as xlsPrintLayout last said (Next...), and as the open worksheet has
    // them.
    int32_t NextTitleRows[2] = {0, 0};
    bool NextOneWide = false;
    bool OneWide = false;
    // The document's text waits here before it goes to the file: cells are written straight
    // into it. OutSent counts the bytes handed on so far, OutInFile those the file took.
    std::unique_ptr<char[]> OutBuffer;
    std::size_t OutCapacity = 0;
    std::size_t OutUsed = 0;
    std::uint64_t OutSent = 0;
    std::uint64_t OutInFile = 0;
    int OutFile = -1;          // the temporary file, open for writing; -1 when none
    std::string TempName;      // its name while it exists
    bool WriteFailed = false;  // the file refused a write: nothing more goes to it
    std::ifstream InFile;
    int SourceFile = -1;  // the merge source, open (InFile reads the same file) until the end
    std::string ElementText;

    // The merge source as its first reading found it: where the parts to copy begin and end.
    struct SourceSheet {
        std::string name;        // as a reader sees it
        std::uint64_t start = 0;  // from its start tag (with the line's indentation) ...
        std::uint64_t end = 0;    // ... to its end tag (with the rest of a line of its own)
    };
    struct MergeSource {
        std::string path;
        bool accepted = false;
        std::uint64_t rootInsert = 0;  // where the namespace declarations it lacks go
        std::string rootDeclarations;
        std::uint64_t prologueEnd = 0;  // the copy up to the end of its styles
        std::string stylesOpen;         // what reopens or opens the styles after it
        std::string stylesEnd;          // the end tag of the styles, as the source names it
        std::uint64_t restStart = 0;    // what follows the styles, up to the workbook's end tag
        std::uint64_t restEnd = 0;
        std::string workbookEnd;        // the workbook's end tag, as the source names it
        // The worksheets, in order; those before the styles (early) are left out of the
        // prologue's copy and copied, unless deleted, before those after the styles.
        std::vector<SourceSheet> sheets;
        std::size_t earlySheets = 0;  // how many of them stand before the styles
        // The source as it was when its first reading began: a source changed since then
        // (rewritten, or another file put under its name) would be copied by offsets that
        // no longer hold, and is refused.
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0, changed = 0;  // nanoseconds
    };
    MergeSource Source;
    // xlsKeepSheetPlaces: what follows the styles is copied up to each new worksheet's place.
    bool KeepPlaces = false;
    std::size_t NextPlace = 0;   // the first source worksheet not yet copied or passed
    std::uint64_t PlaceAt = 0;   // where the copy of what follows the styles has got to
    bool RestCopied = false;     // the source has been copied to its workbook's end
    int32_t NewSheets = 0;       // new worksheets started

    // Copies what follows the styles up to the place of the new worksheet name: the source
    // worksheet of that name named with xlsSheetDelete, or where the copy stands, or (for the
    // first new worksheet without a place) the end of the source's worksheets.
    void __CopiaFinoAlPosto(const std::string& name);
    // Copies what follows the styles, less the deleted worksheets, to the workbook's end.
    void __CopiaResto();

    void __ChiudiSheet();
    void __CopiaSheet();
    // A cell whose style ID the caller has checked: its element, its value escaped and cut.
    int __Cella(const char* value, std::size_t length, char type, const std::string& styleId,
                const std::string& formula, int32_t skip, int32_t mergeAcross,
                int32_t mergeDown);

    // Makes message the pending error, writes it to the standard error stream (followed by a
    // line end unless lineEnd is false) and returns 0.
    int __Rifiuta(const std::string& message, bool lineEnd = true);
    // Creates the temporary file beside FileName; false, with message (naming the output)
    // pending, when the output's name cannot take a new file.
    bool __ApreFile(const std::string& message);
    // Renames the temporary file to FileName; false, with the failure pending, when it cannot.
    bool __Pubblica();
    // Closes and removes the temporary file.
    void __Scarta();
    // Writes text into the document, unless an error is pending.
    void __Scrive(const std::string& text) { __Scrive(text.data(), text.size()); }
    void __Scrive(const char* text, std::size_t length);
    // Appends text to OutBuffer: no test of the pending error.
    void __Accoda(const char* text, std::size_t length);
    // Room for length bytes (at most the small buffer's size) at the end of OutBuffer; the
    // caller writes there and adds what it wrote to OutUsed.
    char* __Riserva(std::size_t length);
    // Empties OutBuffer into the file, and moves to the large buffer once the document has
    // outgrown it.
    void __FaSpazio();
    // Hands OutBuffer's text to the file.
    void __Svuota();
    // Writes text to the file; the first refusal makes the write error pending.
    void __ScriveFile(const char* text, std::size_t length);
    // Reads the merge source through once: is it a workbook, and where are its parts.
    bool __EsaminaSorgente();
    // Copies the source's bytes from start to end into the document, less the worksheets
    // that stand before the styles.
    bool __CopiaSorgente(std::uint64_t start, std::uint64_t end);
    bool __CopiaTratto(std::uint64_t start, std::uint64_t end);
    // Opens the merge source (a regular file, without ever waiting on it) and notes its state.
    bool __ApreSorgente();
    // Whether the source has changed since __ApreSorgente; refuses the merge when it has.
    bool __SorgenteCambiata();
    void __ChiudeSorgente();

    // What __Converte does with the markup characters of a text.
    enum Escaping {
        NoEscaping,         // copied as they are
        TextEscaping,       // & < > become entities: element content
        AttributeEscaping,  // & < > " become entities: attribute values
        KeepingReferences,  // an attribute value escaped by the caller: a reference a reader
                            // takes (&amp;, &#233;) stays one unit, any other & and < " are
                            // escaped
    };
    // Appends text to out as UTF-8: a well-formed UTF-8 sequence is copied, any other byte from
    // 0x80 up is taken as ISO 8859-1, a control byte becomes a blank. Units (characters and
    // entities) are taken in order while at most takeWhile bytes have been appended and the
    // unit fits within limit bytes; the rest of the text is dropped, so a cut never falls
    // inside a character or an entity.
    static void __Converte(std::string& out, const char* text, std::size_t length,
                           Escaping escaping, std::size_t takeWhile, std::size_t limit);
    // The same into out, which has room for limit bytes; returns the bytes written.
    static std::size_t __Converte(char* out, const char* text, std::size_t length,
                                  Escaping escaping, std::size_t takeWhile, std::size_t limit);
    // Length of the longest start of text that holds at most limit bytes and ends on a
    // character boundary (a well-formed UTF-8 sequence, or any other single byte).
    static std::size_t __Taglia(const char* text, std::size_t length, std::size_t limit);
    // A value the caller gives escaped for an attribute (KeepingReferences), whole.
    static std::string __Valore(const char* text, std::size_t length);
    static std::string __Valore(const std::string& text) {
        return __Valore(text.data(), text.size());
    }
    // An attribute value as a reader of the file sees it: references decoded.
    static std::string __Decodifica(const std::string& value);
    // The name of a worksheet, and the ID of a style, as a reader of the file sees them.
    static std::string __NomeFoglio(const std::string& name);
    static std::string __NomeStile(const std::string& id);

    friend std::string AsciiToUtf8(std::string text);
    friend std::string AttributeText(const std::string& value);
};
