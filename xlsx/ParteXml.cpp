/*
 * Reads and writes XML and formulas as text while keeping track of positions, so that a part can
 * be edited without being rebuilt. LettoreXml wraps an expat parser and passes its events on with
 * their byte offset and length in the source; from these, callers make Modifica ranges, which
 * ApplicaModifiche puts into the text. TagInizio, TestoXml and ValoreXml produce the replacement
 * text. For formulas, Visita makes one pass and reports worksheet references and names to
 * callbacks; CambiaAree uses it to change last rows, LeggeRiferimenti to list what a formula
 * refers to.
 */
#include "ParteXml.h"

#include "xlsExcel.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

// The parser is created without namespace handling, so names arrive with their prefix as written;
// NomeLocale takes it off.
LettoreXml::LettoreXml() : Parser(XML_ParserCreate(nullptr)) {
    // The static handlers get the object back through this pointer, so it must stay at the same
    // address while the parser is in use.
    XML_SetUserData(Parser, this);
    XML_SetXmlDeclHandler(Parser, __Dichiarazione);
    XML_SetElementHandler(Parser, __Inizio, __Fine);
    XML_SetCharacterDataHandler(Parser, __Testo);
}

LettoreXml::~LettoreXml() { XML_ParserFree(Parser); }

// Takes the document in consecutive pieces, ultimo marking the last. A refusal is final: later
// calls fail at once. The length is passed to expat as an int, so a piece must fit in one.
bool LettoreXml::Legge(const char* dati, std::size_t n, bool ultimo) {
    if (!Rifiuto.empty()) return false;
    if (!Iniziato && n >= 2) {
        Iniziato = true;
        const auto* b = reinterpret_cast<const unsigned char*>(dati);
        // expat would read UTF-16 but hands its text out in UTF-8, while the edits are made on the
        // source's own bytes; the byte order mark is enough to refuse it.
        if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)) {
            Rifiuto = "codifica UTF-16 non supportata";
            return false;
        }
    }
    return XML_Parse(Parser, dati, static_cast<int>(n), ultimo ? 1 : 0) == XML_STATUS_OK &&
           Rifiuto.empty();
}

void XMLCALL LettoreXml::__Dichiarazione(void* dati, const char*, const char* codifica, int) {
    auto* lettore = static_cast<LettoreXml*>(dati);
    // A declaration that names no encoding is accepted, as is UTF-8 in upper or lower case.
    if (codifica != nullptr && strcasecmp(codifica, "UTF-8") != 0) {
        lettore->Rifiuto = std::string("codifica ") + codifica + " non supportata";
        // Stopped for good, not suspended. Rifiuto is set first, so Errore can give this reason
        // and not expat's message about an aborted parse.
        XML_StopParser(lettore->Parser, XML_FALSE);
    }
}

std::string LettoreXml::Errore() const {
    if (!Rifiuto.empty()) return Rifiuto;
    return std::string(XML_ErrorString(XML_GetErrorCode(Parser))) + ", riga " +
           std::to_string(XML_GetCurrentLineNumber(Parser));
}

void XMLCALL LettoreXml::__Inizio(void* dati, const char* nome, const char** attributi) {
    auto* lettore = static_cast<LettoreXml*>(dati);
    // The callbacks are optional: an event whose function was not set is dropped.
    if (lettore->Inizio) {
        // Offset and length cover the tag from '<' to '>': <a b="1"> at byte 10 is told as 10 and
        // 9.
        lettore->Inizio(nome, attributi,
                        static_cast<uint64_t>(XML_GetCurrentByteIndex(lettore->Parser)),
                        static_cast<uint64_t>(XML_GetCurrentByteCount(lettore->Parser)));
    }
}

void XMLCALL LettoreXml::__Fine(void* dati, const char* nome) {
    auto* lettore = static_cast<LettoreXml*>(dati);
    if (lettore->Fine) {
        // A self-closing element has no end tag: its end is told with length zero, at the byte
        // after the element. Callers use this to tell the two forms apart.
        lettore->Fine(nome, static_cast<uint64_t>(XML_GetCurrentByteIndex(lettore->Parser)),
                      static_cast<uint64_t>(XML_GetCurrentByteCount(lettore->Parser)));
    }
}

void XMLCALL LettoreXml::__Testo(void* dati, const char* testo, int n) {
    auto* lettore = static_cast<LettoreXml*>(dati);
    if (lettore->Testo) {
        // n counts the characters' bytes once decoded, the last argument those in the source:
        // &amp; gives 1 and 5. The text has no terminating zero, and one run of it can come in
        // several calls.
        lettore->Testo(testo, n, static_cast<uint64_t>(XML_GetCurrentByteIndex(lettore->Parser)),
                       static_cast<uint64_t>(XML_GetCurrentByteCount(lettore->Parser)));
    }
}

// The result points into the name passed in, so it lasts as long as that does.
const char* NomeLocale(const char* nome) {
    const char* due = std::strrchr(nome, ':');
    return due != nullptr ? due + 1 : nome;
}

// The list alternates names and values and ends with a null pointer. Prefixes are ignored, so "id"
// also finds r:id; the first match wins. A missing attribute gives null, an empty one an empty
// string.
const char* Attributo(const char** attributi, const char* nome) {
    for (const char** a = attributi; a != nullptr && *a != nullptr; a += 2) {
        if (std::strcmp(NomeLocale(a[0]), nome) == 0) return a[1];
    }
    return nullptr;
}

// Finds where an attribute's value stands in a start tag kept as text, quotes left out: in <c
// r="B2" s="3"> the value of s is [13, 14). When it returns false, da and a are as they were.
bool PostoAttributo(const std::string& tag, const char* nome, std::size_t& da, std::size_t& a) {
    const std::size_t lunghezza = std::strlen(nome);
    // The search begins after the element's name, which could itself contain the attribute's.
    const std::size_t fineNome = tag.find_first_of(" \t\r\n/>");
    for (std::size_t i = tag.find(nome, fineNome == std::string::npos ? 0 : fineNome);
         i != std::string::npos; i = tag.find(nome, i + 1)) {
        // A blank must come before the name, so "id" is not found inside r:id or sheetId.
        if (i == 0 || !std::isspace(static_cast<unsigned char>(tag[i - 1]))) continue;
        std::size_t k = i + lunghezza;
        while (k < tag.size() && std::isspace(static_cast<unsigned char>(tag[k]))) ++k;
        // The equals sign, with blanks allowed around it, rules out a longer name that begins the
        // same way.
        if (k >= tag.size() || tag[k] != '=') continue;
        ++k;
        while (k < tag.size() && std::isspace(static_cast<unsigned char>(tag[k]))) ++k;
        if (k >= tag.size() || (tag[k] != '"' && tag[k] != '\'')) continue;
        // The value ends at the same kind of quote that opened it; the other kind may stand
        // inside.
        const std::size_t fine = tag.find(tag[k], k + 1);
        if (fine == std::string::npos) return false;
        da = k + 1;
        a = fine;
        return true;
    }
    return false;
}

// The value comes as written in the tag, entities not decoded. A missing attribute and an empty
// one both give an empty string.
std::string ValoreAttributo(const std::string& tag, const char* nome) {
    std::size_t da = 0, a = 0;
    return PostoAttributo(tag, nome, da, a) ? tag.substr(da, a - da) : std::string();
}

namespace {

std::string Escape(const std::string& testo, bool attributo) {
    // Text with nothing to escape is returned as it is. Quotes, line feeds and tabs matter in
    // attributes alone.
    if (testo.find_first_of(attributo ? "&<>\"\r\n\t" : "&<>\r") == std::string::npos) {
        return testo;
    }
    std::string uscita;
    uscita.reserve(testo.size() + 16);
    for (const char c : testo) {
        switch (c) {
            case '&': uscita += "&amp;"; break;
            case '<': uscita += "&lt;"; break;
            case '>': uscita += "&gt;"; break;
            case '"': attributo ? uscita += "&quot;" : uscita += c; break;
            // Kept through a reader's normalisation of line ends and of attributes' blanks.
            case '\r': uscita += "&#13;"; break;
            case '\n': attributo ? uscita += "&#10;" : uscita += c; break;
            case '\t': attributo ? uscita += "&#9;" : uscita += c; break;
            default: uscita += c;
        }
    }
    return uscita;
}

bool Lettera(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool Cifra(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Bytes from 0x80 up belong to UTF-8 characters outside ASCII; counting them in keeps a name such
// as Città in one piece.
bool CarattereDiNome(unsigned char c) {
    return Lettera(c) || Cifra(c) || c == '_' || c == '.' || c == '\\' || c >= 0x80;
}

// A cell reference at i ($A$1, A1): its column and row, and where its row's digits are.
bool LeggeCella(const std::string& t, std::size_t& i, int64_t& riga, int64_t& colonna,
                std::size_t& inizioRiga) {
    // The reading goes on in k, so a caller's i does not move when there is no cell here.
    std::size_t k = i;
    if (k < t.size() && t[k] == '$') ++k;
    int64_t c = 0;
    std::size_t lettere = 0;
    // Letters count in base 26 starting from 1: AB is 1 * 26 + 2 = 28. A fourth letter is read
    // just to be refused below, as columns have three at most.
    while (k < t.size() && Lettera(static_cast<unsigned char>(t[k])) && lettere < 4) {
        c = c * 26 + (std::toupper(static_cast<unsigned char>(t[k])) - 'A' + 1);
        ++k, ++lettere;
    }
    if (lettere == 0 || lettere > 3) return false;
    if (k < t.size() && t[k] == '$') ++k;
    inizioRiga = k;
    int64_t r = 0;
    std::size_t cifre = 0;
    // Eight digits at most keep the number small; a ninth would count as a name's character and
    // have the reference refused below.
    while (k < t.size() && Cifra(static_cast<unsigned char>(t[k])) && cifre < 8) {
        r = r * 10 + (t[k] - '0');
        ++k, ++cifre;
    }
    if (cifre == 0 || r == 0) return false;
    // A cell must end here: A1B is a name, and LOG10( is a function although it begins like a
    // cell.
    if (k < t.size() && (CarattereDiNome(static_cast<unsigned char>(t[k])) || t[k] == '(')) {
        return false;
    }
    riga = r;
    colonna = c;
    i = k;
    return true;
}

namespace {

// The formula's pieces in order: each worksheet reference with its area, each name.
struct Visitatore {
    // foglio, the area, where the last row's digits start and end (0, 0 without an area).
    std::function<void(const std::string&, const Area*, std::size_t, std::size_t)> foglio;
    // Gets the words not followed by '!', with funzione true when a parenthesis comes right after.
    // Cells without a worksheet come here too: A1 as "A1", $A$1 as "A".
    std::function<void(const std::string&, bool funzione)> nome;
};

// Walks the formula once from left to right. Strings and bracketed pieces are skipped, so what
// looks like a reference inside them is not reported; a number is skipped with the letters
// attached to it, so 1E5 does not yield a name E5.
void Visita(const std::string& t, const Visitatore& v) {
    std::size_t i = 0;
    const auto dopoFoglio = [&](const std::string& foglio) {
        // i is past the '!'
        Area area;
        std::size_t k = i, inizio1 = 0, inizio2 = 0;
        if (LeggeCella(t, k, area.riga1, area.colonna1, inizio1)) {
            std::size_t fine = k;
            // A single cell is an area with equal corners, and its own row digits are then those
            // of the last row.
            area.riga2 = area.riga1;
            area.colonna2 = area.colonna1;
            inizio2 = inizio1;
            // For Dati!$A$3:$E$40 the second cell is read as well, and the positions given are
            // those of "40", from 13 to 15.
            if (k < t.size() && t[k] == ':') {
                std::size_t j = k + 1;
                if (LeggeCella(t, j, area.riga2, area.colonna2, inizio2)) fine = k = j;
            }
            v.foglio(foglio, &area, inizio2, fine);
            i = fine;
            return;
        }
        // What follows is no cell, as in Dati!Totale or Dati!A:C. i stays just past the '!', so
        // the rest is still visited and Totale is reported as a name.
        v.foglio(foglio, nullptr, 0, 0);
    };
    while (i < t.size()) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '"') {
            ++i;
            while (i < t.size()) {
                // A doubled quote is part of the string and does not close it.
                if (t[i] == '"' && i + 1 < t.size() && t[i + 1] == '"') i += 2;
                else if (t[i++] == '"') break;
            }
        } else if (c == '\'') {
            std::string foglio;
            ++i;
            while (i < t.size()) {
                // A doubled apostrophe stands for one: 'L''anno'!A1 is told as L'anno.
                if (t[i] == '\'' && i + 1 < t.size() && t[i + 1] == '\'') {
                    foglio += '\'';
                    i += 2;
                } else if (t[i] == '\'') {
                    ++i;
                    break;
                } else {
                    foglio += t[i++];
                }
            }
            if (i < t.size() && t[i] == '!') {
                ++i;
                // An external workbook's "[1]" comes first: it is not one of ours.
                if (!foglio.empty() && foglio.front() == '[') continue;
                // 'Gen:Mar 2'!A1 is a span of worksheets, told as "Gen:Mar 2".
                dopoFoglio(foglio);
            }
        } else if (c == '[') {
            // An external workbook's number, or a table's column: skipped with what it holds.
            int livello = 0;
            // Brackets nest, as in Tabella[[#Data],[Costo]], so the piece ends when the level is
            // back to zero. If it is not closed, the rest of the formula is skipped.
            while (i < t.size()) {
                if (t[i] == '[') ++livello;
                if (t[i] == ']' && --livello == 0) {
                    ++i;
                    break;
                }
                ++i;
            }
            // "[1]Foglio!A1" names another workbook's worksheet.
            while (i < t.size() && CarattereDiNome(static_cast<unsigned char>(t[i]))) ++i;
            if (i < t.size() && t[i] == '!') ++i;
        } else if (Lettera(c) || c == '_' || c == '\\' || c >= 0x80) {
            const std::size_t inizio = i;
            while (i < t.size() && CarattereDiNome(static_cast<unsigned char>(t[i]))) ++i;
            std::string nome = t.substr(inizio, i - inizio);
            // Gen:Mar!A1, a span of worksheets (no cell is followed by '!'), told as "Gen:Mar".
            if (i + 1 < t.size() && t[i] == ':') {
                std::size_t j = i + 1;
                const auto primo = static_cast<unsigned char>(t[j]);
                if (Lettera(primo) || primo == '_' || primo == '\\' || primo >= 0x80) {
                    while (j < t.size() && CarattereDiNome(static_cast<unsigned char>(t[j]))) ++j;
                    // Without the '!' the colon separates two cells or names, as in A1:B2: i stays
                    // on it and the two words are reported one at a time.
                    if (j < t.size() && t[j] == '!') {
                        nome = t.substr(inizio, j - inizio);
                        i = j;
                    }
                }
            }
            if (i < t.size() && t[i] == '!') {
                ++i;
                dopoFoglio(nome);
            } else {
                v.nome(nome, i < t.size() && t[i] == '(');
            }
        } else if (Cifra(c)) {
            while (i < t.size() && (CarattereDiNome(static_cast<unsigned char>(t[i])))) ++i;
        } else {
            ++i;
        }
    }
}

}  // namespace

// The colon is kept, so the result can be put straight before an element's name: "x:sheets" gives
// "x:".
std::string Prefisso(const std::string& nome) {
    const std::size_t due = nome.find(':');
    return due == std::string::npos ? std::string() : nome.substr(0, due + 1);
}

std::string Maiuscole(std::string testo) {
    for (char& c : testo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return testo;
}

std::string TestoXml(const std::string& testo) { return Escape(testo, false); }
std::string ValoreXml(const std::string& testo) { return Escape(testo, true); }

// Writes a start tag with its attributes in their order, setting nome to valore: in place if it is
// there, at the end otherwise. An empty nome sets nothing. Names are compared with their prefix,
// unlike in Attributo, so "id" does not touch r:id.
std::string TagInizio(const char* elemento, const char** attributi, const std::string& nome,
                      const std::string& valore, bool vuoto) {
    std::string tag = std::string("<") + elemento;
    bool messo = nome.empty();
    for (const char** a = attributi; a != nullptr && *a != nullptr; a += 2) {
        tag += ' ';
        tag += a[0];
        tag += "=\"";
        if (!messo && nome == a[0]) {
            tag += ValoreXml(valore);
            messo = true;
        } else {
            // Values from the parser arrive with their entities decoded, so they must be escaped
            // again.
            tag += ValoreXml(a[1]);
        }
        tag += '"';
    }
    if (!messo) tag += " " + nome + "=\"" + ValoreXml(valore) + "\"";
    tag += vuoto ? "/>" : ">";
    return tag;
}

// Offsets refer to the text passed in, so the edits can be collected in a different order. {1, 3,
// "X"} on "abcdef" gives "aXdef".
std::string ApplicaModifiche(const std::string& testo, std::vector<Modifica> modifiche) {
    // An insertion at a place where a replacement starts goes before it.
    std::sort(modifiche.begin(), modifiche.end(), [](const Modifica& a, const Modifica& b) {
        return a.da != b.da ? a.da < b.da : a.a < b.a;
    });
    std::string uscita;
    uscita.reserve(testo.size() + 256);
    uint64_t copiato = 0;
    for (const Modifica& m : modifiche) {
        // The ranges must lie within the text and not overlap: both numbers are unsigned, and a
        // start before copiato would wrap to a huge length.
        uscita.append(testo, copiato, m.da - copiato);
        uscita += m.testo;
        copiato = m.a;
    }
    uscita.append(testo, copiato, std::string::npos);
    return uscita;
}

// There is no zero digit, hence the minus one: for 28 the remainder is 1, B, and what is left is
// 1, A, which gives AB. Zero or less gives an empty string.
std::string LettereColonna(int64_t colonna) {
    std::string lettere;
    while (colonna > 0) {
        const int64_t resto = (colonna - 1) % 26;
        lettere.insert(lettere.begin(), static_cast<char>('A' + resto));
        colonna = (colonna - 1) / 26;
    }
    return lettere;
}

std::string RiferimentoCella(int64_t riga, int64_t colonna) {
    return LettereColonna(colonna) + std::to_string(riga);
}

std::string RiferimentoArea(int64_t riga1, int64_t colonna1, int64_t riga2, int64_t colonna2) {
    return RiferimentoCella(riga1, colonna1) + ":" + RiferimentoCella(riga2, colonna2);
}

// Reads a plain area with no worksheet. The text must hold nothing else: B2 gives equal corners,
// while "A1:B2 C3" is refused. On false, area may be partly filled.
bool LeggeArea(const std::string& testo, Area& area) {
    std::size_t i = 0, inizio = 0;
    if (!LeggeCella(testo, i, area.riga1, area.colonna1, inizio)) return false;
    area.riga2 = area.riga1;
    area.colonna2 = area.colonna1;
    if (i == testo.size()) return true;
    if (testo[i] != ':') return false;
    ++i;
    return LeggeCella(testo, i, area.riga2, area.colonna2, inizio) && i == testo.size();
}

// Asks cambia for the new last row of each area that names its worksheet; areas without one are
// not passed to it.
std::string CambiaAree(const std::string& formula,
                       const std::function<int64_t(const std::string&, const Area&)>& cambia) {
    std::vector<Modifica> modifiche;
    Visitatore v;
    v.foglio = [&](const std::string& foglio, const Area* area, std::size_t da, std::size_t a) {
        if (area == nullptr) return;
        const int64_t riga = cambia(foglio, *area);
        // Zero or less, or the same row, leaves the area alone. Otherwise just the last row's
        // digits are replaced, so the dollar signs and the first corner stay: with 25,
        // Dati!$A$2:$E$10 becomes Dati!$A$2:$E$25.
        if (riga > 0 && riga != area->riga2) modifiche.push_back({da, a, std::to_string(riga)});
    };
    // Visita calls both functions without testing them, and an empty std::function would throw.
    v.nome = [](const std::string&, bool) {};
    Visita(formula, v);
    if (modifiche.empty()) return formula;
    return ApplicaModifiche(formula, modifiche);
}

// Adds to what riferimenti already holds, repeats included, so the references of several formulas
// can be gathered in one.
void LeggeRiferimenti(const std::string& formula, RiferimentiFormula& riferimenti) {
    Visitatore v;
    v.foglio = [&](const std::string& foglio, const Area*, std::size_t, std::size_t) {
        // No worksheet's name holds a colon: one that does is a span.
        const std::size_t due = foglio.find(':');
        if (due == std::string::npos) {
            riferimenti.fogli.push_back(foglio);
            return;
        }
        // "Gen:Mar 2" gives the pair Gen and Mar 2, and both ends also go among the worksheets.
        // Those in between depend on the workbook's order, which is not known here;
        // AggiungeFogliIntervalli adds them.
        riferimenti.intervalli.emplace_back(foglio.substr(0, due), foglio.substr(due + 1));
        riferimenti.fogli.push_back(foglio.substr(0, due));
        riferimenti.fogli.push_back(foglio.substr(due + 1));
    };
    v.nome = [&](const std::string& nome, bool funzione) {
        if (funzione) {
            const std::string nomeFunzione = Maiuscole(nome);
            // INDIRECT makes its reference from text when the formula is calculated, so the
            // worksheets it reads cannot be told from the formula.
            if (nomeFunzione == "INDIRECT" || nomeFunzione == "_XLFN.INDIRECT") {
                riferimenti.indiretta = true;
            }
            return;
        }
        riferimenti.nomi.push_back(nome);
    };
    Visita(formula, v);
}

std::vector<std::string> FogliIntervallo(const std::vector<std::string>& ordine,
                                         const std::string& primo, const std::string& ultimo) {
    const std::string chiavePrimo = SheetNameKey(primo), chiaveUltimo = SheetNameKey(ultimo);
    // The size of ordine stands for "not found"; the first worksheet that matches is kept.
    std::size_t da = ordine.size(), a = ordine.size();
    for (std::size_t k = 0; k < ordine.size(); ++k) {
        const std::string chiave = SheetNameKey(ordine[k]);
        if (chiave == chiavePrimo && da == ordine.size()) da = k;
        if (chiave == chiaveUltimo && a == ordine.size()) a = k;
    }
    // With one end missing the span cannot be placed, and no worksheet is returned.
    if (da == ordine.size() || a == ordine.size()) return {};
    // A span written from its last worksheet to its first covers the same ones.
    if (da > a) std::swap(da, a);
    // Both ends are included: in Gen, Feb, Mar, Apr, the span from Mar to Gen gives Gen, Feb, Mar.
    return std::vector<std::string>(ordine.begin() + static_cast<std::ptrdiff_t>(da),
                                    ordine.begin() + static_cast<std::ptrdiff_t>(a) + 1);
}

// Called after LeggeRiferimenti, which fills intervalli. The ends are already in fogli and are
// added once more, so a worksheet can be listed twice.
void AggiungeFogliIntervalli(RiferimentiFormula& riferimenti,
                             const std::vector<std::string>& ordine) {
    for (const auto& [primo, ultimo] : riferimenti.intervalli) {
        for (const std::string& foglio : FogliIntervallo(ordine, primo, ultimo)) {
            riferimenti.fogli.push_back(foglio);
        }
    }
}
