// Merge mode: the new workbook starts as a copy of an existing SpreadsheetML file.
//
// The source is read twice. The first reading parses it with a streaming XML parser, which
// tells the byte offset of every tag: the source must be a well-formed workbook, and the
// reading notes where its styles end, where each worksheet starts and ends and where the
// workbook ends, whatever the lines look like and whatever prefix the elements carry. The
// second reading copies the source's own bytes between those offsets, unchanged, leaving out
// the deleted worksheets. Neither reading holds more than a small piece of the source.
//
// A tag that stands on a line of its own is cut with its line, so that a source in the shape
// this writer and Excel save (one tag per line) is copied line for line.
#include "xlsExcel.h"
#include "MotivoXml.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

namespace {

const char kSpreadsheet[] = "urn:schemas-microsoft-com:office:spreadsheet";
const char kExcel[] = "urn:schemas-microsoft-com:office:excel";

// The parser gives names as namespace, separator, local name, separator, prefix. The
// separator is a character that no XML name or text may hold.
constexpr char kSeparator = '\x01';

// Built-in styles that cells, rows and columns of every workbook may name; written, with the
// same text as in a new workbook, when the source lacks them. "Default" is left to the source.
struct BuiltinStyle {
    const char* id;
    const char* text;
};

constexpr BuiltinStyle kBuiltinStyles[] = {
    {"txt",
     "  <Style ss:ID=\"txt\">\n"
     "   <Alignment ss:Horizontal=\"Left\" ss:Vertical=\"Bottom\"/>\n"
     "   <NumberFormat/>\n"
     "   <Protection ss:Protected=\"0\"/>\n"
     "  </Style>\n"},
    {"num",
     "  <Style ss:ID=\"num\">\n"
     "   <Alignment ss:Horizontal=\"Right\" ss:Vertical=\"Bottom\"/>\n"
     "   <NumberFormat/>\n"
     "   <Protection ss:Protected=\"0\"/>\n"
     "  </Style>\n"},
    {"date",
     "  <Style ss:ID=\"date\">\n"
     "   <Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\"/>\n"
     "   <NumberFormat ss:Format=\"Short Date\"/>\n"
     "   <Protection ss:Protected=\"0\"/>\n"
     "  </Style>\n"},
};

// True when both paths name one existing file, whether through the same text, another path
// to it, a symbolic link or a hard link.
bool SameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    return std::filesystem::equivalent(first, second, error) && !error;
}

// An element or attribute name split into its namespace, local name and prefix.
struct Name {
    std::string space;
    std::string local;
    std::string prefix;

    explicit Name(const char* text) {
        const char* first = std::strchr(text, kSeparator);
        if (!first) {
            local = text;
            return;
        }
        space.assign(text, first);
        const char* second = std::strchr(first + 1, kSeparator);
        if (!second) {
            local = first + 1;
            return;
        }
        local.assign(first + 1, second);
        prefix = second + 1;
    }
    bool Is(const char* name) const { return space == kSpreadsheet && local == name; }
    // The name as the source writes it.
    std::string Qualified() const { return prefix.empty() ? local : prefix + ":" + local; }
};

// The value of the attribute of that local name, in the spreadsheet namespace or, when bare
// is true, in none (the form ss:ID that every program writes, or a bare ID). found is false
// when there is none. A worksheet's name is read as readers read it, in the namespace alone.
struct Attribute {
    bool found = false;
    std::string value;
};

Attribute FindAttribute(const char** attributes, const char* local, bool bare) {
    for (const char** a = attributes; *a; a += 2) {
        const Name name(a[0]);
        if (name.local == local && ((bare && name.space.empty()) || name.space == kSpreadsheet)) {
            return {true, a[1]};
        }
    }
    return {};
}

// Whether the source's first bytes show an encoding other than UTF-8 (a byte-order mark of
// UTF-16 or UTF-32, or "<" written in one of them or in EBCDIC), which the parser may read
// but the new parts, written in UTF-8, cannot join.
bool NotUtf8(const unsigned char* bytes, std::size_t length) {
    const auto starts = [bytes, length](std::initializer_list<unsigned char> prefix) {
        return length >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes);
    };
    return starts({0xFE, 0xFF}) || starts({0xFF, 0xFE}) || starts({0x00, 0x00, 0xFE, 0xFF}) ||
           starts({0x00, 0x3C}) || starts({0x3C, 0x00}) || starts({0x4C, 0x6F, 0xA7, 0x94}) ||
           starts({0x00, 0x00, 0x00, 0x3C});
}

const char kNotUtf8[] = "File in input con codifica diversa da UTF-8.";

std::string kChanged(const std::string& path) {
    return "File in input '" + path +
           "' modificato durante l'esportazione: il file in output non e' stato scritto.";
}

bool SameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(*a) != lower(*b)) return false;
    }
    return *a == *b;
}

// What the first reading finds. Offsets count bytes from the start of the source.
struct Reading {
    XML_Parser parser = nullptr;
    std::string error;  // the refusal, when the reading found the source wanting
    int depth = 0;

    // Namespace declarations of the element whose start tag comes next.
    std::vector<std::pair<std::string, std::string>> declarations;
    std::map<std::string, std::string> rootDeclarations;  // prefix ("" for the default) to URI
    std::map<std::string, std::string> stylesDeclarations;
    bool elementWithoutNamespace = false;

    std::string workbookName;
    std::uint64_t rootTagEnd = 0;
    std::uint64_t rootEnd = 0;  // start of the workbook's end tag

    bool stylesSeen = false;
    bool inStyles = false;
    bool stylesEmpty = false;  // <Styles/>
    std::string stylesName;
    std::uint64_t stylesTagEnd = 0;
    std::uint64_t stylesEnd = 0;     // start of the styles' end tag
    std::uint64_t stylesEndEnd = 0;  // and its end
    std::uint64_t firstAfterStyles = 0;  // first Names or Worksheet, when there are no styles
    bool firstAfterStylesSeen = false;
    std::vector<std::string> styleIds;

    struct Sheet {
        std::string name;
        std::uint64_t start = 0;
        std::uint64_t tagEnd = 0;
        std::uint64_t end = 0;
    };
    std::vector<Sheet> sheets;
    bool inSheet = false;

    void Refuse(const std::string& message) {
        if (error.empty()) error = message;
        XML_StopParser(parser, XML_FALSE);
    }
    std::uint64_t Here() const {
        return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser));
    }
    std::uint64_t HereEnd() const {
        return Here() + static_cast<std::uint64_t>(XML_GetCurrentByteCount(parser));
    }
};

// An XML version is "1." and digits; the parser takes any other text there, which a reader
// of the merged workbook would refuse.
bool IsXmlVersion(const char* version) {
    if (version[0] != '1' || version[1] != '.' || version[2] == '\0') return false;
    for (const char* c = version + 2; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    return true;
}

void XMLCALL OnDeclaration(void* data, const XML_Char* version, const XML_Char* encoding, int) {
    auto& reading = *static_cast<Reading*>(data);
    if (version && !IsXmlVersion(version)) {
        reading.Refuse("File in input non XML Excel: versione XML non valida.");
        return;
    }
    // The new parts are written in UTF-8: a source in another encoding cannot take them.
    if (encoding && !SameIgnoringCase(encoding, "UTF-8")) {
        reading.Refuse(kNotUtf8);
    }
}

// SpreadsheetML has no document type; one with entities of its own could put elements where
// no offset in the source shows them.
void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Reading*>(data)->Refuse("File in input non sembra un file Excel valido.");
}

void XMLCALL OnNamespace(void* data, const XML_Char* prefix, const XML_Char* uri) {
    auto& reading = *static_cast<Reading*>(data);
    if (reading.depth < 2) reading.declarations.emplace_back(prefix ? prefix : "", uri ? uri : "");
}

void XMLCALL OnStart(void* data, const XML_Char* tag, const XML_Char** attributes) {
    auto& reading = *static_cast<Reading*>(data);
    const int depth = ++reading.depth;
    if (!std::strchr(tag, kSeparator)) reading.elementWithoutNamespace = true;
    // Only the workbook, its children and the styles matter: the cells go by quickly.
    if (depth > 3) {
        reading.declarations.clear();
        return;
    }
    const Name name(tag);

    if (depth == 1) {
        if (!name.Is("Workbook")) {
            reading.Refuse("File in input non sembra un file Excel valido.");
            return;
        }
        reading.workbookName = name.Qualified();
        reading.rootDeclarations.insert(reading.declarations.begin(),
                                        reading.declarations.end());
        reading.rootTagEnd = reading.HereEnd();
    } else if (depth == 2) {
        if (name.Is("Styles") && !reading.stylesSeen) {
            reading.stylesSeen = true;
            reading.inStyles = true;
            reading.stylesName = name.Qualified();
            reading.stylesDeclarations.insert(reading.declarations.begin(),
                                              reading.declarations.end());
            reading.stylesTagEnd = reading.HereEnd();
        } else if (name.Is("Worksheet")) {
            const Attribute sheetName = FindAttribute(attributes, "Name", false);
            if (!sheetName.found) {
                reading.Refuse("File in input con tag <Worksheet> con Name mancante.");
                return;
            }
            reading.sheets.push_back({sheetName.value, reading.Here(), reading.HereEnd(), 0});
            reading.inSheet = true;
        }
        if (!reading.stylesSeen && !reading.firstAfterStylesSeen &&
            (name.Is("Names") || name.Is("Worksheet"))) {
            reading.firstAfterStylesSeen = true;
            reading.firstAfterStyles = reading.Here();
        }
    } else if (depth == 3 && reading.inStyles && name.Is("Style")) {
        const Attribute id = FindAttribute(attributes, "ID", true);
        if (!id.found) {
            reading.Refuse("File in input con tag <Style> con ID mancante.");
            return;
        }
        if (id.value.empty()) {
            reading.Refuse("File in input con tag <Style> con ID malformato.");
            return;
        }
        reading.styleIds.push_back(id.value);
    }
    reading.declarations.clear();
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
    auto& reading = *static_cast<Reading*>(data);
    const int depth = reading.depth--;
    if (depth > 2) return;
    // An empty element (<Styles/>) ends within its start tag: no bytes of its own.
    const bool empty = XML_GetCurrentByteCount(reading.parser) == 0;
    if (depth == 1) {
        if (empty) reading.Refuse("File in input non sembra un file Excel valido.");
        reading.rootEnd = reading.Here();
    } else if (depth == 2 && reading.inStyles) {
        reading.inStyles = false;
        reading.stylesEmpty = empty;
        reading.stylesEnd = reading.Here();
        reading.stylesEndEnd = empty ? reading.stylesTagEnd : reading.HereEnd();
    } else if (depth == 2 && reading.inSheet) {
        reading.inSheet = false;
        reading.sheets.back().end = empty ? reading.sheets.back().tagEnd : reading.HereEnd();
    }
}

// Where a cut before or after a tag falls: a tag with only blanks before it on its line is cut
// from the start of the line; one with only blanks (and a carriage return) after it, up to and
// with the line end.
class LineCuts {
public:
    LineCuts(std::ifstream& in, std::uint64_t size) : in_(in), size_(size) {}

    std::uint64_t Before(std::uint64_t at) {
        std::uint64_t i = at;
        while (i > 0) {
            const int c = ByteAt(i - 1);
            if (c == '\n') return i;
            if (c != ' ' && c != '\t') return at;
            --i;
        }
        return 0;
    }

    std::uint64_t After(std::uint64_t at) {
        for (std::uint64_t i = at; i < size_; ++i) {
            const int c = ByteAt(i);
            if (c == '\n') return i + 1;
            if (c != ' ' && c != '\t' && c != '\r') return at;
        }
        return size_;
    }

private:
    int ByteAt(std::uint64_t at) {
        if (at < start_ || at >= start_ + length_) {
            start_ = at >= kWindow / 2 ? at - kWindow / 2 : 0;
            in_.clear();
            in_.seekg(static_cast<std::streamoff>(start_));
            in_.read(window_, kWindow);
            length_ = static_cast<std::uint64_t>(in_.gcount());
            if (at >= start_ + length_) return -1;
        }
        return static_cast<unsigned char>(window_[at - start_]);
    }

    static constexpr std::size_t kWindow = 512;
    std::ifstream& in_;
    std::uint64_t size_;
    char window_[kWindow];
    std::uint64_t start_ = 0;
    std::uint64_t length_ = 0;
};

// The piece of the source the parser gets at a time.
constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

void xlsExcel::xlsInitMerge(std::string source, std::string output) {
    const std::string outputName = output.empty() ? "ExcelExport" : output;
    // A writer that has its file cannot start another one.
    if (OutFile >= 0) {
        __Rifiuta("Errore in apertura del file in output '" + outputName + "'");
        return;
    }

    StyleIDs.clear();
    SheetNames.clear();
    SheetsToDelete.clear();
    KeepPlaces = false;
    RestCopied = false;
    NewSheets = 0;
    LastError.clear();
    SheetCount = 0;
    State = StateStyles;
    RowOpen = 0;
    MergeMode = -1;
    Source = MergeSource();
    Source.path = source;
    __ChiudeSorgente();

    FileName = outputName;

    // The source would be replaced by the output: the user's workbook would be lost. Neither
    // file is touched then.
    if (SameFile(source, FileName)) {
        __Rifiuta("File in input e file in output coincidono: '" + FileName + "'");
        return;
    }

    // The source is opened, and its state noted, before the output's file appears.
    if (!__ApreSorgente()) return;
    if (!__ApreFile("Errore in apertura del file in output '" + FileName + "'")) return;

    // A source that is not a workbook is refused whole: nothing of it reaches the output.
    if (!__EsaminaSorgente()) return;
    Source.accepted = true;

    if (!__CopiaSorgente(0, Source.prologueEnd)) return;
    __Scrive(Source.stylesOpen);
    for (const BuiltinStyle& style : kBuiltinStyles) {
        if (!StyleIDs.insert(style.id).second) continue;
        __Scrive(style.text, std::strlen(style.text));
    }
}

bool xlsExcel::__EsaminaSorgente() {
    Reading reading;
    // The parser reads the source as UTF-8 whatever it declares; a declaration of another
    // encoding is refused by OnDeclaration.
    const XML_Parser parser = XML_ParserCreateNS("UTF-8", kSeparator);
    if (!parser) {
        __Rifiuta("Errore in lettura del file in input '" + Source.path + "'");
        return false;
    }
    reading.parser = parser;
    XML_SetReturnNSTriplet(parser, XML_TRUE);
    XML_SetUserData(parser, &reading);
    XML_SetXmlDeclHandler(parser, OnDeclaration);
    XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
    XML_SetStartNamespaceDeclHandler(parser, OnNamespace);
    XML_SetElementHandler(parser, OnStart, OnEnd);

    bool parsed = true;
    bool readFailed = false;
    std::uint64_t size = 0;
    for (bool last = false; !last;) {
        void* piece = XML_GetBuffer(parser, kPiece);
        if (!piece) {
            parsed = false;
            break;
        }
        InFile.read(static_cast<char*>(piece), kPiece);
        const std::streamsize got = InFile.gcount();
        if (InFile.bad()) {
            readFailed = true;
            break;
        }
        last = InFile.eof();
        if (size == 0 && NotUtf8(static_cast<const unsigned char*>(piece),
                                 static_cast<std::size_t>(got))) {
            reading.error = kNotUtf8;
            break;
        }
        size += static_cast<std::uint64_t>(got);
        if (XML_ParseBuffer(parser, static_cast<int>(got), last) != XML_STATUS_OK) {
            parsed = false;
            break;
        }
    }
    std::string message;
    if (readFailed) {
        message = "Errore in lettura del file in input '" + Source.path + "'";
    } else if (!reading.error.empty()) {
        message = reading.error;
    } else if (!parsed) {
        message = "File in input non XML Excel: " +
                  MotivoXml(XML_GetErrorCode(parser)) + " alla riga " +
                  std::to_string(XML_GetCurrentLineNumber(parser)) + ", colonna " +
                  std::to_string(XML_GetCurrentColumnNumber(parser) + 1) + ".";
    }
    XML_ParserFree(parser);
    if (!message.empty()) {
        __Rifiuta(message);
        return false;
    }

    // The new worksheets and styles are written without a prefix, their attributes with ss:
    // and x:. The workbook must take them as its own: declarations it lacks are added to its
    // start tag, other meanings for those names are refused.
    const std::pair<const char*, const char*> needed[] = {
        {"", kSpreadsheet}, {"ss", kSpreadsheet}, {"x", kExcel}};
    for (const auto& [prefix, uri] : needed) {
        const auto root = reading.rootDeclarations.find(prefix);
        const auto styles = reading.stylesDeclarations.find(prefix);
        const bool conflicting = (root != reading.rootDeclarations.end() && root->second != uri) ||
                                 (styles != reading.stylesDeclarations.end() &&
                                  styles->second != uri) ||
                                 // A new default namespace would change elements without one.
                                 (root == reading.rootDeclarations.end() && *prefix == '\0' &&
                                  reading.elementWithoutNamespace);
        if (conflicting) {
            __Rifiuta("File in input con spazi dei nomi incompatibili.");
            return false;
        }
        if (root == reading.rootDeclarations.end()) {
            Source.rootDeclarations += std::string(" xmlns") + (*prefix ? ":" : "") + prefix +
                                       "=\"" + uri + "\"";
        }
    }
    Source.rootInsert = reading.rootTagEnd - 1;  // the start tag's closing bracket

    LineCuts cuts(InFile, size);
    if (reading.stylesSeen && !reading.stylesEmpty) {
        Source.prologueEnd = cuts.Before(reading.stylesEnd);
        Source.restStart = cuts.After(reading.stylesEndEnd);
        Source.stylesEnd = " </" + reading.stylesName + ">\n";
    } else if (reading.stylesSeen) {
        // <Styles/> is opened: the copy stops before its "/>".
        Source.prologueEnd = reading.stylesTagEnd - 2;
        Source.stylesOpen = ">\n";
        Source.restStart = cuts.After(reading.stylesTagEnd);
        Source.stylesEnd = " </" + reading.stylesName + ">\n";
    } else {
        // No styles: they go where they belong, before names and worksheets.
        const std::uint64_t at =
            reading.firstAfterStylesSeen ? reading.firstAfterStyles : reading.rootEnd;
        Source.prologueEnd = Source.restStart = cuts.Before(at);
        Source.stylesOpen = " <Styles>\n";
        Source.stylesEnd = " </Styles>\n";
    }
    Source.restEnd = std::max(cuts.Before(reading.rootEnd), Source.restStart);
    Source.workbookEnd = "</" + reading.workbookName + ">\n";

    if (size != Source.size) {
        __Rifiuta(kChanged(Source.path));
        return false;
    }
    for (const Reading::Sheet& sheet : reading.sheets) {
        if (sheet.start < Source.restStart) {
            // Before the styles, within the prologue: cut out of it whole, whatever the lines.
            Source.sheets.push_back({sheet.name, cuts.Before(sheet.start),
                                     std::min(cuts.After(sheet.end), Source.prologueEnd)});
            ++Source.earlySheets;
            continue;
        }
        Source.sheets.push_back({sheet.name, std::max(cuts.Before(sheet.start), Source.restStart),
                                 std::min(cuts.After(sheet.end), Source.restEnd)});
    }
    for (const std::string& id : reading.styleIds) StyleIDs.insert(id);
    return true;
}

bool xlsExcel::__CopiaSorgente(std::uint64_t start, std::uint64_t end) {
    // The worksheets before the styles are not where the copy of the prologue puts them.
    std::uint64_t at = start;
    for (std::size_t i = 0; i < Source.earlySheets; ++i) {
        const SourceSheet& sheet = Source.sheets[i];
        if (sheet.end <= at || sheet.start >= end) continue;
        if (!__CopiaTratto(at, std::max(at, sheet.start))) return false;
        at = std::max(at, sheet.end);
    }
    return at >= end || __CopiaTratto(at, end);
}

bool xlsExcel::__CopiaTratto(std::uint64_t start, std::uint64_t end) {
    std::vector<char> buffer(kPiece);
    char* const piece = buffer.data();
    InFile.clear();
    InFile.seekg(static_cast<std::streamoff>(start));
    for (std::uint64_t at = start; at < end;) {
        // The namespace declarations the workbook lacks go into its start tag.
        const std::uint64_t stop =
            at <= Source.rootInsert && Source.rootInsert < end ? Source.rootInsert : end;
        if (at == stop) {
            __Scrive(Source.rootDeclarations);
            Source.rootDeclarations.clear();
            Source.rootInsert = UINT64_MAX;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(stop - at, kPiece));
        if (!InFile.read(piece, static_cast<std::streamsize>(length))) {
            // A source cut short since its first reading is a changed one.
            if (!__SorgenteCambiata()) {
                __Rifiuta("Errore in lettura del file in input '" + Source.path + "'");
                WriteFailed = true;
            }
            return false;
        }
        __Scrive(piece, length);
        at += length;
    }
    return true;
}

void xlsExcel::xlsSheetDelete(std::string name) {
    if (!name.empty()) SheetsToDelete.insert(SheetNameKey(name));
}

void xlsExcel::xlsKeepSheetPlaces() {
    if (MergeMode && State == StateStyles) KeepPlaces = true;
}

void xlsExcel::__CopiaSheet() {
    // The worksheets that stood before the styles and stay, then whatever lies between the
    // styles and the workbook's end, less the deleted worksheets.
    for (std::size_t i = 0; i < Source.earlySheets; ++i) {
        const SourceSheet& sheet = Source.sheets[i];
        if (SheetsToDelete.count(SheetNameKey(sheet.name)) != 0) continue;
        if (!__CopiaTratto(sheet.start, sheet.end)) return;
    }
    if (KeepPlaces) {
        // The rest is copied up to each new worksheet's place as it comes, and closed at the
        // end of the writing.
        NextPlace = Source.earlySheets;
        PlaceAt = Source.restStart;
        RestCopied = false;
        return;
    }
    std::uint64_t at = Source.restStart;
    for (std::size_t i = Source.earlySheets; i < Source.sheets.size(); ++i) {
        const SourceSheet& sheet = Source.sheets[i];
        if (SheetsToDelete.count(SheetNameKey(sheet.name)) == 0) continue;
        if (!__CopiaSorgente(at, sheet.start)) return;
        at = sheet.end;
    }
    if (!__CopiaSorgente(at, Source.restEnd)) return;
    // The offsets of the first reading held only if the source is still what it was.
    if (__SorgenteCambiata()) return;
    InFile.close();
}

void xlsExcel::__CopiaFinoAlPosto(const std::string& name) {
    const bool first = NewSheets++ == 0;
    if (RestCopied) return;
    const std::string key = SheetNameKey(name);
    std::size_t place = Source.sheets.size();
    for (std::size_t i = NextPlace; i < Source.sheets.size(); ++i) {
        const std::string sheetKey = SheetNameKey(Source.sheets[i].name);
        if (sheetKey == key && SheetsToDelete.count(sheetKey) != 0) {
            place = i;
            break;
        }
    }
    if (place == Source.sheets.size()) {
        // No place of its own: after the new worksheet before it, where the copy stands.
        if (first) __CopiaResto();
        return;
    }
    for (std::size_t i = NextPlace; i <= place; ++i) {
        const SourceSheet& sheet = Source.sheets[i];
        if (SheetsToDelete.count(SheetNameKey(sheet.name)) == 0) continue;
        if (!__CopiaSorgente(PlaceAt, sheet.start)) return;
        PlaceAt = sheet.end;
    }
    NextPlace = place + 1;
}

void xlsExcel::__CopiaResto() {
    if (RestCopied) return;
    RestCopied = true;
    for (std::size_t i = NextPlace; i < Source.sheets.size(); ++i) {
        const SourceSheet& sheet = Source.sheets[i];
        if (SheetsToDelete.count(SheetNameKey(sheet.name)) == 0) continue;
        if (!__CopiaSorgente(PlaceAt, sheet.start)) return;
        PlaceAt = sheet.end;
    }
    NextPlace = Source.sheets.size();
    __CopiaSorgente(PlaceAt, Source.restEnd);
}

bool xlsExcel::__ApreSorgente() {
    const std::string refused = "Errore in apertura del file in input '" + Source.path + "'";
    // A FIFO or a device would hold the program in open or in the reading: only a regular file
    // is opened, and without waiting, should something else take its name meanwhile.
    struct stat status {};
    if (::stat(Source.path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        __Rifiuta(refused + ": non e' un file regolare");
        return false;
    }
    const int file = ::open(Source.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        __Rifiuta(refused);
        return false;
    }
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        __Rifiuta(refused + ": non e' un file regolare");
        return false;
    }
    SourceFile = file;
    Source.device = status.st_dev;
    Source.inode = status.st_ino;
    Source.size = static_cast<std::uint64_t>(status.st_size);
    Source.modified = status.st_mtim.tv_sec * INT64_C(1000000000) + status.st_mtim.tv_nsec;
    Source.changed = status.st_ctim.tv_sec * INT64_C(1000000000) + status.st_ctim.tv_nsec;
    // Both readings read this very file, through a stream of their own.
    InFile.open("/proc/self/fd/" + std::to_string(file), std::ios::in | std::ios::binary);
    if (!InFile) {
        __Rifiuta(refused);
        return false;
    }
    return true;
}

bool xlsExcel::__SorgenteCambiata() {
    if (SourceFile < 0) return false;
    struct stat opened {};
    struct stat named {};
    const bool same =
        ::fstat(SourceFile, &opened) == 0 && ::stat(Source.path.c_str(), &named) == 0 &&
        opened.st_dev == Source.device && opened.st_ino == Source.inode &&
        named.st_dev == Source.device && named.st_ino == Source.inode &&
        static_cast<std::uint64_t>(opened.st_size) == Source.size &&
        opened.st_mtim.tv_sec * INT64_C(1000000000) + opened.st_mtim.tv_nsec == Source.modified &&
        opened.st_ctim.tv_sec * INT64_C(1000000000) + opened.st_ctim.tv_nsec == Source.changed;
    if (same) return false;
    __Rifiuta(kChanged(Source.path));
    WriteFailed = true;  // the workbook is not written, and xlsClose says so
    return true;
}

void xlsExcel::__ChiudeSorgente() {
    if (InFile.is_open()) InFile.close();
    if (SourceFile >= 0) ::close(SourceFile);
    SourceFile = -1;
}
