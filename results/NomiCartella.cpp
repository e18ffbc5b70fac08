/*
 * Collects worksheet names and style IDs by streaming a workbook through expat. The file is opened
 * and checked first, then fed to the parser in blocks, and the start-element handler appends to
 * the result as elements arrive. The result counts as read only once the whole file has been
 * parsed without an error.
 */
#include "NomiCartella.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Expat reports a namespaced name as URI, separator, local name: the final "|" must be the
// separator given to XML_ParserCreateNS.
const char kSpreadsheet[] = "urn:schemas-microsoft-com:office:spreadsheet|";

// The local name of a name in the SpreadsheetML namespace, or null.
const char* Locale(const XML_Char* nome) {
    return std::strncmp(nome, kSpreadsheet, sizeof kSpreadsheet - 1) == 0
               ? nome + sizeof kSpreadsheet - 1
               : nullptr;
}

const char* Attributo(const XML_Char** attributi, const char* locale) {
    // Names and values alternate up to a null pointer. An attribute without a prefix has no
    // namespace, so it is not matched.
    for (int i = 0; attributi[i]; i += 2) {
        const char* nome = Locale(attributi[i]);
        if (nome && std::strcmp(nome, locale) == 0) return attributi[i + 1];
    }
    return nullptr;
}

void XMLCALL Inizio(void* dati, const XML_Char* nome, const XML_Char** attributi) {
    NomiCartella& nomi = *static_cast<NomiCartella*>(dati);
    const char* locale = Locale(nome);
    if (!locale) return;
    if (std::strcmp(locale, "Worksheet") == 0) {
        const char* foglio = Attributo(attributi, "Name");
        // Copied into a string, since expat's text is valid only during the call.
        if (foglio) nomi.fogli.push_back(foglio);
    } else if (std::strcmp(locale, "Style") == 0) {
        const char* stile = Attributo(attributi, "ID");
        if (stile) nomi.stili.push_back(stile);
    }
}

struct ChiudeFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct LiberaParser {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

}  // namespace

NomiCartella LeggeNomiCartella(const std::string& file) {
    NomiCartella nomi;
    // Only a regular file, opened without waiting: a FIFO would hold the program.
    const int aperto = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (aperto < 0) return nomi;
    struct stat stato {};
    // Checks the open descriptor rather than the path, so the file tested is the one read.
    if (::fstat(aperto, &stato) != 0 || !S_ISREG(stato.st_mode)) {
        ::close(aperto);
        return nomi;
    }
    // From here the stream owns the descriptor and closes it; only when fdopen fails is it still
    // to be closed by hand.
    std::unique_ptr<std::FILE, ChiudeFile> in(::fdopen(aperto, "rb"));
    if (!in) {
        ::close(aperto);
        return nomi;
    }
    std::unique_ptr<XML_ParserStruct, LiberaParser> parser(XML_ParserCreateNS(nullptr, '|'));
    if (!parser) return nomi;
    XML_SetUserData(parser.get(), &nomi);
    XML_SetStartElementHandler(parser.get(), Inizio);
    char blocco[1 << 16];
    for (;;) {
        const std::size_t letti = std::fread(blocco, 1, sizeof blocco, in.get());
        // A short block is the last. A file of exactly 65536 bytes needs a second, empty read to
        // tell the parser that it has ended.
        const bool ultimo = letti < sizeof blocco;
        if (XML_Parse(parser.get(), blocco, static_cast<int>(letti), ultimo) ==
            XML_STATUS_ERROR) {
            // Drops the names gathered before the error.
            return NomiCartella{};
        }
        if (ultimo) break;
    }
    // A read error also gives a short block, so it is told apart from the end of the file here.
    nomi.letti = !std::ferror(in.get());
    return nomi;
}
