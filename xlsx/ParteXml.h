// The XML of a package's parts as the refresh of a workbook reads and changes it: a reader that
// tells where in the bytes each element and text is, so that a part can be copied with a few
// pieces replaced and every other byte as it was; escaping; and the cell references of
// formulas, which follow a worksheet's new size.
#pragma once

#include <expat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// An expat parser without namespace processing (prefixes stay in the names, and namespace
// declarations are attributes like the others), whose handlers are told the position and
// length in bytes of what they see. A document in another encoding than UTF-8 (declared, or
// UTF-16 by its byte order mark) is refused: the bytes of the parts are changed as UTF-8.
class LettoreXml {
public:
    // nome: the element's name with its prefix; attributi: name, value, ..., nullptr.
    std::function<void(const char* nome, const char** attributi, uint64_t inizio,
                       uint64_t lunghezza)>
        Inizio;
    // For an empty element (<a/>) the end follows its start, with length 0.
    std::function<void(const char* nome, uint64_t inizio, uint64_t lunghezza)> Fine;
    // Text as the parser gives it, in pieces; inizio and lunghezza are those of the bytes.
    std::function<void(const char* testo, int n, uint64_t inizio, uint64_t lunghezza)> Testo;

    LettoreXml();
    ~LettoreXml();
    LettoreXml(const LettoreXml&) = delete;
    LettoreXml& operator=(const LettoreXml&) = delete;

    // Reads the next piece of the document; ultimo for the last. False when it is not
    // well-formed: Errore says why and where.
    bool Legge(const char* dati, std::size_t n, bool ultimo);
    std::string Errore() const;

private:
    XML_Parser Parser;
    bool Iniziato = false;
    std::string Rifiuto;  // why the document was refused before the parser's own errors
    static void XMLCALL __Dichiarazione(void* dati, const char* versione, const char* codifica,
                                        int autonomo);
    static void XMLCALL __Inizio(void* dati, const char* nome, const char** attributi);
    static void XMLCALL __Fine(void* dati, const char* nome);
    static void XMLCALL __Testo(void* dati, const char* testo, int n);
};

// The name without its prefix.
const char* NomeLocale(const char* nome);
// The prefix of the name with its colon ("x:" of "x:row"), or empty.
std::string Prefisso(const std::string& nome);
// The value of an attribute (by its name without prefix), or nullptr.
const char* Attributo(const char** attributi, const char* nome);

// Where the value of an attribute is in an element's start tag as written (quotes left out,
// entities left), by its name as written; false when the tag has no such attribute.
bool PostoAttributo(const std::string& tag, const char* nome, std::size_t& da, std::size_t& a);
// That value, or empty.
std::string ValoreAttributo(const std::string& tag, const char* nome);

// Text escaped for an element's content (& < >) or an attribute's value (& < > ").
std::string TestoXml(const std::string& testo);
std::string ValoreXml(const std::string& testo);

// A start tag written again from its name and attributes, with one attribute set (added at the
// end when missing) unless nome is empty; vuoto closes it as an empty element.
std::string TagInizio(const char* elemento, const char** attributi, const std::string& nome,
                      const std::string& valore, bool vuoto);

// A replacement of bytes [da, a) of a part.
struct Modifica {
    uint64_t da;
    uint64_t a;
    std::string testo;
};
// The text with the replacements made (sorted by position, not overlapping).
std::string ApplicaModifiche(const std::string& testo, std::vector<Modifica> modifiche);

// The text with its ASCII letters in upper case, as names in formulas are compared.
std::string Maiuscole(std::string testo);

// The column's letters (1: "A") and a cell's reference ("B3").
std::string LettereColonna(int64_t colonna);
std::string RiferimentoCella(int64_t riga, int64_t colonna);
std::string RiferimentoArea(int64_t riga1, int64_t colonna1, int64_t riga2, int64_t colonna2);

// A rectangle of cells, from 1; false when the text is no reference "A1" or "A1:C9".
struct Area {
    int64_t riga1 = 0, colonna1 = 0, riga2 = 0, colonna2 = 0;
};
bool LeggeArea(const std::string& testo, Area& area);

// A character of a name in a formula: letters, digits, _ . \ and anything beyond ASCII.
bool CarattereDiNome(unsigned char c);
// A cell reference at i of a formula's text ($A$1, A1): its row and column, and where its
// row's digits start; i moves past it. False when none is there (letters and digits that go on
// as a name, or a function's name before its parenthesis).
bool LeggeCella(const std::string& testo, std::size_t& i, int64_t& riga, int64_t& colonna,
                std::size_t& inizioRiga);

// The areas of a formula (a defined name's, a chart series') that name a worksheet:
// cambia(foglio, area) gives the area's new last row, or 0 to leave it. Returns the formula
// with those rows changed (the $ signs kept), or the formula itself.
std::string CambiaAree(const std::string& formula,
                       const std::function<int64_t(const std::string& foglio, const Area&)>& cambia);

// What a formula may read from outside its own worksheet: the worksheets it names, the other
// names it uses (defined names, tables), and whether it builds references from text
// (INDIRECT), which may read anything.
struct RiferimentiFormula {
    std::vector<std::string> fogli;  // as written, unquoted
    std::vector<std::string> nomi;
    bool indiretta = false;
    // Spans of worksheets (Gen:Mar!C2:C9): the first and the last as written. Both are in
    // fogli too; the ones between them are known only from the workbook's order.
    std::vector<std::pair<std::string, std::string>> intervalli;
};
void LeggeRiferimenti(const std::string& formula, RiferimentiFormula& riferimenti);

// The worksheets a span covers, from ordine (the workbook's worksheets in their order; names
// compared as a reader compares them), or none when either end is not there.
std::vector<std::string> FogliIntervallo(const std::vector<std::string>& ordine,
                                         const std::string& primo, const std::string& ultimo);
// Adds to fogli the worksheets of every span of the formula.
void AggiungeFogliIntervalli(RiferimentiFormula& riferimenti,
                             const std::vector<std::string>& ordine);
