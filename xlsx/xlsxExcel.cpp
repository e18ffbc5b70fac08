/*
 * Writes a new .xlsx workbook from a sequence of calls: styles first, then each worksheet with its
 * columns, rows and cells, then the close. Cells gather as XML text in a buffer that is moved,
 * when full, to a file of deflated rows; a worksheet's part is put together only when the
 * worksheet ends, because its head holds the extent of its cells. The workbook, styles and
 * relationships are written last, from the lists kept on the way. The package grows under a
 * temporary name and takes the output's name only if the close succeeds. An error stays pending in
 * LastError, and later calls then write nothing.
 */
#include "xlsxExcel.h"

#include "ParteXml.h"
#include "RegoleXlsx.h"
#include "ScrittorePacchetto.h"
#include "VociAPezzi.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

namespace {

const char* const kDefaultName = "ExcelExport.xlsx";
const char* const kDefaultAuthor = "ExcelExport";

// The most characters a cell holds. A character beyond U+FFFF counts as two, as the reader
// counts it; the library counts the text it is given, escapes included, and refuses a longer
// one: a value is cut so that both counts stay within the limit.
constexpr std::size_t kCellLongest = 32767;

// Skips and heights that xlsExcel writes; others only move the counters, or are ignored.
constexpr int32_t kLongestSkip = 200;
constexpr int32_t kTallestRow = 199;
// The last column that xlsColumn accepts a definition for; cells may go further, up to
// kColumnLimit.
constexpr int32_t kLastColumn = 256;
// The rows and columns a worksheet of this format holds.
constexpr uint32_t kRowLimit = 1048576;
constexpr uint32_t kColumnLimit = 16384;
// The characters a page's header or footer holds; a longer one is left out.
constexpr std::size_t kHeaderLongest = 255;
// Number formats the workbook defines itself are numbered from here up, since lower ids belong to
// the built-in formats.
constexpr int64_t kFirstOwnNumberFormat = 164;

const char* const kNsFoglio = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kNsRelazioni =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kNsPacchetto = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const kDichiarazione = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The fields are fixed arrays that may be filled to the last byte with no terminator, so the
// length is bounded by the array's size N, deduced from the argument.
template <std::size_t N>
std::size_t FieldLength(const char (&field)[N]) {
    return ::strnlen(field, N);
}

template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, FieldLength(field));
}

// A margin's text, as xlsExcel copies it into the document: a decimal number of inches.
bool ParseMargin(const std::string& text, double& inches) {
    // This refusal comes before inches is assigned, so a text that is no plain number leaves the
    // caller's value as it was. xlsAddSheet relies on it to keep a margin's initial value.
    if (!IsPlainNumber(text)) return false;
    inches = std::strtod(text.c_str(), nullptr);
    return std::isfinite(inches) && inches >= 0.0;
}

// Characters of UTF-8 text, as a reader counts a header's.
std::size_t ContaCaratteri(const std::string& testo) {
    std::size_t n = 0;
    for (const char c : testo) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. An accented letter
        // stored as C3 A8 counts once: C3 passes the test, A8 does not.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// A worksheet's name as a formula names it: in apostrophes (an apostrophe in it doubled) unless
// it is a plain word that reads as no cell reference.
std::string NomeInFormula(const std::string& nome) {
    bool semplice = !nome.empty() && !(nome[0] >= '0' && nome[0] <= '9') && nome[0] != '.';
    for (const char c : nome) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up force the apostrophes whatever isalnum says of them, so the result
        // does not depend on the locale.
        if (!(std::isalnum(b) || c == '_' || c == '.') || b >= 0x80) semplice = false;
    }
    // Letters then digits (A1, XFD12) or R and C forms would be read as references.
    if (semplice) {
        std::size_t i = 0;
        while (i < nome.size() && std::isalpha(static_cast<unsigned char>(nome[i]))) ++i;
        // One to three letters followed by digits alone look like a cell: Q1 is put in
        // apostrophes, while Dati2, with four letters, stays bare.
        if (i > 0 && i < nome.size() && i <= 3 &&
            std::all_of(nome.begin() + static_cast<std::ptrdiff_t>(i), nome.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            semplice = false;
        }
        // Catches what the test above lets through: RC has no digits after its letters, and R1C1
        // has letters again after the first digit.
        if (nome.find_first_not_of("RCrc0123456789") == std::string::npos) semplice = false;
    }
    if (semplice) return nome;
    std::string quotato = "'";
    for (const char c : nome) {
        quotato += c;
        if (c == '\'') quotato += '\'';
    }
    return quotato + "'";
}

// The time is converted to UTC, as the final Z of the format declares.
std::string OraW3c(std::time_t quando) {
    std::tm t{};
    ::gmtime_r(&quando, &t);
    char testo[32];
    std::strftime(testo, sizeof testo, "%Y-%m-%dT%H:%M:%SZ", &t);
    return testo;
}

std::string Attributo(const std::string& testo) {
    std::string out;
    AppendAttributoXml(out, testo);
    return out;
}

std::string Testo(const std::string& testo) {
    std::string out;
    AppendTestoXml(out, testo);
    return out;
}

}  // namespace

// Turns a value into the text of a cell and returns true when it had to be cut. The loop takes one
// character at a time and leaves before appending one that would pass either limit, so neither a
// UTF-8 sequence nor an escape is ever written in part.
bool xlsxCellText(const std::string& value, std::string& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
    // Printable ASCII without '_', within the cell's characters, goes as it is: the common
    // value, copied whole rather than a byte at a time.
    if (value.size() <= kCellLongest &&
        std::all_of(bytes, bytes + value.size(),
                    [](unsigned char b) { return b >= 0x20 && b < 0x80 && b != '_'; })) {
        out.assign(value);
        return false;
    }
    out.clear();
    std::size_t characters = 0;  // as the reader counts them
    std::size_t given = 0;       // as the library counts the text it is given
    std::size_t i = 0;
    while (i < value.size()) {
        const unsigned char b = bytes[i];
        // For each character, consumed is the bytes taken from value, units what it adds to the
        // reader's count and sent what it adds to the library's. The usual character is 1 in all
        // three.
        std::size_t consumed = 1;
        std::size_t units = 1;
        std::size_t sent = 1;
        if (b < 0x20) {
            if (b == '\t' || b == '\n' || b == '\r') {
                if (characters + 1 > kCellLongest || given + 1 > kCellLongest) break;
                out += static_cast<char>(b);
            } else {
                // An XML document cannot hold it: a blank, as in xlsExcel's cells.
                if (characters + 1 > kCellLongest || given + 1 > kCellLongest) break;
                out += ' ';
            }
        } else if (b < 0x80) {
            // An underscore that begins something a reader would decode as an escape is itself
            // escaped. The text _x0041_ goes out as _x005F_x0041_ and is read back as it was
            // given, not as the letter A; the underscore then adds 1 to characters and 7 to given.
            if (b == '_' && StartsCharacterEscape(value, i)) sent = 7;
            if (characters + 1 > kCellLongest || given + sent > kCellLongest) break;
            if (sent == 7) out += "_x005F_";
            else out += static_cast<char>(b);
        } else {
            const std::size_t sequence = Utf8SequenceLength(bytes + i, value.size() - i);
            if (sequence == 4) units = 2;
            if (characters + units > kCellLongest || given + 1 > kCellLongest) break;
            if (sequence != 0) {
                out.append(value, i, sequence);
                consumed = sequence;
            } else {
                // A byte that begins no valid sequence is taken as a Latin-1 character and encoded
                // in two bytes, so the document stays valid UTF-8. E8 gives C0|3 = C3 and 80|28 =
                // A8. Only that one byte is consumed, and the next is examined afresh.
                out += static_cast<char>(0xC0 | (b >> 6));
                out += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        characters += units;
        given += sent;
        i += consumed;
    }
    // The loop ends short of the value's end only through one of the breaks, so this is true
    // exactly when something was left out.
    return i < value.size();
}

// A constructor cannot return a failure, so it leaves the reason in LastError; the calls that
// follow find it pending, and xlsClose returns 0. The temporary name must exist before the package
// is opened on it, and whatever was opened before a failure is released by __Scarta.
xlsxExcel::xlsxExcel(std::string fileName, std::string author) {
    FillDefaultSheet(DefaultSheet);
    FillDefaultStyle(DefaultStyle);
    FileName = fileName.empty() ? kDefaultName : fileName;
    Author = AttributeText(author.empty() ? kDefaultAuthor : author);

    std::string motivo;
    if (!Temporaneo.Crea(FileName, motivo)) {
        __Rifiuta("Errore in apertura del file '" + FileName + "'" + motivo);
        return;
    }
    Package = std::make_unique<ScrittorePacchetto>();
    if (!Package->Apre(Temporaneo.Nome(), FileName)) {
        __Rifiuta("Errore in apertura del file '" + FileName + "'");
        __Scarta();
        return;
    }
    Rows = std::make_unique<RigheCompresse>();
    if (!Rows->Apre(FileName, kLivelloPacchetto)) {
        __Rifiuta("Errore in apertura del file '" + FileName + "': " + Rows->Errore());
        __Scarta();
    }
}

xlsxExcel::~xlsxExcel() { __Scarta(); }

// Releases the rows, the package and the temporary file, in that order, so that the writer lets go
// of the file before its name is dropped. It runs after a failure, after a successful close and
// again in the destructor, so each step must accept having nothing left to do.
void xlsxExcel::__Scarta() {
    Rows.reset();
    SheetOpen = false;
    // A package not closed is removed by its writer.
    Package.reset();
    Temporaneo.Scarta();
}

// Records the reason, in place of any earlier one, and repeats it on the error stream. It returns
// 0, the failure value of the public calls, so that a caller can refuse and return in one
// statement.
int xlsxExcel::__Rifiuta(const std::string& message, bool lineEnd) {
    LastError = message;
    std::cerr << message;
    if (lineEnd) std::cerr << '\n';
    std::cerr.flush();
    return 0;
}

// Looks an ID up and gives the number of its cell format. An empty ID is accepted and gives -1,
// meaning no style; only an ID that was never added returns false.
bool xlsxExcel::__Stile(const std::string& id, int64_t& format) const {
    format = -1;
    if (id.empty()) return true;
    const auto found = Styles.find(AttributeText(id));
    if (found == Styles.end()) return false;
    format = found->second;
    return true;
}

int xlsxExcel::xlsAddStyle(xlsStyleStruct style, std::string id) {
    std::string styleId;
    const std::string refusal = xlsStyleRefusal(
        style, id, State == StateStyles,
        [this](const std::string& candidate) {
            // IDs are compared in the form AttributeText gives them, which is also the key of
            // Styles, so two IDs that become equal in that form count as the same. The four names
            // listed are taken from the start.
            const std::string name = AttributeText(candidate);
            return name == "Default" || name == "txt" || name == "num" || name == "date" ||
                   Styles.count(name) != 0;
        },
        styleId);
    if (!refusal.empty()) return __Rifiuta(refusal);
    const std::string name = AttributeText(styleId);
    if (!LastError.empty()) {
        // With an error pending the ID is still recorded, without a format. Later calls that name
        // it then find it, instead of refusing it and replacing the first error with a misleading
        // one.
        Styles[name] = -1;
        return -1;
    }
    Carattere carattere;
    if (FieldLength(style.FontName) != 0) {
        carattere.nome = AttributeText(FieldText(style.FontName));
    }
    if (style.FontSize != 0) carattere.dimensione = style.FontSize;
    carattere.grassetto = style.Bold == '1';
    carattere.corsivo = style.Italic == '1';
    Formato formato;
    // The workbook's default font is font 0: a style's font is one of those after it.
    auto uguale = [&carattere](const Carattere& c) {
        return c.nome == carattere.nome && c.dimensione == carattere.dimensione &&
               c.grassetto == carattere.grassetto && c.corsivo == carattere.corsivo;
    };
    const auto trovato = std::find_if(Caratteri.begin(), Caratteri.end(), uguale);
    // The number must be taken before the push_back, which may invalidate the iterator. When no
    // equal font exists, the distance is the list's size, the place the new font is about to get:
    // with two fonts stored, a third becomes 1 + 2 = 3.
    formato.font = 1 + (trovato - Caratteri.begin());
    if (trovato == Caratteri.end()) Caratteri.push_back(carattere);
    const std::string horizontal = AttributeText(FieldText(style.Horizontal));
    // Any other word, or none, leaves the alignment empty, and __Stili then writes no horizontal
    // attribute.
    if (horizontal == "Left") formato.allineamento = "left";
    if (horizontal == "Center") formato.allineamento = "center";
    if (horizontal == "Right") formato.allineamento = "right";
    formato.aCapo = style.WrapText == '1';
    if (FieldLength(style.NumberFormat) != 0) {
        const std::string numberFormat = AttributeText(FieldText(style.NumberFormat));
        const NamedFormat* named = FindNamedFormat(numberFormat);
        if (named != nullptr) {
            formato.numFmt = named->index;
        } else {
            // emplace changes nothing when the code is already there, so a repeated code keeps its
            // id. The size is read before the insertion: the first code gets 164, the second 165.
            const auto nuovo = CodiciFormato.emplace(
                numberFormat, kFirstOwnNumberFormat + static_cast<int64_t>(CodiciFormato.size()));
            formato.numFmt = nuovo.first->second;
        }
    }
    Formati.push_back(formato);
    // The size after the push is the format's position in the list that __Stili writes, where
    // position 0 is the default format: the first style added is number 1.
    Styles[name] = static_cast<int64_t>(Formati.size());  // after the default format, 0
    return -1;
}

int xlsxExcel::xlsAddSheet(std::string name, xlsSheetStruct sheet) {
    std::string given = name.empty() ? FieldText(sheet.Name) : name;
    if (given.empty()) given = "Sheet" + std::to_string(SheetCount);
    // The name as a reader sees it, cut between characters to the 31 a name holds.
    const std::string sheetName = NomeFoglioXlsx(given);

    // The counter and the state advance even with an error pending, so that the caller's next
    // calls are not refused as out of order and the first error stays the one reported.
    if (!LastError.empty()) {
        ++SheetCount;
        State = StateSheetStarted;
        return -1;
    }
    // The worksheet before this one must be finished before Sheets grows: __FineFoglio names the
    // part after Sheets.size() and stores the filter in Sheets.back(), which would both be the new
    // worksheet's.
    if (!__FineFoglio()) return 0;
    // The names compared are those already cut to length, so two long names that differ only
    // beyond the cut are duplicates.
    for (const FoglioScritto& altro : Sheets) {
        if (SheetNameKey(altro.nome) == SheetNameKey(sheetName)) {
            return __Rifiuta("Nome Sheet '" + given + "' duplicato in xlsAddSheet().\n");
        }
    }
    if (!NomeFoglioXlsxAmmesso(sheetName)) {
        return __Rifiuta("Nome Sheet '" + given +
                         "' non ammesso in un file xlsx (caratteri []:*?/\\ o apostrofo "
                         "iniziale o finale) in xlsAddSheet().\n");
    }
    FoglioScritto scritto;
    scritto.nome = sheetName;
    // The title rows are copied when the worksheet starts, so xlsPrintLayout acts on worksheets
    // added after it. Frozen rows and the filter work the other way: they are read when the
    // worksheet ends and must be given while it is open.
    scritto.titoli[0] = TitleRows[0];
    scritto.titoli[1] = TitleRows[1];
    Sheets.push_back(scritto);

    // Page setup as xlsExcel writes it; header and footer in the reader's header code.
    Sheet = AspettoFoglio();
    // Only the first worksheet is marked as the selected one.
    Sheet.scelto = Sheets.size() == 1;
    PaginaFoglio& pagina = Sheet.pagina;
    const std::string header =
        FieldLength(sheet.Header) != 0
            ? AttributeText(FieldText(sheet.Header))
            : "Foglio Excel '" + sheetName + "' generato automaticamente";
    const std::string footer =
        FieldLength(sheet.Footer) != 0 ? AttributeText(FieldText(sheet.Footer)) : "Pagina &P";
    if (ContaCaratteri(header) <= kHeaderLongest) pagina.testoIntestazione = header;
    double margin = 0;
    // Without a header margin xlsExcel writes the header alone: no footer, orientation or
    // printed gridlines.
    Sheet.conPagina = FieldLength(sheet.HeaderMargin) != 0 &&
                      ParseMargin(FieldText(sheet.HeaderMargin), margin);
    if (Sheet.conPagina) {
        pagina.intestazione = margin;
        if (FieldLength(sheet.FooterMargin) != 0 &&
            ParseMargin(FieldText(sheet.FooterMargin), margin)) {
            pagina.piede = margin;
            if (ContaCaratteri(footer) <= kHeaderLongest) pagina.testoPiede = footer;
        }
        pagina.orientamento = sheet.Orientation == 'L' || sheet.Orientation == 'P' ? sheet.Orientation : 0;
        pagina.griglia = sheet.Gridlines == '1';
        // One page wide; as many high as the rows take.
        pagina.unaPagina = OneWide;
    }
    std::string top = FieldText(sheet.TopMargin);
    // A missing or zero top margin becomes a tenth of an inch; the other margins have no such
    // replacement.
    if (top.empty() || top == "0") top = "0.1";
    ParseMargin(FieldText(sheet.LeftMargin), pagina.sinistro);
    ParseMargin(FieldText(sheet.RightMargin), pagina.destro);
    ParseMargin(top, pagina.alto);
    ParseMargin(FieldText(sheet.BottomMargin), pagina.basso);
    if (!Sheet.conPagina && OneWide) {
        Sheet.conPagina = true;  // fitting, with nothing else of the setup
        pagina.unaPagina = true;
    }

    Columns.clear();
    CurrentRow = 0;
    CurrentColumn = 0;
    RowOpen = false;
    // UINT32_MAX stands for no row waiting. It cannot be mistaken for a real one, since rows are
    // kept only below kRowLimit.
    PendingRow = UINT32_MAX;
    HasCells = false;
    Cells.Testo.clear();
    SheetOpen = true;
    ++SheetCount;
    State = StateSheetStarted;
    return -1;
}

// Column definitions are accepted from xlsAddSheet until the first xlsWriteCell, which changes the
// state; xlsNewLine does not. A second definition of the same column replaces the first, and all
// of them are written with the worksheet's head when it ends.
int xlsxExcel::xlsColumn(int32_t index, int32_t width, std::string styleId) {
    if (index < 1 || index > kLastColumn) {
        return __Rifiuta("Numero di colonna errato in xlsColumn()\n");
    }
    if (State != StateSheetStarted) {
        return __Rifiuta("Non si puo' aggiungere una definizione Colonna a questo punto\n");
    }
    int64_t format = -1;
    if (!__Stile(styleId, format)) {
        return __Rifiuta("ID stile '" + styleId + "' errato o mancante.\n");
    }
    if (!LastError.empty()) return -1;
    Columns[index] = ColonnaFoglio{index, LarghezzaColonna(width), format};
    return -1;
}

// The layout stays in force for every worksheet added afterwards, until another call changes it;
// nothing resets it between worksheets.
int xlsxExcel::xlsPrintLayout(int32_t titleRow1, int32_t titleRow2, bool oneWide) {
    const std::string refusal = xlsPrintLayoutRefusal(titleRow1, titleRow2);
    if (!refusal.empty()) return __Rifiuta(refusal);
    TitleRows[0] = titleRow1;
    TitleRows[1] = titleRow2;
    OneWide = oneWide;
    return -1;
}

// The number is only kept here: __FineFoglio puts it in the open worksheet's view and then clears
// it, so each worksheet needs its own call. The filter below is handled in the same way.
int xlsxExcel::xlsFreezeRows(int32_t rows) {
    const std::string refusal = xlsFreezeRowsRefusal(rows, State != StateStyles);
    if (!refusal.empty()) return __Rifiuta(refusal);
    FrozenRows = rows;
    return -1;
}

int xlsxExcel::xlsAutoFilter(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
    const std::string refusal =
        xlsAutoFilterRefusal(row1, col1, row2, col2, State != StateStyles);
    if (!refusal.empty()) return __Rifiuta(refusal);
    Filter[0] = row1;
    Filter[1] = col1;
    Filter[2] = row2;
    Filter[3] = col2;
    return -1;
}

// Moves the buffered cells to the file of deflated rows. An empty buffer is a success unless an
// error is pending; with one pending nothing is written and the result is false. The buffer is
// emptied even when the write fails, as the error then stops any further writing.
bool xlsxExcel::__Svuota() {
    if (Cells.Testo.empty() || !LastError.empty()) return LastError.empty();
    const bool fatto = Rows->Scrive(Cells.Testo);
    Cells.Testo.clear();
    if (!fatto) __Rifiuta("Errore in scrittura del file '" + FileName + "': " + Rows->Errore());
    return fatto;
}

void xlsxExcel::__FineRiga() {
    // The open row comes before the waiting one in the worksheet, so it has to be closed first. A
    // row still waiting here received no cells and is written empty, only for its height or style;
    // its number is kept from 0 and written from 1.
    if (RowOpen) Cells.ChiudeRiga();
    RowOpen = false;
    if (PendingRow != UINT32_MAX) {
        Cells.RigaVuota(PendingRow + 1, PendingHeight, PendingStyle);
        PendingRow = UINT32_MAX;
    }
}

// Ends the open worksheet and writes its part, and does nothing when none is open. SheetOpen is
// cleared first, so a worksheet that fails here is not tried again by a later call.
bool xlsxExcel::__FineFoglio() {
    if (!SheetOpen) return true;
    SheetOpen = false;
    __FineRiga();
    // The filter's last row and column are held to this format's limits only here. The refusal
    // sets LastError, which makes the function return false further down, before the part is
    // begun.
    if (LastError.empty() && Filter[0] > 0 &&
        (static_cast<uint32_t>(Filter[2]) > kRowLimit ||
         static_cast<uint32_t>(Filter[3]) > kColumnLimit)) {
        __Rifiuta("Area del filtro errata in xlsAutoFilter()\n");
    }
    // The view it was given, and the extent of its cells.
    Sheet.bloccate = FrozenRows;
    std::copy(Filter, Filter + 4, Sheet.filtro);
    // The filter is needed twice: in the worksheet's own part and, from Sheets, in the hidden name
    // that __Cartella writes at the close.
    std::copy(Filter, Filter + 4, Sheets.back().filtro);
    // Extent counts from 0 and references from 1. Cells from (0,0) to (9,2) give A1:C10; a single
    // cell gives one reference with no colon, and a worksheet without cells gives A1.
    Sheet.dimensione = !HasCells ? "A1"
                       : Extent[0] == Extent[2] && Extent[1] == Extent[3]
                           ? RiferimentoCella(Extent[0] + 1, Extent[1] + 1)
                           : RiferimentoArea(Extent[0] + 1, Extent[1] + 1, Extent[2] + 1,
                                             Extent[3] + 1);
    Sheet.colonne.clear();
    for (const auto& [indice, colonna] : Columns) Sheet.colonne.push_back(colonna);
    // Cleared before the early return, so that the next worksheet does not inherit them. Zeroing
    // the filter's first row is enough, as a filter counts only when that row is above 0.
    FrozenRows = 0;
    Filter[0] = 0;
    if (!LastError.empty() || !__Svuota()) return false;

    // The head, known only now, before the rows deflated as they came; the tail after them.
    const uint64_t righe = Rows->Byte();
    VoceAPezzi voce(*Package, kLivelloPacchetto);
    // The chain stops at the first step that fails. The rows are emptied last, once copied into
    // the entry, because the next worksheet again takes its own from byte 0.
    const bool fatto = Rows->Segna() &&
                       voce.Inizia("xl/worksheets/sheet" + std::to_string(Sheets.size()) + ".xml",
                                   std::time(nullptr)) &&
                       voce.Testo(TestaFoglio(Sheet)) && voce.Righe(*Rows, 0, righe) &&
                       voce.Testo(CodaFoglio(Sheet)) && voce.Finisce() && Rows->Svuota();
    if (!fatto) {
        // The entry's reason is preferred to that of the rows; only one that does not already
        // begin with Errore gets the file's name put before it.
        const std::string& motivo = !voce.Errore().empty() ? voce.Errore() : Rows->Errore();
        // The package's reasons name the file already.
        __Rifiuta(motivo.rfind("Errore", 0) == 0 ? motivo
                                                 : "Errore in scrittura del file '" + FileName +
                                                       "': " + motivo);
    }
    return fatto;
}

// Moves to a later row. A new worksheet already stands on its first row, so the first row's cells
// are written without calling this. The position moves even with an error pending or a style that
// is then refused.
int xlsxExcel::xlsNewLine(int32_t skip, int32_t height, std::string styleId) {
    if (State == StateStyles) {
        return __Rifiuta("Non si puo' saltare una linea a questo punto.\n");
    }
    if (LastError.empty() && SheetOpen) __FineRiga();
    CurrentColumn = 0;
    // A skip of 0 goes to the next row; a skip of 2 leaves two rows out, from row 1 to row 4.
    CurrentRow += static_cast<uint32_t>(skip) + 1u;
    int64_t format = -1;
    if (!__Stile(styleId, format)) {
        return __Rifiuta("ID stile '" + styleId + "' errato o mancante in xlsNewLine().\n",
                         false);
    }
    if (!LastError.empty() || !SheetOpen) return -1;
    const bool tall = height >= 1 && height <= kTallestRow;
    // The row is not written yet, because its tag must be followed by its cells. xlsWriteCell
    // takes the height and style when the first cell arrives; failing that, __FineRiga writes the
    // row empty. A row given a style but no usable height gets 15.
    if ((tall || format >= 0) && CurrentRow < kRowLimit) {
        PendingRow = CurrentRow;
        PendingHeight = tall ? height : 15;
        PendingStyle = format;
    }
    if (Cells.Pieno() && !__Svuota()) return 0;
    return -1;
}

// Writes one cell at the current position and moves to the next column. The column is used up even
// when nothing is written, as for an empty value without a style, so the cells that follow stay in
// their places.
int xlsxExcel::xlsWriteCell(const std::string& value, char type, const std::string& styleId,
                            const std::string& formula, int32_t skip, int32_t mergeAcross,
                            int32_t mergeDown) {
    if (State == StateStyles) {
        return __Rifiuta("Non si puo' scrivere una cella a questo punto\n");
    }
    int64_t format = -1;
    if (!__Stile(styleId, format)) {
        return __Rifiuta("ID stile '" + styleId + "' errato o mancante in xlsWriteCell().\n");
    }
    if (!formula.empty() || mergeAcross > 0 || mergeDown > 0) {
        return __Rifiuta(
            "Formule e celle unite non si scrivono in un file xlsx in xlsWriteCell().\n");
    }
    if (skip < 0 || skip > kLongestSkip) skip = 0;
    CurrentColumn += static_cast<uint32_t>(skip);
    const uint32_t column = CurrentColumn++;
    // From here on xlsColumn is refused and xlsClose is allowed, even if this cell turns out to
    // write nothing.
    State = StateCellsWritten;
    if (!LastError.empty() || !SheetOpen) return -1;
    if (CurrentRow >= kRowLimit || column >= kColumnLimit) {
        return __Rifiuta("Cella oltre l'ultima riga o colonna del foglio in xlsWriteCell().\n");
    }
    const ValoreCella v = LeggeValore(value, type);
    if (v.genere == ValoreCella::Vuoto && format < 0) return -1;
    if (!RowOpen) {
        // A height or style kept by xlsNewLine for this row goes into its opening tag. PendingRow
        // is then cleared, or __FineRiga would write the same row a second time, empty.
        const bool datiRiga = PendingRow == CurrentRow;
        if (!datiRiga) __FineRiga();
        Cells.ApreRiga(CurrentRow + 1, datiRiga ? PendingHeight : 0, datiRiga ? PendingStyle : -1);
        PendingRow = UINT32_MAX;
        RowOpen = true;
    }
    const int64_t riga = CurrentRow + 1;
    const int64_t colonna = column + 1;
    switch (v.genere) {
        case ValoreCella::Vuoto: Cells.CellaVuota(riga, colonna, format); break;
        case ValoreCella::Numero:
        case ValoreCella::Data: Cells.CellaNumero(riga, colonna, format, v.numero); break;
        case ValoreCella::Testo:
            // A value that was cut is still written, and only counted: the call succeeds, and
            // CutValues tells how many lost their end.
            if (xlsxCellText(value, CellText)) ++CutValues;
            Cells.CellaTesto(riga, colonna, format, CellText);
            break;
    }
    // The first row is set by the first cell alone, which relies on rows arriving in ascending
    // order; columns may start further left in a later row, so both of their ends are compared.
    // Styled empty cells count, while rows written without cells do not.
    if (!HasCells) {
        Extent[0] = Extent[2] = CurrentRow;
        Extent[1] = Extent[3] = column;
        HasCells = true;
    }
    Extent[1] = std::min(Extent[1], column);
    Extent[2] = CurrentRow;
    Extent[3] = std::max(Extent[3], column);
    if (Cells.Pieno() && !__Svuota()) return 0;
    return -1;
}

// Builds the styles part. Fonts and cell formats are referred to by position, so both lists must
// be written in the order they were stored, after the default entry at 0, and the sections must
// follow the order the schema sets.
std::string xlsxExcel::__Stili() const {
    std::string s = kDichiarazione;
    s += "<styleSheet xmlns=\"";
    s += kNsFoglio;
    s += "\">";
    if (!CodiciFormato.empty()) {
        s += "<numFmts count=\"" + std::to_string(CodiciFormato.size()) + "\">";
        for (const auto& [codice, id] : CodiciFormato) {
            s += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" +
                 Attributo(codice) + "\"/>";
        }
        s += "</numFmts>";
    }
    s += "<fonts count=\"" + std::to_string(Caratteri.size() + 1) + "\">";
    s += "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>";
    for (const Carattere& c : Caratteri) {
        s += "<font>";
        if (c.grassetto) s += "<b/>";
        if (c.corsivo) s += "<i/>";
        s += "<sz val=\"";
        AppendNumero(s, c.dimensione);
        s += "\"/><name val=\"" + Attributo(c.nome.empty() ? "Calibri" : c.nome) + "\"/>";
        if (c.nome.empty()) s += "<family val=\"2\"/>";
        s += "</font>";
    }
    // Every format uses fill 0. The second fill is there because spreadsheet programs reserve the
    // first two places for none and gray125.
    s += "</fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
         "</cellStyleXfs>";
    s += "<cellXfs count=\"" + std::to_string(Formati.size() + 1) + "\">";
    s += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    for (const Formato& f : Formati) {
        s += "<xf numFmtId=\"" + std::to_string(f.numFmt) + "\" fontId=\"" +
             std::to_string(f.font) + "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"";
        if (f.numFmt != 0) s += " applyNumberFormat=\"1\"";
        s += " applyFont=\"1\"";
        // A format with neither alignment nor wrapping is closed as an empty element; the others
        // need a child element and a closing tag.
        if (f.allineamento.empty() && !f.aCapo) {
            s += "/>";
            continue;
        }
        s += " applyAlignment=\"1\"><alignment";
        if (!f.allineamento.empty()) s += " horizontal=\"" + f.allineamento + "\"";
        if (f.aCapo) s += " wrapText=\"1\"";
        s += "/></xf>";
    }
    s += "</cellXfs>"
         "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";
    return s;
}

std::string xlsxExcel::__Cartella() const {
    std::string w = kDichiarazione;
    w += "<workbook xmlns=\"";
    w += kNsFoglio;
    w += "\" xmlns:r=\"";
    w += kNsRelazioni;
    w += "\"><workbookPr/><bookViews><workbookView/></bookViews><sheets>";
    for (std::size_t i = 0; i < Sheets.size(); ++i) {
        // The relationship id and the part's number are both the worksheet's position from 1: the
        // second worksheet is rId2 here, rId2 in the relationships of __ScriveParti and sheet2.xml
        // in the package. The three must change together.
        w += "<sheet name=\"" + Attributo(Sheets[i].nome) + "\" sheetId=\"" +
             std::to_string(i + 1) + "\" r:id=\"rId" + std::to_string(i + 1) + "\"/>";
    }
    w += "</sheets>";
    // A filter's rows, and the rows printed at the top of every page, are names of their
    // worksheet's own.
    std::string nomi;
    for (std::size_t i = 0; i < Sheets.size(); ++i) {
        const FoglioScritto& f = Sheets[i];
        // The name is first quoted for the formula and then escaped for XML; a reader undoes the
        // two in the opposite order.
        const std::string foglio = Testo(NomeInFormula(f.nome)) + "!";
        if (f.filtro[0] > 0) {
            // localSheetId counts from 0, unlike sheetId. The filter is stored as first row, first
            // column, last row, last column: 1, 1, 100, 5 on a worksheet called Dati becomes
            // Dati!$A$1:$E$100.
            nomi += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" +
                    std::to_string(i) + "\" hidden=\"1\">" + foglio + "$" +
                    LettereColonna(f.filtro[1]) + "$" + std::to_string(f.filtro[0]) + ":$" +
                    LettereColonna(f.filtro[3]) + "$" + std::to_string(f.filtro[2]) +
                    "</definedName>";
        }
        if (f.titoli[0] > 0) {
            // Print titles are whole rows, so the reference has no column letters: rows 1 to 2 of
            // Dati become Dati!$1:$2.
            nomi += "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"" +
                    std::to_string(i) + "\">" + foglio + "$" + std::to_string(f.titoli[0]) +
                    ":$" + std::to_string(f.titoli[1]) + "</definedName>";
        }
    }
    if (!nomi.empty()) w += "<definedNames>" + nomi + "</definedNames>";
    w += "<calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
    return w;
}

// Writes the parts that describe the whole workbook and closes the package. It must run after the
// last __FineFoglio, since the content types, the relationships and the list of titles are all
// made from Sheets.
bool xlsxExcel::__ScriveParti() {
    const std::time_t ora = std::time(nullptr);
    const std::size_t n = Sheets.size();
    std::string tipi = kDichiarazione;
    tipi += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    // These names must match the ones __FineFoglio gave to the parts, or a reader would not find a
    // worksheet's content type.
    for (std::size_t i = 1; i <= n; ++i) {
        tipi += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
                ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                "spreadsheetml.worksheet+xml\"/>";
    }
    tipi += "<Override PartName=\"/xl/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
            "<Override PartName=\"/docProps/core.xml\" "
            "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
            "<Override PartName=\"/docProps/app.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
            "</Types>";

    std::string radice = kDichiarazione;
    radice += std::string("<Relationships xmlns=\"") + kNsPacchetto + "\">"
              "<Relationship Id=\"rId1\" Type=\"" + kNsRelazioni + "/officeDocument\" "
              "Target=\"xl/workbook.xml\"/>"
              "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/"
              "relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>"
              "<Relationship Id=\"rId3\" Type=\"" + kNsRelazioni + "/extended-properties\" "
              "Target=\"docProps/app.xml\"/></Relationships>";

    std::string relazioni = kDichiarazione;
    relazioni += std::string("<Relationships xmlns=\"") + kNsPacchetto + "\">";
    for (std::size_t i = 1; i <= n; ++i) {
        relazioni += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + kNsRelazioni +
                     "/worksheet\" Target=\"worksheets/sheet" + std::to_string(i) + ".xml\"/>";
    }
    // The styles take the first id after the worksheets', so the two cannot clash: with three
    // worksheets they are rId4.
    relazioni += "<Relationship Id=\"rId" + std::to_string(n + 1) + "\" Type=\"" + kNsRelazioni +
                 "/styles\" Target=\"styles.xml\"/></Relationships>";

    std::string app = kDichiarazione;
    app += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "extended-properties\" xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/"
           "2006/docPropsVTypes\"><Application>Cartavo</Application>"
           "<HeadingPairs><vt:vector size=\"2\" baseType=\"variant\"><vt:variant><vt:lpstr>"
           "Worksheets</vt:lpstr></vt:variant><vt:variant><vt:i4>" + std::to_string(n) +
           "</vt:i4></vt:variant></vt:vector></HeadingPairs><TitlesOfParts><vt:vector size=\"" +
           std::to_string(n) + "\" baseType=\"lpstr\">";
    for (const FoglioScritto& f : Sheets) app += "<vt:lpstr>" + Testo(f.nome) + "</vt:lpstr>";
    app += "</vt:vector></TitlesOfParts></Properties>";

    const std::string quando = OraW3c(ora);
    std::string core = kDichiarazione;
    core += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/"
            "metadata/core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
            "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
            "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator>" +
            Testo(Author) + "</dc:creator><cp:lastModifiedBy>" + Testo(Author) +
            "</cp:lastModifiedBy><dcterms:created xsi:type=\"dcterms:W3CDTF\">" + quando +
            "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + quando +
            "</dcterms:modified></cp:coreProperties>";

    ScrittorePacchetto& p = *Package;
    // The entries go in one after the other and the first failure stops the chain; the package is
    // closed only after all of them, and the reason reported is the package's own.
    const bool fatto = p.Voce("xl/workbook.xml", __Cartella(), ora) &&
                       p.Voce("xl/_rels/workbook.xml.rels", relazioni, ora) &&
                       p.Voce("xl/styles.xml", __Stili(), ora) &&
                       p.Voce("docProps/app.xml", app, ora) &&
                       p.Voce("docProps/core.xml", core, ora) &&
                       p.Voce("_rels/.rels", radice, ora) &&
                       p.Voce("[Content_Types].xml", tipi, ora) && p.Chiude();
    if (!fatto) __Rifiuta(p.Errore());
    return fatto;
}

int xlsxExcel::xlsClose() {
    // Refused when no worksheet was begun or when the last one had no call to xlsWriteCell.
    // Nothing is released in this case, so the caller can still write cells and close again.
    if (State == StateStyles || State == StateSheetStarted) {
        return __Rifiuta("Non si puo' chiudere a questo punto.\n", false);
    }
    // With an error pending nothing is written: the close tells it, and it stays pending.
    bool failed = !LastError.empty() || !Package || !__FineFoglio() || !__ScriveParti();
    // The output's name is touched only at this point, with the package complete and closed; a
    // failure before it leaves an existing output as it was.
    if (!failed) {
        std::string motivo;
        if (!Temporaneo.Pubblica(FileName, motivo)) {
            failed = true;
            __Rifiuta("Errore in scrittura del file '" + FileName + "'" + motivo);
        }
    }
    // Done after success and failure alike: the temporary file is released and the state goes back
    // to the start.
    __Scarta();
    State = StateStyles;
    SheetCount = 0;
    Styles.clear();
    Sheets.clear();
    // After a failure LastError is kept, so the caller can still read the reason; only a
    // successful close clears it.
    if (failed) return 0;
    LastError.clear();
    return -1;
}
