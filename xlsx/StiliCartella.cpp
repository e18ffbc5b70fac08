/*
 * Adds cell formats to a style sheet by editing its text. LeggeStili walks the XML once and
 * records in LetturaStili the offsets of the lists and the exact text of their items. CellaStile
 * then turns a requested style into a font, a number format and a cell format, reusing what is
 * there and queueing what is new. NumeraStili inserts the queued elements at the ends of the lists
 * and corrects their counts. The offsets refer to the text as read, so the edits are gathered
 * first and applied together.
 */
#include "StiliCartella.h"

#include "PacchettoXlsx.h"
#include "RegoleXlsx.h"

#include <algorithm>

namespace {

// An attribute's text with the five entities and character references made characters.
std::string TestoDaXml(const std::string& testo) {
    // Decodes in a single pass, never rereading its own output: "&amp;lt;" becomes "&lt;" and not
    // "<". An entity it does not know, or an ampersand with no semicolon after it, stays as
    // written.
    std::string risultato;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] != '&') {
            risultato += testo[i];
            continue;
        }
        const std::size_t fine = testo.find(';', i);
        if (fine == std::string::npos) {
            risultato += testo.substr(i);
            break;
        }
        const std::string entita = testo.substr(i + 1, fine - i - 1);
        static const std::map<std::string, char> kEntita = {
            {"quot", '"'}, {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}};
        const auto nota = kEntita.find(entita);
        if (nota != kEntita.end()) {
            risultato += nota->second;
        } else if (!entita.empty() && entita[0] == '#') {
            // Hexadecimal after "#x", decimal after "#": both "#x41" and "#65" give 65, the letter
            // A, while "#8364" is beyond ASCII and gives '?'.
            const long codice = entita.size() > 1 && (entita[1] == 'x' || entita[1] == 'X')
                                    ? std::strtol(entita.c_str() + 2, nullptr, 16)
                                    : std::strtol(entita.c_str() + 1, nullptr, 10);
            // A format's code is read for its letters: a character beyond ASCII stands as '?'.
            risultato += codice > 0 && codice < 128 ? static_cast<char>(codice) : '?';
        } else {
            risultato += testo.substr(i, fine - i + 1);
        }
        i = fine;
    }
    return risultato;
}

// The style sheet as it was: where its lists of number formats, fonts and cell formats are and
// end, what they hold, and the first font's content without bold and italic.
struct LetturaStili {
    Elemento numFmts, fonts, cellXfs;
    // Offsets of the lists' end tags, where new items go; 0 while the list has not ended.
    uint64_t fineNumFmts = 0, fineFonts = 0, fineCellXfs = 0;
    // Items as exact text in document order: the position of a font or cell format is the number
    // that refers to it.
    std::vector<std::string> fontEsistenti, xfEsistenti, formatiEsistenti;
    std::string primoFont;
    // New number formats take the next id: 164 at the lowest, or 171 when the workbook already
    // uses 170.
    int64_t ultimoFormato = 163;
    std::string x;  // the prefix of the style sheet's elements
};

bool LeggeStili(const std::string& stili, LetturaStili& l) {
    // Depth 1 is the root, 2 the lists, 3 their items, 4 an item's children. It grows on entering
    // Inizio and shrinks at the end of Fine, so both see an element at the same depth.
    int profondita = 0;
    uint64_t figlioDa = 0, figlioContenuto = 0;
    std::vector<Modifica> senzaStile;  // <b/> and <i/> of the first font
    LettoreXml lettore;
    lettore.Inizio = [&](const char* q, const char** a, uint64_t da, uint64_t n) {
        ++profondita;
        const std::string locale = NomeLocale(q);
        if (profondita == 1) l.x = Prefisso(q);
        const auto prende = [&](Elemento& e) {
            e.trovato = true;
            e.da = da;
            e.lunghezza = n;
            e.nome = q;
            e.attributi = Attributi(a);
            e.vuoto = stili.compare(da + n - 2, 2, "/>") == 0;
        };
        if (profondita == 2 && locale == "numFmts") prende(l.numFmts);
        if (profondita == 2 && locale == "fonts") prende(l.fonts);
        if (profondita == 2 && locale == "cellXfs") prende(l.cellXfs);
        if (profondita == 3) {
            figlioDa = da;
            figlioContenuto = da + n;
        }
        if (profondita == 3 && locale == "numFmt" && Attributo(a, "numFmtId")) {
            l.ultimoFormato =
                std::max<int64_t>(l.ultimoFormato, std::atoll(Attributo(a, "numFmtId")));
        }
        // An empty fontEsistenti means the first font has not ended yet, so only its own bold and
        // italic are marked for removal. The offsets are relative to the font's content, because
        // that is the text primoFont is cut from.
        if (profondita == 4 && l.fontEsistenti.empty() && l.fonts.trovato && l.fineFonts == 0 &&
            (locale == "b" || locale == "i")) {
            senzaStile.push_back({da - figlioContenuto, da + n - figlioContenuto, ""});
        }
    };
    lettore.Fine = [&](const char* q, uint64_t da, uint64_t n) {
        const std::string locale = NomeLocale(q);
        if (profondita == 2 && locale == "numFmts") l.fineNumFmts = da;
        if (profondita == 2 && locale == "fonts") l.fineFonts = da;
        if (profondita == 2 && locale == "cellXfs") l.fineCellXfs = da;
        if (profondita == 3) {
            // An element closed in its own start tag reports an end of length 0, so its text stops
            // where that tag stops.
            const uint64_t fine = n > 0 ? da + n : figlioContenuto;
            const std::string intero = stili.substr(figlioDa, fine - figlioDa);
            if (locale == "font" && l.fonts.trovato && l.fineFonts == 0) {
                if (l.fontEsistenti.empty() && n > 0) {
                    l.primoFont = ApplicaModifiche(
                        stili.substr(figlioContenuto, da - figlioContenuto), senzaStile);
                }
                l.fontEsistenti.push_back(intero);
            }
            // Other lists may hold xf elements at this depth too, such as cellStyleXfs; only those
            // between the start and end of cellXfs count.
            if (locale == "xf" && l.cellXfs.trovato && l.fineCellXfs == 0) {
                l.xfEsistenti.push_back(intero);
            }
            if (locale == "numFmt") l.formatiEsistenti.push_back(intero);
        }
        // Bold or italic written with a separate end tag: the removal is stretched to cover that
        // tag as well, or it would be left unpaired in primoFont.
        if (profondita == 4 && !senzaStile.empty() && n > 0 && l.fontEsistenti.empty() &&
            (locale == "b" || locale == "i")) {
            senzaStile.back().a = da + n - figlioContenuto;
        }
        --profondita;
    };
    return LeggeTutto(lettore, stili) && l.fonts.trovato && l.cellXfs.trovato &&
           l.fineFonts != 0 && l.fineCellXfs != 0;
}

// The number of an element among those there, added when it is not.
int64_t Numero(std::vector<std::string>& elenco, const std::string& elemento, std::string& nuovi) {
    // Compares whole texts, so the same font with its attributes in another order counts as new. A
    // new element also joins elenco, so a later style that asks for it gets the same number: with
    // three items present, the first addition is number 3.
    const auto trovato = std::find(elenco.begin(), elenco.end(), elemento);
    if (trovato != elenco.end()) return static_cast<int64_t>(trovato - elenco.begin());
    elenco.push_back(elemento);
    nuovi += elemento;
    return static_cast<int64_t>(elenco.size() - 1);
}

// A style's number format: a named one's id, the workbook's own of the same code, or a new one.
int64_t FormatoStile(const StileNuovo& stile, LetturaStili& l, std::string& nuoviFormati) {
    int64_t formato = 0;
    if (stile.formato.empty()) return formato;
    if (const NamedFormat* noto = FindNamedFormat(stile.formato)) return noto->index;
    // The closing quote is part of the search, so the code 0 does not match a format whose code is
    // 0.00. The search runs on the raw element, hence the escaped form.
    const std::string codice = "formatCode=\"" + ValoreXml(stile.formato) + "\"";
    for (const std::string& f : l.formatiEsistenti) {
        const std::size_t dove = f.find(codice);
        const std::size_t id = f.find("numFmtId=\"");
        if (dove != std::string::npos && id != std::string::npos) {
            // 10 is the length of the text searched for, up to and including its opening quote.
            formato = std::atoll(f.c_str() + id + 10);
        }
    }
    if (formato == 0) {
        formato = ++l.ultimoFormato;
        Numero(l.formatiEsistenti,
               "<" + l.x + "numFmt numFmtId=\"" + std::to_string(formato) + "\" " + codice + "/>",
               nuoviFormati);
    }
    return formato;
}

// A style's cell format's number among the workbook's, its font and format added when new.
int64_t CellaStile(const StileNuovo& stile, LetturaStili& l, std::string& nuoviFont,
                   std::string& nuoviXf, std::string& nuoviFormati) {
    const std::string& x = l.x;
    int64_t fontId = 0;
    // A plain style keeps font 0, the workbook's first, just as it is.
    if (stile.grassetto || stile.corsivo) {
        fontId = Numero(l.fontEsistenti,
                        "<" + x + "font>" + (stile.grassetto ? "<" + x + "b/>" : "") +
                            (stile.corsivo ? "<" + x + "i/>" : "") + l.primoFont + "</" + x +
                            "font>",
                        nuoviFont);
    }
    const int64_t formato = FormatoStile(stile, l, nuoviFormati);
    std::string allineamento;
    const std::string orizzontale = Minuscole(stile.orizzontale);
    // An alignment other than these three is dropped, and letter case does not matter: "Center" is
    // written as "center".
    if (orizzontale == "left" || orizzontale == "center" || orizzontale == "right") {
        allineamento += " horizontal=\"" + orizzontale + "\"";
    }
    if (stile.aCapo) allineamento += " wrapText=\"1\"";
    // The attributes have a fixed order and spelling, so that Numero finds a format added by an
    // earlier refresh. With two fonts present, a bold style with no number format gets fontId 2,
    // numFmtId 0 and applyFont.
    return Numero(
        l.xfEsistenti,
        "<" + x + "xf numFmtId=\"" + std::to_string(formato) + "\" fontId=\"" +
            std::to_string(fontId) + "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"" +
            (fontId != 0 ? " applyFont=\"1\"" : "") +
            (formato != 0 ? " applyNumberFormat=\"1\"" : "") +
            (allineamento.empty() ? "/>"
                                  : " applyAlignment=\"1\"><" + x + "alignment" +
                                        allineamento + "/></" + x + "xf>"),
        nuoviXf);
}

}  // namespace

bool NumeraStili(const std::string& stili, const std::vector<StileNuovo>& nuovi,
                 StiliNumerati& numerati) {
    LetturaStili l;
    if (!LeggeStili(stili, l)) return false;
    // What each cell format shows its number as: a report's own formats are kept for the new
    // cells whose values fit them.
    for (const std::string& xf : l.xfEsistenti) {
        // Runs before new styles are added, so formatiNumero covers the workbook's own cell
        // formats only; one without numFmtId counts as 0. The results are appended, so numerati
        // should arrive empty.
        const std::string id = ValoreAttributo(xf, "numFmtId");
        numerati.formatiNumero.push_back(id.empty() ? 0 : std::atoll(id.c_str()));
    }
    for (const std::string& f : l.formatiEsistenti) {
        const std::string id = ValoreAttributo(f, "numFmtId");
        if (!id.empty()) {
            numerati.codiciFormato[std::atoll(id.c_str())] =
                TestoDaXml(ValoreAttributo(f, "formatCode"));
        }
    }
    std::string nuoviFont, nuoviXf, nuoviFormati;
    const std::size_t fontPrima = l.fontEsistenti.size(), xfPrima = l.xfEsistenti.size();
    const std::size_t formatiPrima = l.formatiEsistenti.size();
    for (const StileNuovo& stile : nuovi) {
        numerati.xf.push_back(CellaStile(stile, l, nuoviFont, nuoviXf, nuoviFormati));
    }
    if (l.fontEsistenti.size() == fontPrima && l.xfEsistenti.size() == xfPrima) return true;
    std::vector<Modifica> modifiche;
    const auto conta = [&](Elemento& e, std::size_t n) {
        // Replaces the list's start tag with one carrying the new count.
        modifiche.push_back({e.da, e.da + e.lunghezza,
                             TagInizio(e.nome.c_str(), e.attributi.get(), "count",
                                       std::to_string(n), e.vuoto)});
    };
    conta(l.fonts, l.fontEsistenti.size());
    // Equal start and end make this an insertion, just before the end tag.
    modifiche.push_back({l.fineFonts, l.fineFonts, nuoviFont});
    conta(l.cellXfs, l.xfEsistenti.size());
    modifiche.push_back({l.fineCellXfs, l.fineCellXfs, nuoviXf});
    if (l.formatiEsistenti.size() > formatiPrima) {
        // numFmts is optional in a style sheet. When absent it is created just before fonts, as
        // the SpreadsheetML order requires, with the prefix fonts has: "x:fonts" gives "x:".
        if (l.numFmts.trovato && l.fineNumFmts != 0) {
            conta(l.numFmts, l.formatiEsistenti.size());
            modifiche.push_back({l.fineNumFmts, l.fineNumFmts, nuoviFormati});
        } else {
            const std::size_t due = l.fonts.nome.find(':');
            const std::string prefisso =
                due != std::string::npos ? l.fonts.nome.substr(0, due + 1) : "";
            modifiche.push_back({l.fonts.da, l.fonts.da,
                                 "<" + prefisso + "numFmts count=\"" +
                                     std::to_string(l.formatiEsistenti.size()) + "\">" +
                                     nuoviFormati + "</" + prefisso + "numFmts>"});
        }
    }
    numerati.testo = ApplicaModifiche(stili, modifiche);
    return true;
}
