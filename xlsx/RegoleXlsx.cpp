#include "RegoleXlsx.h"

#include "xlsExcel.h"
#include "xlsxExcel.h"

#include <cstdlib>
#include <cstring>

namespace {

// The worksheet name holds 31 characters.
constexpr std::size_t kSheetNameLongest = 31;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Whether text at i starts "_xHHHH_", which a reader of this format takes for the character
// of that code: a literal one is written with its underscore as "_x005F_".
bool StartsCharacterEscape(const std::string& text, std::size_t i) {
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') {
        return false;
    }
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        if (!IsHexDigit(text[k])) return false;
    }
    return true;
}

// A plain decimal number: optional minus sign, digits, optional fraction, optional exponent.
bool IsPlainNumber(const std::string& text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
        std::size_t exponent = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == n;
}

// "YYYY-MM-DDTHH:MM:SS" with an optional fraction, the form of xlsExcel's DateTime cells.
bool ParseDateTime(const std::string& text, DataOra& when) {
    if (text.size() < 19) return false;
    const char* form = "dddd-dd-ddTdd:dd:dd";
    for (std::size_t i = 0; i < 19; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (form[i] == 'd' ? !digit : text[i] != form[i]) return false;
    }
    std::size_t end = 19;
    if (end < text.size()) {
        if (text[end] != '.') return false;
        ++end;
        if (end == text.size()) return false;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end != text.size()) return false;
    }
    const auto number = [&text](std::size_t from, std::size_t length) {
        return std::atoi(text.substr(from, length).c_str());
    };
    when.year = number(0, 4);
    when.month = number(5, 2);
    when.day = number(8, 2);
    when.hour = number(11, 2);
    when.min = number(14, 2);
    when.sec = std::strtod(text.substr(17).c_str(), nullptr);
    // The reader's dates start in 1900; 1899-12-31 stands for a time of day alone.
    const bool timeOnly = when.year == 1899 && when.month == 12 && when.day == 31;
    if (!timeOnly && (when.year < 1900 || when.month < 1 || when.month > 12 || when.day < 1 ||
                      when.day > 31)) {
        return false;
    }
    return when.hour <= 23 && when.min <= 59 && when.sec < 60.0;
}

double SerialeData(const DataOra& when) {
    const double frazione = (when.hour * 3600.0 + when.min * 60.0 + when.sec) / 86400.0;
    if (when.year == 1899 && when.month == 12 && when.day == 31) return frazione;
    if (when.year == 1900 && when.month == 1 && when.day == 0) return frazione;
    if (when.year == 1900 && when.month == 2 && when.day == 29) return 60 + frazione;
    const long anni = when.year - 1900;
    const bool bisestile =
        (when.year % 4 == 0 && when.year % 100 != 0) || when.year % 400 == 0;
    static const int kGiorniMese[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long giorni = 0;
    for (int m = 0; m < when.month - 1 && m < 12; ++m) {
        giorni += kGiorniMese[m] + (m == 1 && bisestile ? 1 : 0);
    }
    giorni += when.day;
    // The leap days of the years before, counted from 1900.
    giorni += anni * 365 + anni / 4 - anni / 100 + (anni + 300) / 400;
    if (bisestile) --giorni;  // the year's own, counted by anni / 4 already
    // The reader's calendar has a 29 February 1900.
    if (giorni > 59) ++giorni;
    return static_cast<double>(giorni) + frazione;
}

// The number formats that SpreadsheetML names, as the built-in formats of this one: each
// shows the value the same way, in the reader's locale.
namespace {
constexpr NamedFormat kNamedFormats[] = {
    {"General", 0},          {"General Number", 0},  {"Fixed", 2},
    {"Standard", 4},         {"Percent", 10},        {"Scientific", 11},
    {"Short Date", 14},      {"Medium Date", 15},    {"Medium Time", 18},
    {"Long Time", 21},       {"Short Time", 20},     {"General Date", 22},
};
}  // namespace

const NamedFormat* FindNamedFormat(const std::string& name) {
    for (const NamedFormat& candidate : kNamedFormats) {
        if (name == candidate.name) return &candidate;
    }
    return nullptr;
}

std::string NomeFoglioXlsx(const std::string& given) {
    std::string sheetName;
    xlsxCellText(given, sheetName);
    const auto* bytes = reinterpret_cast<const unsigned char*>(sheetName.data());
    std::size_t end = 0;
    std::size_t characters = 0;
    while (end < sheetName.size()) {
        const std::size_t sequence =
            bytes[end] >= 0x80 ? Utf8SequenceLength(bytes + end, sheetName.size() - end) : 1;
        const std::size_t units = sequence == 4 ? 2 : 1;
        if (characters + units > kSheetNameLongest) break;
        characters += units;
        end += sequence != 0 ? sequence : 1;
    }
    sheetName.resize(end);
    return sheetName;
}

bool NomeFoglioXlsxAmmesso(const std::string& name) {
    if (name.empty() || name.front() == '\'' || name.back() == '\'') return false;
    return name.find_first_of("[]:*?/\\") == std::string::npos;
}

bool FormatoData(int64_t id, const std::string& codice) {
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
    if (codice.empty()) return false;
    for (std::size_t i = 0; i < codice.size(); ++i) {
        const char c = codice[i];
        if (c == '"') {
            const std::size_t fine = codice.find('"', i + 1);
            if (fine == std::string::npos) return false;
            i = fine;
        } else if (c == '[') {
            const std::size_t fine = codice.find(']', i + 1);
            if (fine == std::string::npos) return false;
            // [h], [mm], [ss]: elapsed time, which is a time.
            const std::string dentro = codice.substr(i + 1, fine - i - 1);
            if (!dentro.empty() &&
                dentro.find_first_not_of("hHmMsS") == std::string::npos) {
                return true;
            }
            i = fine;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // the next character is shown as it is (or makes room, or fills)
        } else if (c == ';') {
            // Only the first section decides: the others show negatives, zero and text.
            return false;
        } else {
            switch (c) {
                case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
                case 'h': case 'H': case 's': case 'S':
                    return true;
                default:
                    break;
            }
        }
    }
    return false;
}
