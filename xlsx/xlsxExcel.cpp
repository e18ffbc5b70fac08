#include "xlsxExcel.h"

#include "FileAccanto.h"
#include "RegoleXlsx.h"

#include <xlsxwriter.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
constexpr int32_t kLastColumn = 256;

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
    if (!IsPlainNumber(text)) return false;
    inches = std::strtod(text.c_str(), nullptr);
    return std::isfinite(inches) && inches >= 0.0;
}

}  // namespace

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
                out += static_cast<char>(0xC0 | (b >> 6));
                out += static_cast<char>(0x80 | (b & 0x3F));
            }
        }
        characters += units;
        given += sent;
        i += consumed;
    }
    return i < value.size();
}

xlsxExcel::xlsxExcel(std::string fileName, std::string author) {
    FillDefaultSheet(DefaultSheet);
    FillDefaultStyle(DefaultStyle);
    FileName = fileName.empty() ? kDefaultName : fileName;

    const FileAccanto accanto = CreaFileAccanto(FileName);
    if (accanto.file < 0) {
        __Rifiuta("Errore in apertura del file '" + FileName + "'" + accanto.motivo);
        return;
    }
    // The library opens the file by its name when the workbook is closed; the descriptor
    // stays open for its lock until the file is renamed or removed.
    TempLock = accanto.file;
    TempName = accanto.nome;

    // The library's own temporary files go beside the output too, on the disk that will hold
    // the workbook, rather than in a folder that may live in memory.
    const std::size_t slash = FileName.rfind('/');
    std::string folder = slash == std::string::npos ? "." : FileName.substr(0, slash);
    if (folder.empty()) folder = "/";
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = &folder[0];
    // The library's default zip, which every reader opens: a worksheet whose text passes 4 GB
    // (wide rows of long texts) is refused at the close rather than written in a form that
    // some readers refuse.
    options.use_zip64 = LXW_FALSE;
    Workbook = workbook_new_opt(TempName.c_str(), &options);
    if (Workbook == nullptr) {
        __Rifiuta("Errore in apertura del file '" + FileName + "'");
        __Scarta();
        return;
    }
    const std::string authorText = AttributeText(author.empty() ? kDefaultAuthor : author);
    lxw_doc_properties properties{};
    properties.author = const_cast<char*>(authorText.c_str());
    workbook_set_properties(Workbook, &properties);
}

xlsxExcel::~xlsxExcel() { __Scarta(); }

void xlsxExcel::__Scarta() {
    // A workbook not closed is freed without being written.
    if (Workbook != nullptr) lxw_workbook_free(Workbook);
    Workbook = nullptr;
    Sheet = nullptr;
    if (!TempName.empty()) {
        ::unlink(TempName.c_str());
        DimenticaFileAccanto(TempName);
    }
    TempName.clear();
    if (TempLock >= 0) ::close(TempLock);
    TempLock = -1;
}

int xlsxExcel::__Rifiuta(const std::string& message, bool lineEnd) {
    LastError = message;
    std::cerr << message;
    if (lineEnd) std::cerr << '\n';
    std::cerr.flush();
    return 0;
}

int xlsxExcel::__RifiutaLibreria(const std::string& what, int error) {
    // The library's texts are English: the file errors, the ones a user meets (a full disk, a
    // folder that went away), are told in Italian with the system's reason.
    const int sistema = errno;
    const std::string perche = sistema != 0 ? std::string(" (") + std::strerror(sistema) + ")" : "";
    switch (static_cast<lxw_error>(error)) {
        case LXW_ERROR_CREATING_XLSX_FILE:
            return __Rifiuta(what + ": impossibile creare il file" + perche);
        case LXW_ERROR_CREATING_TMPFILE:
        case LXW_ERROR_READING_TMPFILE:
            return __Rifiuta(what + ": impossibile scrivere o leggere un file temporaneo" + perche);
        case LXW_ERROR_ZIP_FILE_OPERATION:
        case LXW_ERROR_ZIP_FILE_ADD:
        case LXW_ERROR_ZIP_CLOSE:
            return __Rifiuta(what + ": impossibile scrivere il file compresso" + perche);
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            return __Rifiuta(what + ": memoria esaurita");
        default:
            break;
    }
    return __Rifiuta(what + ": " + lxw_strerror(static_cast<lxw_error>(error)));
}

bool xlsxExcel::__Stile(const std::string& id, lxw_format*& format) const {
    format = nullptr;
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
            const std::string name = AttributeText(candidate);
            return name == "Default" || name == "txt" || name == "num" || name == "date" ||
                   Styles.count(name) != 0;
        },
        styleId);
    if (!refusal.empty()) return __Rifiuta(refusal);
    const std::string name = AttributeText(styleId);
    if (!LastError.empty() || Workbook == nullptr) {
        Styles[name] = nullptr;
        return -1;
    }
    lxw_format* format = workbook_add_format(Workbook);
    const std::string horizontal = AttributeText(FieldText(style.Horizontal));
    if (horizontal == "Left") format_set_align(format, LXW_ALIGN_LEFT);
    if (horizontal == "Center") format_set_align(format, LXW_ALIGN_CENTER);
    if (horizontal == "Right") format_set_align(format, LXW_ALIGN_RIGHT);
    if (FieldLength(style.FontName) != 0) {
        format_set_font_name(format, AttributeText(FieldText(style.FontName)).c_str());
    }
    if (style.FontSize != 0) format_set_font_size(format, style.FontSize);
    if (style.Bold == '1') format_set_bold(format);
    if (style.Italic == '1') format_set_italic(format);
    if (style.WrapText == '1') format_set_text_wrap(format);
    if (FieldLength(style.NumberFormat) != 0) {
        const std::string numberFormat = AttributeText(FieldText(style.NumberFormat));
        const NamedFormat* named = FindNamedFormat(numberFormat);
        if (named != nullptr) {
            format_set_num_format_index(format, named->index);
        } else {
            format_set_num_format(format, numberFormat.c_str());
        }
    }
    Styles[name] = format;
    return -1;
}

int xlsxExcel::xlsAddSheet(std::string name, xlsSheetStruct sheet) {
    std::string given = name.empty() ? FieldText(sheet.Name) : name;
    if (given.empty()) given = "Sheet" + std::to_string(SheetCount);
    // The name as a reader sees it, cut between characters to the 31 a name holds.
    const std::string sheetName = NomeFoglioXlsx(given);

    if (!LastError.empty() || Workbook == nullptr) {
        ++SheetCount;
        State = StateSheetStarted;
        return -1;
    }
    __FineFoglio();
    const lxw_error valid = workbook_validate_sheet_name(Workbook, sheetName.c_str());
    if (valid == LXW_ERROR_SHEETNAME_ALREADY_USED) {
        return __Rifiuta("Nome Sheet '" + given + "' duplicato in xlsAddSheet().\n");
    }
    if (valid != LXW_NO_ERROR) {
        return __Rifiuta("Nome Sheet '" + given +
                         "' non ammesso in un file xlsx (caratteri []:*?/\\ o apostrofo "
                         "iniziale o finale) in xlsAddSheet().\n");
    }
    lxw_worksheet* added = workbook_add_worksheet(Workbook, sheetName.c_str());
    if (added == nullptr) {
        return __Rifiuta("Nome Sheet '" + given + "' non ammesso in xlsAddSheet().\n");
    }
    Sheet = added;

    // Page setup as xlsExcel writes it; header and footer in the reader's header code.
    const std::string header =
        FieldLength(sheet.Header) != 0
            ? AttributeText(FieldText(sheet.Header))
            : "Foglio Excel '" + sheetName + "' generato automaticamente";
    const std::string footer =
        FieldLength(sheet.Footer) != 0 ? AttributeText(FieldText(sheet.Footer)) : "Pagina &P";
    double headerMargin = 0;
    double footerMargin = 0;
    lxw_header_footer_options headerOptions{};
    lxw_header_footer_options footerOptions{};
    const bool pageSetup = ParseMargin(FieldText(sheet.HeaderMargin), headerMargin) &&
                           FieldLength(sheet.HeaderMargin) != 0;
    // Without a header margin xlsExcel writes the header alone: no footer, orientation or
    // printed gridlines.
    if (pageSetup) {
        headerOptions.margin = headerMargin;
        worksheet_set_header_opt(Sheet, header.c_str(), &headerOptions);
        if (ParseMargin(FieldText(sheet.FooterMargin), footerMargin) &&
            FieldLength(sheet.FooterMargin) != 0) {
            footerOptions.margin = footerMargin;
            worksheet_set_footer_opt(Sheet, footer.c_str(), &footerOptions);
        }
        if (sheet.Orientation == 'L') worksheet_set_landscape(Sheet);
        if (sheet.Orientation == 'P') worksheet_set_portrait(Sheet);
        worksheet_gridlines(Sheet, sheet.Gridlines == '1' ? LXW_SHOW_ALL_GRIDLINES
                                                          : LXW_SHOW_SCREEN_GRIDLINES);
    } else {
        worksheet_set_header(Sheet, header.c_str());
    }
    std::string top = FieldText(sheet.TopMargin);
    if (top.empty() || top == "0") top = "0.1";
    double margins[4] = {-1, -1, -1, -1};  // left, right, top, bottom; -1 keeps the default
    ParseMargin(FieldText(sheet.LeftMargin), margins[0]);
    ParseMargin(FieldText(sheet.RightMargin), margins[1]);
    ParseMargin(top, margins[2]);
    ParseMargin(FieldText(sheet.BottomMargin), margins[3]);
    worksheet_set_margins(Sheet, margins[0], margins[1], margins[2], margins[3]);
    if (TitleRows[0] > 0) {
        const lxw_error error = worksheet_repeat_rows(Sheet, static_cast<lxw_row_t>(TitleRows[0] - 1),
                                                      static_cast<lxw_row_t>(TitleRows[1] - 1));
        if (error != LXW_NO_ERROR) return __RifiutaLibreria("Errore in xlsAddSheet()", error);
    }
    // One page wide; 0 pages high: as many as the rows take.
    if (OneWide) worksheet_fit_to_pages(Sheet, 1, 0);

    ++SheetCount;
    CurrentRow = 0;
    CurrentColumn = 0;
    State = StateSheetStarted;
    return -1;
}

int xlsxExcel::xlsColumn(int32_t index, int32_t width, std::string styleId) {
    if (index < 1 || index > kLastColumn) {
        return __Rifiuta("Numero di colonna errato in xlsColumn()\n");
    }
    if (State != StateSheetStarted) {
        return __Rifiuta("Non si puo' aggiungere una definizione Colonna a questo punto\n");
    }
    lxw_format* format = nullptr;
    if (!__Stile(styleId, format)) {
        return __Rifiuta("ID stile '" + styleId + "' errato o mancante.\n");
    }
    if (!LastError.empty() || Sheet == nullptr) return -1;
    // Points to the reader's width unit, the width of a digit of the default font: 7 pixels
    // of 96 to the inch, with 5 pixels of padding.
    const double pixels = width * 96.0 / 72.0;
    const double characters = pixels > 5 ? (pixels - 5) / 7 : 0;
    const auto column = static_cast<lxw_col_t>(index - 1);
    const lxw_error error = worksheet_set_column(Sheet, column, column, characters, format);
    if (error != LXW_NO_ERROR) return __RifiutaLibreria("Errore in xlsColumn()", error);
    return -1;
}

int xlsxExcel::xlsPrintLayout(int32_t titleRow1, int32_t titleRow2, bool oneWide) {
    const std::string refusal = xlsPrintLayoutRefusal(titleRow1, titleRow2);
    if (!refusal.empty()) return __Rifiuta(refusal);
    TitleRows[0] = titleRow1;
    TitleRows[1] = titleRow2;
    OneWide = oneWide;
    return -1;
}

int xlsxExcel::xlsFreezeRows(int32_t rows) {
    const std::string refusal = xlsFreezeRowsRefusal(rows, State != StateStyles);
    if (!refusal.empty()) return __Rifiuta(refusal);
    FrozenRows = rows;
    return -1;
}

int xlsxExcel::xlsAutoFilter(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
    // A rectangle past the worksheet's last row is refused by the library when the worksheet
    // ends.
    const std::string refusal =
        xlsAutoFilterRefusal(row1, col1, row2, col2, State != StateStyles);
    if (!refusal.empty()) return __Rifiuta(refusal);
    Filter[0] = row1;
    Filter[1] = col1;
    Filter[2] = row2;
    Filter[3] = col2;
    return -1;
}

void xlsxExcel::__FineFoglio() {
    // The library writes the view when the workbook is closed, whatever it holds: a worksheet
    // is given only the view it was asked for.
    if (Sheet != nullptr && LastError.empty()) {
        if (FrozenRows > 0) {
            worksheet_freeze_panes(Sheet, static_cast<lxw_row_t>(FrozenRows), 0);
        }
        if (Filter[0] > 0) {
            const lxw_error error = worksheet_autofilter(
                Sheet, static_cast<lxw_row_t>(Filter[0] - 1), static_cast<lxw_col_t>(Filter[1] - 1),
                static_cast<lxw_row_t>(Filter[2] - 1), static_cast<lxw_col_t>(Filter[3] - 1));
            if (error != LXW_NO_ERROR) __RifiutaLibreria("Errore in xlsAutoFilter()", error);
        }
    }
    FrozenRows = 0;
    Filter[0] = 0;
}

int xlsxExcel::xlsNewLine(int32_t skip, int32_t height, std::string styleId) {
    if (State == StateStyles) {
        return __Rifiuta("Non si puo' saltare una linea a questo punto.\n");
    }
    CurrentColumn = 0;
    CurrentRow += static_cast<uint32_t>(skip) + 1u;
    lxw_format* format = nullptr;
    if (!__Stile(styleId, format)) {
        return __Rifiuta("ID stile '" + styleId + "' errato o mancante in xlsNewLine().\n",
                         false);
    }
    if (!LastError.empty() || Sheet == nullptr) return -1;
    const bool tall = height >= 1 && height <= kTallestRow;
    if ((tall || format != nullptr) && CurrentRow < LXW_ROW_MAX) {
        worksheet_set_row(Sheet, CurrentRow, tall ? height : LXW_DEF_ROW_HEIGHT, format);
    }
    return -1;
}

int xlsxExcel::xlsWriteCell(const std::string& value, char type, const std::string& styleId,
                            const std::string& formula, int32_t skip, int32_t mergeAcross,
                            int32_t mergeDown) {
    if (State == StateStyles) {
        return __Rifiuta("Non si puo' scrivere una cella a questo punto\n");
    }
    lxw_format* format = nullptr;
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
    State = StateCellsWritten;
    if (!LastError.empty() || Sheet == nullptr) return -1;
    if (CurrentRow >= LXW_ROW_MAX || column >= LXW_COL_MAX) {
        return __Rifiuta("Cella oltre l'ultima riga o colonna del foglio in xlsWriteCell().\n");
    }
    const auto row = static_cast<lxw_row_t>(CurrentRow);
    const auto col = static_cast<lxw_col_t>(column);

    lxw_error error = LXW_NO_ERROR;
    const char upperType = type >= 'a' && type <= 'z' ? static_cast<char>(type - 'a' + 'A') : type;
    lxw_datetime when{};
    double number = 0;
    if (value.empty()) {
        if (format != nullptr) error = worksheet_write_blank(Sheet, row, col, format);
    } else if (upperType == 'N' && IsPlainNumber(value) &&
               std::isfinite(number = std::strtod(value.c_str(), nullptr))) {
        error = worksheet_write_number(Sheet, row, col, number, format);
    } else if (upperType == 'D' && ParseDateTime(value, when)) {
        error = worksheet_write_datetime(Sheet, row, col, &when, format);
    } else {
        if (xlsxCellText(value, CellText)) ++CutValues;
        error = worksheet_write_string(Sheet, row, col, CellText.c_str(), format);
    }
    if (error != LXW_NO_ERROR) {
        return __RifiutaLibreria("Errore in scrittura del file '" + FileName + "'", error);
    }
    return -1;
}

int xlsxExcel::xlsClose() {
    if (State == StateStyles || State == StateSheetStarted) {
        return __Rifiuta("Non si puo' chiudere a questo punto.\n", false);
    }
    __FineFoglio();
    // With an error pending nothing is written: the close tells it, and it stays pending.
    bool failed = !LastError.empty();
    // With an error pending the workbook is unfinished: it is not written.
    if (LastError.empty() && Workbook != nullptr) {
        errno = 0;  // so that a file error below says the system's reason, not an older one
        const lxw_error error = workbook_close(Workbook);  // frees it, written or not
        Workbook = nullptr;
        Sheet = nullptr;
        std::string motivo;
        if (error != LXW_NO_ERROR) {
            failed = true;
            __RifiutaLibreria("Errore in scrittura del file '" + FileName + "'", error);
        } else if (!PubblicaFileAccanto(TempName, FileName, motivo)) {
            failed = true;
            __Rifiuta("Errore in scrittura del file '" + FileName + "'" + motivo);
        } else {
            TempName.clear();
        }
    }
    __Scarta();
    State = StateStyles;
    SheetCount = 0;
    Styles.clear();
    if (failed) return 0;
    LastError.clear();
    return -1;
}
