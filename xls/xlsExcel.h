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
// written into the document until xlsClose.
#pragma once

#include <cstdint>
#include <cstddef>
#include <fstream>
#include <memory>
#include <string>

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

// Text functions of the writer.
std::string AsciiToUtf8(std::string text);
// Length of the well-formed UTF-8 sequence of two to four bytes that starts text, or 0.
// Overlong forms, surrogates, code points above U+10FFFF, and U+FFFE and U+FFFF do not count
// (an XML reader rejects them): AsciiToUtf8 converts their bytes as ISO 8859-1.
std::size_t Utf8SequenceLength(const unsigned char* text, std::size_t length);
std::string Replace(std::string source, std::string pattern, std::string replacement);
std::string itos(int32_t value);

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
    int xlsColumn(int32_t index, int32_t width, std::string styleId);
    int xlsNewLine(int32_t skip, int32_t height, std::string styleId);
    int xlsWriteCell(const std::string& value, char type, const std::string& styleId,
                     const std::string& formula, int32_t skip, int32_t mergeAcross,
                     int32_t mergeDown);
    std::string xlsGetPosition();
    std::string xlsGetRectangle(int32_t row1, int32_t col1, int32_t row2, int32_t col2);
    int xlsClose();

    // The pending error text; empty while none is pending.
    const std::string& xlsGetLastError() const { return LastError; }

    void xlsInitMerge(std::string source, std::string output);

private:
    enum { StateStyles = 0, StateSheetStarted = 1, StateCellsWritten = 2 };

    int32_t SheetCount = 0;
    std::string FileName;
    std::string SheetNames;      // name lists: comma-separated entries
    std::string StyleIDs;
    std::string SheetsToDelete;
    std::string LastError;
    xlsSheetStruct CurrentSheet;
    int32_t CurrentRow = 1;
    int32_t CurrentColumn = 1;
    int32_t State = StateStyles;
    int32_t RowOpen = 0;
    int32_t MergeMode = 0;
    std::string PendingRowAttributes;
    // The document's text waits here before it goes to OutFile: cells are written straight into
    // it. Whatever reaches OutFile in other ways (the copy of a merge source) goes after
    // __Svuota. OutSent counts the bytes handed to OutFile so far.
    std::unique_ptr<char[]> OutBuffer;
    std::size_t OutCapacity = 0;
    std::size_t OutUsed = 0;
    std::size_t OutSent = 0;
    std::ofstream OutFile;
    std::ifstream InFile;
    std::string ElementText;

    void __ChiudiSheet();
    void __CopiaSheet();

    // Makes message the pending error, writes it to the standard error stream (followed by a
    // line end unless lineEnd is false) and returns 0.
    int __Rifiuta(const std::string& message, bool lineEnd = true);
    // Writes text into the document, unless an error is pending.
    void __Scrive(const std::string& text) { __Scrive(text.data(), text.size()); }
    void __Scrive(const char* text, std::size_t length);
    // Appends text to OutBuffer: no test of the pending error or of the stream.
    void __Accoda(const char* text, std::size_t length);
    // Room for length bytes (at most the small buffer's size) at the end of OutBuffer; the
    // caller writes there and adds what it wrote to OutUsed.
    char* __Riserva(std::size_t length);
    // Empties OutBuffer into OutFile, and moves to the large buffer once the document has
    // outgrown it.
    void __FaSpazio();
    // Hands OutBuffer's text to OutFile. A short write marks the stream failed.
    void __Svuota();
    // Name lists: a name is in the list when it equals one whole entry; an empty name never is.
    static bool __Contiene(const std::string& list, const std::string& name);
    static void __Aggiunge(std::string& list, const std::string& name);

    // What __Converte does with the markup characters of a text.
    enum Escaping {
        NoEscaping,         // copied as they are
        TextEscaping,       // & < > become entities: element content
        AttributeEscaping,  // & < > " become entities: attribute values
        KeepingEntities,    // escaped by the caller: an entity such as &amp; is one unit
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

    friend std::string AsciiToUtf8(std::string text);
};
