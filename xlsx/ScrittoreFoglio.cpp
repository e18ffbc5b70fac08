/*
 * Builds a worksheet's XML by appending text piece by piece, with no document tree. A whole part
 * is TestaFoglio, which ends with the sheet data open, then the rows, then CodaFoglio, which
 * closes it. Cells go between ApreRiga and ChiudeRiga, while RigaVuota stands alone. Nothing
 * checks or sorts the rows and columns, so the caller has to give them in rising order, as the
 * format wants. LeggeValore decides beforehand whether a text is a number, a date or plain text.
 */
#include "ScrittoreFoglio.h"

#include "ParteXml.h"
#include "RegoleXlsx.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

const char* const kNsFoglio = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kNsRelazioni =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Copies whole runs instead of single characters: da is the start of what is not yet copied. For
// a<b the run "a" is appended at the second character, then the entity, and the final append adds
// "b".
void AppendSfuggito(std::string& out, const std::string& testo, bool attributo) {
    std::size_t da = 0;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const char* entita = nullptr;
        switch (testo[i]) {
            case '&': entita = "&amp;"; break;
            case '<': entita = "&lt;"; break;
            case '>': entita = "&gt;"; break;
            case '"': entita = attributo ? "&quot;" : nullptr; break;
            // An XML reader turns a bare carriage return into a line feed, so it is written in
            // escaped form: a character reference in attributes, the format's own _x000D_ in text.
            case '\r': entita = attributo ? "&#13;" : "_x000D_"; break;
            default: break;
        }
        if (entita == nullptr) continue;
        out.append(testo, da, i - da);
        out += entita;
        da = i + 1;
    }
    out.append(testo, da, std::string::npos);
}

}  // namespace

// An empty text gives the default value, whatever its type. A number or date that cannot be read
// as such falls back to text, so no content is lost.
ValoreCella LeggeValore(const std::string& testo, char tipo) {
    ValoreCella v;
    if (testo.empty()) return v;
    const char t = tipo >= 'a' && tipo <= 'z' ? static_cast<char>(tipo - 'a' + 'A') : tipo;
    DataOra quando;
    // The assignment sits inside the test: a number too large for a double becomes infinite, fails
    // isfinite and stays text.
    if (t == 'N' && IsPlainNumber(testo) &&
        std::isfinite(v.numero = std::strtod(testo.c_str(), nullptr))) {
        v.genere = ValoreCella::Numero;
    } else if (t == 'D' && ParseDateTime(testo, quando)) {
        v.genere = ValoreCella::Data;
        v.numero = SerialeData(quando);
    } else {
        v.genere = ValoreCella::Testo;
        // The number test may have left an infinite value here.
        v.numero = 0;
    }
    return v;
}

void AppendTestoXml(std::string& out, const std::string& testo) { AppendSfuggito(out, testo, false); }

void AppendAttributoXml(std::string& out, const std::string& testo) {
    AppendSfuggito(out, testo, true);
}

// Without a format, to_chars gives the shortest digits that read back as the same double, with a
// point whatever the locale: 0.1 stays 0.1. The number must be finite, as inf and nan are no cell
// values.
void AppendNumero(std::string& out, double numero) {
    char cifre[32];
    const auto fine = std::to_chars(cifre, cifre + sizeof cifre, numero);
    out.append(cifre, fine.ptr);
}

void AppendIntero(std::string& out, int64_t numero) {
    char cifre[24];
    const auto fine = std::to_chars(cifre, cifre + sizeof cifre, numero);
    out.append(cifre, fine.ptr);
}

// The prefix goes in front of each tag name just as given, so it has to bring its own colon: "x:"
// gives x:row, an empty one gives row.
ScrittoreFoglio::ScrittoreFoglio(std::string prefisso) : Testo(Proprio), X(std::move(prefisso)) {}

ScrittoreFoglio::ScrittoreFoglio(std::string& uscita, std::string prefisso)
    : Testo(uscita), X(std::move(prefisso)) {}

// A negative style or a height of 0 or less leaves the attribute out. Row 5 with height 18.5 and
// style 3 gets r="5" s="3" customFormat="1" ht="18.5" customHeight="1"; the two custom flags make
// the reader apply the row's own style and height.
void ScrittoreFoglio::ApreRiga(int64_t riga, double altezza, int64_t stile) {
    Testo += '<';
    Testo += X;
    Testo += "row r=\"";
    AppendIntero(Testo, riga);
    Testo += '"';
    if (stile >= 0) {
        Testo += " s=\"";
        AppendIntero(Testo, stile);
        Testo += "\" customFormat=\"1\"";
    }
    if (altezza > 0) {
        Testo += " ht=\"";
        AppendNumero(Testo, altezza);
        Testo += "\" customHeight=\"1\"";
    }
    Testo += '>';
}

void ScrittoreFoglio::ChiudeRiga() {
    Testo += "</";
    Testo += X;
    Testo += "row>";
}

void ScrittoreFoglio::RigaVuota(int64_t riga, double altezza, int64_t stile) {
    ApreRiga(riga, altezza, stile);
    // ApreRiga ends with the closing bracket, which is overwritten here to turn the start tag into
    // a complete empty element.
    Testo.back() = '/';
    Testo += '>';
}

// The start tag is left open, so that each caller can add a type or close it. Columns count from
// 1.
void ScrittoreFoglio::__ApreCella(int64_t riga, int64_t colonna, int64_t stile) {
    Testo += '<';
    Testo += X;
    Testo += "c r=\"";
    // The columns' letters, made once each rather than for every cell.
    while (static_cast<int64_t>(Lettere.size()) < colonna) {
        // Entry 0 holds column 1. If the first cell asked for is in column 3, the letters A, B and
        // C are made at once and later cells just look them up.
        Lettere.push_back(LettereColonna(static_cast<int64_t>(Lettere.size()) + 1));
    }
    Testo += Lettere[static_cast<std::size_t>(colonna - 1)];
    AppendIntero(Testo, riga);
    Testo += '"';
    if (stile >= 0) {
        Testo += " s=\"";
        AppendIntero(Testo, stile);
        Testo += '"';
    }
}

// No type attribute is written, because a cell without one is numeric. Dates are numbers as well,
// shown as dates through their style.
void ScrittoreFoglio::CellaNumero(int64_t riga, int64_t colonna, int64_t stile, double numero) {
    __ApreCella(riga, colonna, stile);
    Testo += "><";
    Testo += X;
    Testo += "v>";
    AppendNumero(Testo, numero);
    Testo += "</";
    Testo += X;
    Testo += "v></";
    Testo += X;
    Testo += "c>";
}

// The text is stored inside the cell, so the package's shared strings need no new entry.
void ScrittoreFoglio::CellaTesto(int64_t riga, int64_t colonna, int64_t stile,
                                 const std::string& testo) {
    __ApreCella(riga, colonna, stile);
    // Blanks at either end, tabs and line ends are the text's own: the reader keeps them only
    // when told to.
    const bool conserva = !testo.empty() && (testo.front() == ' ' || testo.back() == ' ' ||
                                             testo.find_first_of("\t\n\r") != std::string::npos);
    Testo += " t=\"inlineStr\"><";
    Testo += X;
    Testo += "is><";
    Testo += X;
    Testo += conserva ? "t xml:space=\"preserve\">" : "t>";
    AppendTestoXml(Testo, testo);
    Testo += "</";
    Testo += X;
    Testo += "t></";
    Testo += X;
    Testo += "is></";
    Testo += X;
    Testo += "c>";
}

void ScrittoreFoglio::CellaVuota(int64_t riga, int64_t colonna, int64_t stile) {
    __ApreCella(riga, colonna, stile);
    Testo += "/>";
}

// Points become pixels at 96 to the inch, and a digit takes 7 pixels after 5 of padding. 54 points
// are 72 pixels, 72 / 7 is 10.2857, and cutting to 256ths gives 10.28515625. At 5 pixels or fewer
// no digit fits and the width is 0.
double LarghezzaColonna(double punti) {
    const double pixel = punti * 96.0 / 72.0;
    const double cifre = pixel > 5 ? (pixel - 5) / 7 : 0;
    if (cifre <= 0) return 0;
    // The padding back, in 256ths of a digit, as the reader keeps a width.
    return std::floor((cifre * 7 + 5) / 7 * 256) / 256;
}

std::string TestaFoglio(const AspettoFoglio& f) {
    std::string testa = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"";
    testa += kNsFoglio;
    testa += "\" xmlns:r=\"";
    testa += kNsRelazioni;
    testa += "\">";
    // The elements in the order the format's schema sets.
    if (f.conPagina && f.pagina.unaPagina) testa += "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr>";
    if (!f.dimensione.empty()) testa += "<dimension ref=\"" + f.dimensione + "\"/>";
    testa += "<sheetViews><sheetView ";
    if (f.scelto) testa += "tabSelected=\"1\" ";
    testa += "workbookViewId=\"0\"";
    // The pane's first scrolling cell is the one below the frozen rows: with 1 frozen row it is
    // A2.
    if (f.bloccate > 0) {
        testa += "><pane ySplit=\"" + std::to_string(f.bloccate) + "\" topLeftCell=\"" +
                 RiferimentoCella(f.bloccate + 1, 1) +
                 "\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                 "<selection pane=\"bottomLeft\"/></sheetView>";
    } else {
        testa += "/>";
    }
    testa += "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    // The schema wants at least one column in the list, so an empty list is left out altogether.
    if (!f.colonne.empty()) {
        testa += "<cols>";
        for (const ColonnaFoglio& c : f.colonne) {
            testa += "<col min=\"" + std::to_string(c.indice) + "\" max=\"" +
                     std::to_string(c.indice) + "\" width=\"";
            AppendNumero(testa, c.larghezza);
            testa += '"';
            if (c.stile >= 0) testa += " style=\"" + std::to_string(c.stile) + "\"";
            testa += " customWidth=\"1\"/>";
        }
        testa += "</cols>";
    }
    testa += "<sheetData>";
    return testa;
}

// Takes the same settings as TestaFoglio and closes what that left open. The schema fixes the
// order of these elements too: filter, print options, margins, page setup, header and footer.
std::string CodaFoglio(const AspettoFoglio& f) {
    std::string coda = "</sheetData>";
    if (f.filtro[0] > 0) {
        coda += "<autoFilter ref=\"" +
                RiferimentoArea(f.filtro[0], f.filtro[1], f.filtro[2], f.filtro[3]) + "\"/>";
    }
    const PaginaFoglio& p = f.pagina;
    if (f.conPagina && p.griglia) coda += "<printOptions gridLines=\"1\"/>";
    // The schema requires all six margins once the element is there, so they are written even when
    // conPagina is false.
    const std::pair<const char*, double> margini[] = {
        {"left", p.sinistro}, {"right", p.destro},          {"top", p.alto},
        {"bottom", p.basso},  {"header", p.intestazione}, {"footer", p.piede}};
    coda += "<pageMargins";
    for (const auto& [nome, pollici] : margini) {
        coda += ' ';
        coda += nome;
        coda += "=\"";
        AppendNumero(coda, pollici);
        coda += '"';
    }
    coda += "/>";
    if (f.conPagina && (p.orientamento != 0 || p.unaPagina)) {
        coda += "<pageSetup";
        // A height of 0 lets the pages run down as far as needed while the width stays at one
        // page. It takes effect through the fitToPage flag that TestaFoglio writes under the same
        // condition.
        if (p.unaPagina) coda += " fitToHeight=\"0\"";
        if (p.orientamento == 'L') coda += " orientation=\"landscape\"";
        if (p.orientamento == 'P') coda += " orientation=\"portrait\"";
        coda += "/>";
    }
    if (!p.testoIntestazione.empty() || !p.testoPiede.empty()) {
        coda += "<headerFooter>";
        if (!p.testoIntestazione.empty()) {
            coda += "<oddHeader>";
            // Header and footer codes such as &P begin with an ampersand, which has to be escaped
            // to keep the XML well formed.
            AppendTestoXml(coda, p.testoIntestazione);
            coda += "</oddHeader>";
        }
        if (!p.testoPiede.empty()) {
            coda += "<oddFooter>";
            AppendTestoXml(coda, p.testoPiede);
            coda += "</oddFooter>";
        }
        coda += "</headerFooter>";
    }
    coda += "</worksheet>";
    return coda;
}
