// Fuzz target: the refresh of an .xlsx workbook in place.
//
// The input is the source workbook in one of two forms:
//   - packed: a control text, then the package's parts as plain text, each introduced by the
//     marker "\n--parte " and its name on a line of its own:
//         CONTROL\n--parte [Content_Types].xml\n<?xml ...\n--parte xl/workbook.xml\n...
//     The target packs the parts into a zip (stored, or deflated when the control says so)
//     under those names, so that mutations land in the XML the refresh reads rather than in
//     compressed bytes. The control text, read with fuzz::Input, is
//         SHEET,HEADER,FLAGS,ROWS,COLUMNS,NUMERIC,TEXT|FORMAT|
//     SHEET chooses the worksheet to refresh among the workbook's (the last choice is a name it
//     does not have: a new worksheet); HEADER is the column names' row (1-4); FLAGS: 1 deflate
//     the parts, 2 a bold style, 4 italic, 8 centred, 16 wrapped, 32 the cells take the style;
//     ROWS and COLUMNS (1-6) the size of the new data; NUMERIC a mask of the columns written
//     as numbers; TEXT a seed of the cells' text (letters and digits); FORMAT the style's
//     number format.
//   - raw: an input without the marker is the source file as it is (not a zip, a damaged zip,
//     an encrypted package...), and its size chooses the worksheet.
//
// Checked after each run: no crash, sanitizer report or leak; the source file is never
// changed; the output is there only after a success, and nothing else stays in the folder.
// After a success: the output opens as a zip; every entry of the source that the refresh has
// no business changing (anything but the workbook, its relationships, the content types, the
// styles, worksheets, tables, pivot cache definitions, charts, notes and their drawings, and
// the calculation chain) is there with the same bytes; every XML part the refresh wrote or
// changed is well-formed (unless the source's own was not); and the refreshed worksheet, found
// through the output's workbook, holds the new cells, with their text and numbers, and of the
// old ones at most those that stay beside the data, each once.
#include "FuzzSupport.h"
#include "xlsExcel.h"
#include "xlsxAggiorna.h"

#include <libxml/tree.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string kMarker = "\n--parte ";
const std::string kNewSheet = "Nuovo";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The folder of a part, with its slash ("xl/" of "xl/workbook.xml").
std::string Folder(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A relationship's target as a part name, from the folder of the part that holds it.
std::string Resolve(const std::string& base, const std::string& target) {
    const std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : base + target;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string piece = path.substr(start, end - start);
        if (piece == "..") {
            if (!pieces.empty()) pieces.pop_back();
        } else if (!piece.empty() && piece != ".") {
            pieces.push_back(piece);
        }
        start = end + 1;
    }
    std::string resolved;
    for (const std::string& piece : pieces) resolved += (resolved.empty() ? "" : "/") + piece;
    return resolved;
}

std::string RelationshipsOf(const std::string& part) {
    return Folder(part) + "_rels/" + part.substr(Folder(part).size()) + ".rels";
}

// The owner's folder of a relationships part ("xl/" of "xl/_rels/workbook.xml.rels").
std::string OwnerFolder(const std::string& rels) {
    std::string folder = Folder(rels);
    if (EndsWith(folder, "_rels/")) folder.resize(folder.size() - 6);
    return folder;
}

// Elements by local name, whatever their namespace, in document order.
void ElementsNamed(xmlNode* node, const char* name, std::vector<xmlNode*>& found) {
    for (; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0) {
            found.push_back(node);
        }
        ElementsNamed(node->children, name, found);
    }
}

std::vector<xmlNode*> ElementsNamed(xmlDoc* document, const char* name) {
    std::vector<xmlNode*> found;
    ElementsNamed(xmlDocGetRootElement(document), name, found);
    return found;
}

// An attribute by local name, whatever its namespace; `present` tells whether there is one.
std::string LocalAttribute(xmlNode* element, const char* name, bool* present = nullptr) {
    if (present) *present = false;
    for (xmlAttr* a = element->properties; a != nullptr; a = a->next) {
        // An attribute whose prefix is not declared keeps its whole name ("r:id").
        const char* local = reinterpret_cast<const char*>(a->name);
        if (const char* colon = std::strrchr(local, ':')) local = colon + 1;
        if (std::strcmp(local, name) != 0) continue;
        if (present) *present = true;
        xmlChar* value = xmlNodeListGetString(element->doc, a->children, 1);
        std::string text = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return text;
    }
    return "";
}

// A relationships part or the content types as a reader that stops at the first error still
// gets them: libxml2 in recovery mode, which keeps what comes before (and after) the fault.
fuzz::Document ParseLeniently(const std::string& bytes) {
    return fuzz::Document(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "part.xml",
                                        nullptr, XML_PARSE_RECOVER | XML_PARSE_NONET |
                                                     XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// Where the start tag of a document's first element ends (after its '>'): the prolog
// (declaration, comments, processing instructions) and that tag; the whole text when there is
// none.
std::size_t RootStartTagEnd(const std::string& text) {
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        const std::size_t end = text.find('>', at);
        if (end == std::string::npos) break;
        if (next != '?' && next != '!') return end + 1;
        at = end + 1;
    }
    return text.size();
}

// A zip package read whole: its entries by name (those that can be read), with the names
// that are there more than once or cannot be read apart.
struct Package {
    bool opened = false;
    std::map<std::string, std::string> entries;
    std::set<std::string> unusable;  // repeated, or not readable
    // What a damaged part (one whose data or checksum fails) gives before the error: a reader
    // that ignores the error reads that.
    std::map<std::string, std::string> damaged;
    std::vector<std::string> order;

    const std::string* Part(const std::string& name) const {
        const auto found = entries.find(name);
        return found == entries.end() ? nullptr : &found->second;
    }
};

Package ReadPackage(const std::string& bytes) {
    Package package;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_error_fini(&error);
    if (source == nullptr) return package;
    zip_error_init(&error);
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (zip == nullptr) {
        zip_source_free(source);
        return package;
    }
    package.opened = true;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        if (raw == nullptr) continue;
        const std::string name = raw;
        package.order.push_back(name);
        if (package.entries.count(name) || package.unusable.count(name)) {
            package.entries.erase(name);
            package.unusable.insert(name);
            continue;
        }
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        bool read = file != nullptr;
        std::string content;
        if (file != nullptr) {
            char block[65536];
            zip_int64_t n;
            while ((n = zip_fread(file, block, sizeof block)) > 0) {
                content.append(block, static_cast<std::size_t>(n));
            }
            read = n == 0;
            zip_fclose(file);
        }
        if (read) {
            package.entries[name] = content;
        } else {
            package.unusable.insert(name);
            package.damaged[name] = content;
        }
    }
    zip_discard(zip);
    return package;
}

// The workbook's worksheets as a reader finds them: the workbook part from the package's
// relationships, each sheet's part from the workbook's.
struct Sheet {
    std::string name;
    std::string part;
};

// Whether the parts that lead to the worksheets can be read as they are: the package's
// relationships, the workbook and the workbook's relationships are each absent or readable and
// well-formed for libxml2 (the refresh's reader takes some that libxml2 does not, such as an
// unknown encoding in the declaration, a name "xmlns::" or a damaged entry).
bool SheetsReadable(const Package& package) {
    std::vector<std::string> parts = {"_rels/.rels"};
    if (const std::string* root = package.Part("_rels/.rels")) {
        if (const fuzz::Document document = fuzz::ParseXml(*root)) {
            for (xmlNode* r : ElementsNamed(document.get(), "Relationship")) {
                if (EndsWith(LocalAttribute(r, "Type"), "/officeDocument")) {
                    const std::string workbook = Resolve("", LocalAttribute(r, "Target"));
                    parts.push_back(workbook);
                    parts.push_back(RelationshipsOf(workbook));
                }
            }
        }
    }
    for (const std::string& part : parts) {
        if (package.unusable.count(part)) return false;
        const std::string* text = package.Part(part);
        if (text != nullptr && !fuzz::ParseXml(*text)) return false;
    }
    return true;
}

std::vector<Sheet> ReadSheets(const Package& package) {
    std::vector<Sheet> sheets;
    const std::string* root = package.Part("_rels/.rels");
    if (root == nullptr) return sheets;
    std::string workbook;
    if (const fuzz::Document document = ParseLeniently(*root)) {
        for (xmlNode* r : ElementsNamed(document.get(), "Relationship")) {
            if (EndsWith(LocalAttribute(r, "Type"), "/officeDocument")) {
                workbook = Resolve("", LocalAttribute(r, "Target"));
            }
        }
    }
    const std::string* workbookXml = package.Part(workbook);
    if (workbookXml == nullptr) return sheets;
    std::map<std::string, std::string> targets;  // by Id
    if (const std::string* rels = package.Part(RelationshipsOf(workbook))) {
        if (const fuzz::Document document = ParseLeniently(*rels)) {
            for (xmlNode* r : ElementsNamed(document.get(), "Relationship")) {
                targets[LocalAttribute(r, "Id")] =
                    Resolve(Folder(workbook), LocalAttribute(r, "Target"));
            }
        }
    }
    // Leniently too: the refresh takes a workbook whose declaration libxml2 refuses.
    const fuzz::Document document = ParseLeniently(*workbookXml);
    if (!document) return sheets;
    // <workbook><sheets><sheet .../>: the sheets are the grandchildren of the root.
    const auto children = [](xmlNode* node) {
        std::vector<xmlNode*> elements;
        for (xmlNode* c = node ? node->children : nullptr; c != nullptr; c = c->next) {
            if (c->type == XML_ELEMENT_NODE) elements.push_back(c);
        }
        return elements;
    };
    for (xmlNode* group : children(xmlDocGetRootElement(document.get()))) {
        for (xmlNode* s : children(group)) {
            if (std::strcmp(reinterpret_cast<const char*>(s->name), "sheet") != 0) continue;
            const auto target = targets.find(LocalAttribute(s, "id"));
            sheets.push_back({LocalAttribute(s, "name"),
                              target != targets.end() ? target->second : std::string()});
        }
    }
    return sheets;
}

// The parts a refresh may rewrite or drop: the content types, the workbook and its
// relationships, and every part that a relationship of the kinds the refresh follows (from
// any relationships part) or a chart's content type names.
std::set<std::string> MayChange(const Package& package) {
    static const char* const kTypes[] = {"/officeDocument", "/worksheet",
                                         "/styles",         "/table",
                                         "/pivotCacheDefinition", "/calcChain",
                                         "/extended-properties", "/comments",
                                         "/threadedComment", "/vmlDrawing"};
    std::set<std::string> parts = {"[Content_Types].xml"};
    std::map<std::string, std::string> all = package.damaged;
    all.insert(package.entries.begin(), package.entries.end());
    for (const auto& [name, content] : all) {
        if (!EndsWith(Lower(name), ".rels")) continue;
        const fuzz::Document document = ParseLeniently(content);
        if (!document) continue;
        for (xmlNode* r : ElementsNamed(document.get(), "Relationship")) {
            const std::string type = LocalAttribute(r, "Type");
            for (const char* kind : kTypes) {
                if (!EndsWith(type, kind)) continue;
                const std::string target = Resolve(OwnerFolder(name), LocalAttribute(r, "Target"));
                parts.insert(target);
                if (std::strcmp(kind, "/officeDocument") == 0) {
                    parts.insert(RelationshipsOf(target));
                }
            }
        }
    }
    if (const std::string* types = package.Part("[Content_Types].xml")) {
        if (const fuzz::Document document = ParseLeniently(*types)) {
            for (xmlNode* o : ElementsNamed(document.get(), "Override")) {
                if (LocalAttribute(o, "ContentType").find("chart") != std::string::npos) {
                    parts.insert(Resolve("", LocalAttribute(o, "PartName")));
                }
            }
        }
    }
    return parts;
}

// Packs the parts of a packed input into a zip; false when libzip refuses them.
bool Pack(const std::vector<std::pair<std::string, std::string>>& parts, bool deflate,
          const std::string& path) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (zip == nullptr) return false;
    for (const auto& [name, content] : parts) {
        zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
        if (source == nullptr) continue;
        const zip_int64_t index =
            zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            continue;
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                 deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return false;
    }
    return true;
}

std::string ColumnLetters(int64_t column) {
    std::string letters;
    for (; column > 0; column = (column - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (column - 1) % 26));
    }
    return letters;
}

struct NewCell {
    std::string ref;
    char type;
    std::string value;
};

struct Run {
    std::size_t sheetChoice = 0;
    int32_t headerRow = 1;
    int32_t flags = 0;
    int32_t rows = 1, columns = 1;
    int32_t numeric = 0;
    std::string seed;
    std::string format;
};

int32_t Within(int32_t value, int32_t low, int32_t high) {
    const int64_t span = static_cast<int64_t>(high) - low + 1;
    return static_cast<int32_t>(low + ((static_cast<int64_t>(value) % span) + span) % span);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SilenceStandardErrorStream();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string sourcePath = fuzz::WorkFolder() + "/source.xlsx";
    const std::string outputPath = fuzz::WorkFolder() + "/output.xlsx";

    Run run;
    const std::size_t marker = input.find(kMarker);
    if (marker == std::string::npos) {
        fuzz::WriteFile(sourcePath, input);
        run.sheetChoice = size;
        run.headerRow = 1;
        run.rows = 3;
        run.columns = 2;
        run.numeric = 2;
        run.seed = "x";
    } else {
        const std::string control = input.substr(0, marker);
        fuzz::Input in(reinterpret_cast<const std::uint8_t*>(control.data()), control.size());
        run.sheetChoice = static_cast<uint32_t>(in.Int());
        run.headerRow = Within(in.Int(), 1, 4);
        run.flags = in.Int();
        run.rows = Within(in.Int(), 1, 6);
        run.columns = Within(in.Int(), 1, 6);
        run.numeric = in.Int();
        for (char c : in.Text()) {
            if (std::isalnum(static_cast<unsigned char>(c)) && run.seed.size() < 16) run.seed += c;
        }
        run.format = in.Text().substr(0, 31);
        std::vector<std::pair<std::string, std::string>> parts;
        std::size_t at = marker;
        while (at != std::string::npos) {
            const std::size_t nameAt = at + kMarker.size();
            const std::size_t next = input.find(kMarker, nameAt);
            const std::string piece = input.substr(nameAt, next == std::string::npos
                                                               ? std::string::npos
                                                               : next - nameAt);
            const std::size_t newline = piece.find('\n');
            parts.emplace_back(piece.substr(0, newline),
                               newline == std::string::npos ? "" : piece.substr(newline + 1));
            at = next;
        }
        // libzip writes no file for a package without entries: then the input is the file.
        if (!Pack(parts, (run.flags & 1) != 0, sourcePath) || !fuzz::FileExists(sourcePath)) {
            fuzz::WriteFile(sourcePath, input);
        }
    }
    const std::string source = fuzz::ReadFile(sourcePath);
    const Package before = ReadPackage(source);
    const std::vector<Sheet> sheets = ReadSheets(before);
    const std::size_t choice = run.sheetChoice % (sheets.size() + 1);
    const bool existing = choice < sheets.size() && !sheets[choice].name.empty();
    const std::string sheetName = existing ? sheets[choice].name : kNewSheet;

    // The new cells, row by row: text made of letters and digits, unique in the worksheet
    // (a table's column names stay as written), or whole numbers.
    std::vector<NewCell> cells;
    for (int32_t r = 1; r <= run.rows; ++r) {
        for (int32_t c = 1; c <= run.columns; ++c) {
            const bool number = (run.numeric >> (c - 1)) & 1;
            cells.push_back({ColumnLetters(c) + std::to_string(r), number ? 'N' : 'S',
                             number ? std::to_string(r * 1000 + c * 7)
                                    : "r" + std::to_string(r) + "c" + std::to_string(c) + run.seed});
        }
    }

    bool succeeded;
    std::string error;
    {
        xlsxAggiorna refresh(outputPath, sourcePath, run.headerRow);
        bool ok = refresh.xlsGetLastError().empty();
        const bool styled = (run.flags & 32) != 0;
        if (styled) {
            xlsStyleStruct style = refresh.DefaultStyle;
            fuzz::FillField(style.ID, "g");
            style.Bold = (run.flags & 2) ? '1' : '0';
            style.Italic = (run.flags & 4) ? '1' : '0';
            fuzz::FillField(style.Horizontal, (run.flags & 8) ? "Center" : "");
            style.WrapText = (run.flags & 16) ? '1' : '0';
            fuzz::FillField(style.NumberFormat, run.format);
            ok = refresh.xlsAddStyle(style, "g") == -1 && ok;
        }
        ok = refresh.xlsAddSheet(sheetName) == -1 && ok;
        std::size_t i = 0;
        for (int32_t r = 1; r <= run.rows; ++r) {
            for (int32_t c = 1; c <= run.columns; ++c, ++i) {
                ok = refresh.xlsWriteCell(cells[i].value, cells[i].type, styled ? "g" : "", "", 0,
                                          0, 0) == -1 &&
                     ok;
            }
            ok = refresh.xlsNewLine(0, 0, "") == -1 && ok;
        }
        ok = ok && refresh.xlsGetLastError().empty();
        // The first refusal, which a later call's may follow.
        error = refresh.xlsGetLastError();
        ok = refresh.xlsClose() == -1 && ok;
        succeeded = ok;
        if (error.empty() || succeeded) error = refresh.xlsGetLastError();
    }

    // CARTAVO_FUZZ_TRACE=1 tells each run's outcome on the standard output, when replaying.
    static const bool trace = std::getenv("CARTAVO_FUZZ_TRACE") != nullptr;
    if (trace) {
        std::printf("worksheet %s: %s\n", fuzz::Printable(sheetName).c_str(),
                    succeeded ? "refreshed" : fuzz::Printable(error).c_str());
    }
    const std::string what = "refresh of worksheet " + fuzz::Printable(sheetName) + " in " +
                             fuzz::Printable(input, 300);
    if (fuzz::ReadFile(sourcePath) != source) fuzz::Fail(what + ": the source was changed");
    if (succeeded && !error.empty()) {
        fuzz::Fail(what + ": a success with a pending error: " + fuzz::Printable(error));
    }
    fuzz::ExpectWorkFolderHolds(succeeded ? std::vector<std::string>{"output.xlsx", "source.xlsx"}
                                          : std::vector<std::string>{"source.xlsx"},
                                what);
    if (!succeeded) {
        fuzz::ClearWorkFolder();
        return 0;
    }
    if (!before.opened) fuzz::Fail(what + ": refreshed with success a source that is no zip");

    const Package after = ReadPackage(fuzz::ReadFile(outputPath));
    if (!after.opened) fuzz::Fail(what + ": the output does not open as a zip");
    // A part is copied as it is stored: one the source holds damaged stays damaged.
    for (const std::string& name : after.unusable) {
        if (!before.unusable.count(name)) {
            fuzz::Fail(what + ": the output has a part that cannot be read, or one twice: " +
                       fuzz::Printable(name));
        }
    }

    // The parts the refresh has no business with are there as they were.
    const std::set<std::string> mayChange = MayChange(before);
    for (const auto& [name, content] : before.entries) {
        if (mayChange.count(name)) continue;
        const std::string* copied = after.Part(name);
        // The relationships of a worksheet that went (a continuation the new rows no longer
        // fill) go with it.
        const std::size_t rels = name.rfind("_rels/");
        if (copied == nullptr && rels != std::string::npos && EndsWith(Lower(name), ".rels") &&
            mayChange.count(name.substr(0, rels) + name.substr(rels + 6, name.size() - rels - 11)) &&
            after.Part(name.substr(0, rels) + name.substr(rels + 6, name.size() - rels - 11)) ==
                nullptr) {
            continue;
        }
        if (copied == nullptr) fuzz::Fail(what + ": the part " + fuzz::Printable(name) + " is lost");
        if (*copied != content) {
            fuzz::Fail(what + ": the part " + fuzz::Printable(name) + " changed", content, *copied);
        }
    }
    // What the refresh wrote is well-formed: a part it changed (or added) was read whole
    // first, so a source part that is not well-formed must not be changed with success.
    for (const auto& [name, content] : after.entries) {
        const std::string lower = Lower(name);
        if (!EndsWith(lower, ".xml") && !EndsWith(lower, ".rels")) continue;
        const std::string* old = before.Part(name);
        if (old != nullptr && *old == content) continue;
        if (before.unusable.count(name)) continue;
        // A part that expat reads whole and libxml2 does not (an encoding declaration that
        // the parser created for UTF-8 ignores) may be changed, inside its root element.
        if (old != nullptr && !fuzz::ParseXml(*old)) {
            const std::size_t root = RootStartTagEnd(*old);
            if (content.compare(0, root, *old, 0, root) != 0) {
                fuzz::Fail(what + ": the part " + fuzz::Printable(name) +
                               " changed before its root element's start tag ended",
                           *old, content);
            }
            continue;
        }
        if (!fuzz::ParseXml(content)) {
            fuzz::Fail(what + ": the part " + fuzz::Printable(name) + " is not well-formed XML",
                       old ? *old : std::string("(new)"), content);
        }
    }

    // The refreshed worksheet holds the new cells, when a reader can tell which part it is.
    if (!SheetsReadable(after)) {
        fuzz::ClearWorkFolder();
        return 0;
    }
    const std::vector<Sheet> sheetsAfter = ReadSheets(after);
    const Sheet* refreshed = nullptr;
    for (const Sheet& s : sheetsAfter) {
        if (SheetNameKey(s.name) == SheetNameKey(sheetName)) {
            refreshed = &s;
            break;
        }
    }
    if (refreshed == nullptr) {
        fuzz::Fail(what + ": the output's workbook has no worksheet of that name");
    }
    const std::string* part = after.Part(refreshed->part);
    if (part == nullptr) {
        fuzz::Fail(what + ": the worksheet's part " + fuzz::Printable(refreshed->part) +
                   " is not in the output");
    }
    const fuzz::Document document = fuzz::ParseXml(*part);
    if (!document) {
        // A source worksheet that libxml2 does not take is not the refresh's doing.
        const std::string* old = before.Part(refreshed->part);
        if (old != nullptr && !fuzz::ParseXml(*old)) {
            fuzz::ClearWorkFolder();
            return 0;
        }
        fuzz::Fail(what + ": the worksheet is not well-formed XML", "", *part);
    }
    // The new cells and, once each, no more of the cells that stay beside the data than the
    // old worksheet had, unless the source worksheet was unusual (no single sheetData under
    // its root, or not well-formed for libxml2): then at least the new cells.
    bool exact = true;
    std::size_t oldCells = 0;
    if (const std::string* old = before.Part(refreshed->part)) {
        const fuzz::Document oldDocument = fuzz::ParseXml(*old);
        exact = oldDocument && ElementsNamed(oldDocument.get(), "sheetData").size() == 1 &&
                ElementsNamed(oldDocument.get(), "sheetData")[0]->parent ==
                    xmlDocGetRootElement(oldDocument.get());
        if (exact) {
            std::vector<xmlNode*> oldNodes;
            ElementsNamed(ElementsNamed(oldDocument.get(), "sheetData")[0]->children, "c",
                          oldNodes);
            oldCells = oldNodes.size();
        }
    }
    std::map<std::string, xmlNode*> found;
    std::size_t cellCount = 0;
    for (xmlNode* sheetData : ElementsNamed(document.get(), "sheetData")) {
        std::vector<xmlNode*> cellNodes;
        ElementsNamed(sheetData->children, "c", cellNodes);
        for (xmlNode* c : cellNodes) {
            found.emplace(LocalAttribute(c, "r"), c);
            ++cellCount;
        }
    }
    for (const NewCell& cell : cells) {
        const auto at = found.find(cell.ref);
        if (at == found.end()) {
            fuzz::Fail(what + ": the worksheet has no cell " + cell.ref, "", *part);
        }
        std::vector<xmlNode*> holders;
        ElementsNamed(at->second->children, cell.type == 'N' ? "v" : "is", holders);
        const std::string got = holders.size() == 1 ? fuzz::TextContent(holders[0]) : "";
        if (got != cell.value) {
            fuzz::Fail(what + ": the value of cell " + cell.ref, cell.value, got);
        }
        if (cell.type == 'S' && LocalAttribute(at->second, "t") != "inlineStr") {
            fuzz::Fail(what + ": the text cell " + cell.ref + " is not an inline string");
        }
    }
    if (exact && (found.size() != cellCount || cellCount > cells.size() + oldCells)) {
        fuzz::Fail(what + ": the worksheet holds a cell twice, or more than the new cells and "
                          "the old ones",
                   "", *part);
    }
    fuzz::ClearWorkFolder();
    return 0;
}
