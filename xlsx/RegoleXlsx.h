// The rules of the .xlsx format that its writers share: which texts are numbers and dates, the
// number formats SpreadsheetML names, and the names of worksheets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Whether text at i starts "_xHHHH_", which a reader of this format takes for the character
// of that code: a literal one is written with its underscore as "_x005F_".
bool StartsCharacterEscape(const std::string& text, std::size_t i);

// A plain decimal number: optional sign, digits, optional fraction, optional exponent.
bool IsPlainNumber(const std::string& text);

// A date and time of day as a DateTime cell gives it.
struct DataOra {
    int year = 0, month = 0, day = 0, hour = 0, min = 0;
    double sec = 0;
};

// "YYYY-MM-DDTHH:MM:SS" with an optional fraction, the form of xlsExcel's DateTime cells,
// within the dates the reader holds (1899-12-31 stands for a time of day alone).
bool ParseDateTime(const std::string& text, DataOra& when);

// The reader's serial number of the date: days since 1899-12-31, with the day 1900-02-29 that
// its calendar counts (so that a date from March 1900 on is one day more), and the time of day
// as the fraction. 1899-12-31 and 1900-01-00 stand for the time of day alone.
double SerialeData(const DataOra& when);

// The number formats that SpreadsheetML names, as the built-in formats of this one: each
// shows the value the same way, in the reader's locale.
struct NamedFormat {
    const char* name;
    uint8_t index;
};
// The built-in format of that name, or nullptr.
const NamedFormat* FindNamedFormat(const std::string& name);

// The name as a reader sees it: made UTF-8 as a cell's text, cut between characters to the 31
// characters a worksheet name holds.
std::string NomeFoglioXlsx(const std::string& given);

// Whether a reader of this format takes the name: none of []:*?/\, no apostrophe at either
// end, not empty.
bool NomeFoglioXlsxAmmesso(const std::string& name);

// Whether a cell format shows its number as a date or a time: the built-in formats 14-22 and
// 45-47, or a format code with d, m, y, h or s outside quotes, brackets ([Red], [$-410]) and
// escaped characters. codice: the format's code when it is one of the workbook's own (id 164
// and up), empty for a built-in one.
bool FormatoData(int64_t id, const std::string& codice);
