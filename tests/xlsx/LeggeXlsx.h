// Reads an .xlsx workbook back as a reader of the format sees it: the parts are taken out of
// the zip with `unzip -p` and parsed with expat. Cells keep their kind (text, number), their
// text with the format's "_xHHHH_" escapes decoded, and their style's font.
#pragma once

#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace xlsxtest {

// One part of the zip, or empty when it is not there. unzip takes the name as a pattern: the
// brackets of "[Content_Types].xml" are escaped so that they stand for themselves.
inline std::string LeggeParte(const std::string& workbook, const std::string& part) {
    std::string name;
    for (const char c : part) {
        if (c == '[' || c == ']' || c == '*' || c == '?') name += '\\';
        name += c;
    }
    const std::string command = "unzip -p '" + workbook + "' '" + name + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "";
    std::string text;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    ::pclose(pipe);
    return text;
}

// Calls start(name, attributes) and end(name, text) for each element of an XML text; text is
// the character data directly inside the element. False when expat rejects the text.
template <typename Start, typename End>
bool Analizza(const std::string& xml, Start start, End end) {
    struct Stato {
        Start* start;
        End* end;
        std::vector<std::string> testi;
    } stato{&start, &end, {}};
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &stato);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto* s = static_cast<Stato*>(data);
            std::map<std::string, std::string> attributi;
            for (int i = 0; attributes[i] != nullptr; i += 2) {
                attributi[attributes[i]] = attributes[i + 1];
            }
            s->testi.emplace_back();
            (*s->start)(std::string(name), attributi);
        },
        [](void* data, const XML_Char* name) {
            auto* s = static_cast<Stato*>(data);
            (*s->end)(std::string(name), s->testi.back());
            s->testi.pop_back();
        });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        auto* s = static_cast<Stato*>(data);
        if (!s->testi.empty()) s->testi.back().append(text, static_cast<std::size_t>(length));
    });
    const bool ok =
        XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// What LibreOffice wrote into an ODS file (content.xml): the cells of its first table, row by
// row, each as its attributes (a repeated cell as many times; the one empty cell repeated to
// fill the rest of a row's width left out), and the ranges that show filter buttons.
struct TabellaOds {
    std::vector<std::vector<std::map<std::string, std::string>>> righe;
    std::vector<std::string> filtri;  // table:target-range-address of each
};

inline TabellaOds LeggeOds(const std::string& ods) {
    TabellaOds letta;
    int tabelle = 0;
    Analizza(
        LeggeParte(ods, "content.xml"),
        [&](const std::string& nome, std::map<std::string, std::string>& a) {
            if (nome == "table:database-range" && a["table:display-filter-buttons"] == "true") {
                letta.filtri.push_back(a["table:target-range-address"]);
            }
            if (nome == "table:table") ++tabelle;
            if (tabelle != 1) return;
            if (nome == "table:table-row") letta.righe.emplace_back();
            if (nome == "table:table-cell" && !letta.righe.empty()) {
                const int volte = a.count("table:number-columns-repeated")
                                      ? std::atoi(a["table:number-columns-repeated"].c_str())
                                      : 1;
                if (volte > 100) return;
                for (int i = 0; i < volte; ++i) letta.righe.back().push_back(a);
            }
        },
        [](const std::string&, const std::string&) {});
    return letta;
}

// The notes (annotations) LibreOffice wrote into an ODS file's first table: each note's text
// (its paragraphs joined by new lines) by the reference of its cell ("C12").
inline std::map<std::string, std::string> NoteOds(const std::string& ods) {
    std::map<std::string, std::string> note;
    int tabelle = 0;
    long riga = 0, prossimaRiga = 1, colonna = 0, prossimaColonna = 1;
    bool inNota = false;
    std::string cella, paragrafo;
    const auto ripetute = [](std::map<std::string, std::string>& a, const char* nome) {
        return a.count(nome) != 0 ? std::atol(a[nome].c_str()) : 1L;
    };
    Analizza(
        LeggeParte(ods, "content.xml"),
        [&](const std::string& nome, std::map<std::string, std::string>& a) {
            if (nome == "table:table") ++tabelle;
            if (tabelle != 1) return;
            if (nome == "table:table-row") {
                riga = prossimaRiga;
                prossimaRiga += ripetute(a, "table:number-rows-repeated");
                prossimaColonna = 1;
            } else if (nome == "table:table-cell" || nome == "table:covered-table-cell") {
                colonna = prossimaColonna;
                prossimaColonna += ripetute(a, "table:number-columns-repeated");
            } else if (nome == "office:annotation") {
                inNota = true;
                std::string lettere;
                for (long c = colonna; c > 0; c = (c - 1) / 26) {
                    lettere.insert(lettere.begin(), static_cast<char>('A' + (c - 1) % 26));
                }
                cella = lettere + std::to_string(riga);
                note[cella];
                paragrafo.clear();
            }
        },
        [&](const std::string& nome, const std::string& testo) {
            // A paragraph's text, directly in it or in its spans.
            if (inNota && nome != "text:p" && nome != "dc:creator" && nome != "dc:date") {
                paragrafo += testo;
            }
            if (inNota && nome == "text:p") {
                std::string& t = note[cella];
                t += (t.empty() ? "" : "\n") + paragrafo + testo;
                paragrafo.clear();
            }
            if (nome == "office:annotation") inNota = false;
        });
    return note;
}

// "_xHHHH_" stands for the character of that code, "_x005F_" for the underscore.
inline std::string DecodificaEscape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_' && i + 7 <= text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            const std::string hex = text.substr(i + 2, 4);
            char* fine = nullptr;
            const long code = std::strtol(hex.c_str(), &fine, 16);
            if (fine == hex.c_str() + 4 && code < 0x80) {
                out += static_cast<char>(code);
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

struct Cella {
    enum Tipo { Testo, Numero, Vuota } tipo = Vuota;
    std::string testo;  // the text, or the number as the file holds it
    int stile = 0;      // the index of its format in the styles part
};

struct Foglio {
    std::string nome;
    std::map<std::string, Cella> celle;  // by reference, "A1"
    std::string intestazione;            // the page header's code
    std::string piePagina;
    std::map<std::string, std::string> impostazionePagina;  // pageSetup's attributes
    std::map<std::string, std::string> margini;             // pageMargins' attributes
    std::map<std::string, std::string> opzioniStampa;       // printOptions' attributes
    std::map<std::string, std::string> riquadro;            // pane's attributes (frozen rows)
    std::map<std::string, std::string> adattaPagina;        // pageSetUpPr's attributes
    std::string titoliStampa;  // the text of its defined name _xlnm.Print_Titles
    std::string filtro;                                     // autoFilter's range, "A3:B8"
    std::map<int, std::string> larghezze;                   // col's width, by its min
    int righe = 0;                                          // row elements
};

struct Cartella {
    bool letta = false;  // every part was there and well-formed
    std::vector<Foglio> fogli;
    // For each cell format (xf) of the styles part: whether its font is bold and italic.
    std::vector<std::pair<bool, bool>> grassettoCorsivo;
    std::vector<int> formatoNumero;  // for each cell format: its numFmtId
    std::map<int, std::string> codiciFormato;  // the workbook's own number formats, by numFmtId
    std::string autore;
};

inline Cartella LeggeCartella(const std::string& file) {
    Cartella cartella;
    bool ok = true;
    std::string nomeDefinito;
    int foglioDelNome = -1;
    ok = ok && Analizza(
                   LeggeParte(file, "xl/workbook.xml"),
                   [&](const std::string& name, std::map<std::string, std::string>& a) {
                       if (name == "sheet") {
                           cartella.fogli.emplace_back();
                           cartella.fogli.back().nome = a["name"];
                       }
                       if (name == "definedName") {
                           nomeDefinito = a["name"];
                           foglioDelNome = a.count("localSheetId") != 0
                                               ? std::atoi(a["localSheetId"].c_str())
                                               : -1;
                       }
                   },
                   [&](const std::string& name, const std::string& text) {
                       const auto foglio = static_cast<std::size_t>(foglioDelNome);
                       if (name == "definedName" && nomeDefinito == "_xlnm.Print_Titles" &&
                           foglioDelNome >= 0 && foglio < cartella.fogli.size()) {
                           cartella.fogli[foglio].titoliStampa = text;
                       }
                   });
    ok = ok && Analizza(
                   LeggeParte(file, "docProps/core.xml"),
                   [](const std::string&, std::map<std::string, std::string>&) {},
                   [&](const std::string& name, const std::string& text) {
                       if (name == "dc:creator") cartella.autore = text;
                   });
    std::vector<std::pair<bool, bool>> fonts;
    bool inFont = false;
    bool inCellXfs = false;
    ok = ok && Analizza(
                   LeggeParte(file, "xl/styles.xml"),
                   [&](const std::string& name, std::map<std::string, std::string>& a) {
                       if (name == "font") {
                           inFont = true;
                           fonts.emplace_back(false, false);
                       }
                       if (inFont && name == "b") fonts.back().first = true;
                       if (inFont && name == "i") fonts.back().second = true;
                       if (name == "cellXfs") inCellXfs = true;
                       if (name == "numFmt") {
                           cartella.codiciFormato[std::atoi(a["numFmtId"].c_str())] =
                               a["formatCode"];
                       }
                       if (inCellXfs && name == "xf") {
                           const auto font = static_cast<std::size_t>(std::atoi(a["fontId"].c_str()));
                           cartella.grassettoCorsivo.push_back(
                               font < fonts.size() ? fonts[font] : std::make_pair(false, false));
                           cartella.formatoNumero.push_back(std::atoi(a["numFmtId"].c_str()));
                       }
                   },
                   [&](const std::string& name, const std::string&) {
                       if (name == "font") inFont = false;
                       if (name == "cellXfs") inCellXfs = false;
                   });
    for (std::size_t n = 0; n < cartella.fogli.size() && ok; ++n) {
        Foglio& foglio = cartella.fogli[n];
        const std::string parte = LeggeParte(
            file, "xl/worksheets/sheet" + std::to_string(n + 1) + ".xml");
        std::string riferimento;
        Cella cella;
        ok = !parte.empty() &&
             Analizza(
                 parte,
                 [&](const std::string& name, std::map<std::string, std::string>& a) {
                     if (name == "row") ++foglio.righe;
                     if (name == "c") {
                         riferimento = a["r"];
                         cella = Cella();
                         cella.stile = std::atoi(a["s"].c_str());
                         cella.tipo = a["t"] == "inlineStr" || a["t"] == "str" ? Cella::Testo
                                      : a["t"].empty()                        ? Cella::Numero
                                                                              : Cella::Vuota;
                     }
                     if (name == "pageSetup") foglio.impostazionePagina = a;
                     if (name == "pageMargins") foglio.margini = a;
                     if (name == "printOptions") foglio.opzioniStampa = a;
                     if (name == "pane") foglio.riquadro = a;
                     if (name == "pageSetUpPr") foglio.adattaPagina = a;
                     if (name == "autoFilter") foglio.filtro = a["ref"];
                     if (name == "col") foglio.larghezze[std::atoi(a["min"].c_str())] = a["width"];
                 },
                 [&](const std::string& name, const std::string& text) {
                     if (name == "t") cella.testo += DecodificaEscape(text);
                     if (name == "v") cella.testo = text;
                     if (name == "c") {
                         // A cell with neither value nor text holds only a format.
                         if (cella.tipo == Cella::Numero && cella.testo.empty()) {
                             cella.tipo = Cella::Vuota;
                         }
                         foglio.celle[riferimento] = cella;
                     }
                     if (name == "oddHeader") foglio.intestazione = text;
                     if (name == "oddFooter") foglio.piePagina = text;
                 });
    }
    cartella.letta = ok && !cartella.fogli.empty();
    return cartella;
}

}  // namespace xlsxtest
