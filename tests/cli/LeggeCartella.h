// Reads a SpreadsheetML workbook with an XML parser (expat, namespace-aware, so that any prefix
// is read): its worksheets with their names and the texts of their cells, row by row as the
// worksheet numbers them, with each cell's type and style; the columns' widths, the frozen rows
// and the filter; the styles' number formats and the printed pages' setup.
#pragma once

#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace clitest {

struct FoglioLetto {
    std::string nome;
    // Row n of the worksheet is righe[n - 1]; a skipped row is empty.
    std::vector<std::vector<std::string>> righe;
    std::size_t elementiRiga = 0;  // Row elements in the worksheet
    // The ss:Type of each cell's Data and the cell's ss:StyleID, in the shape of righe.
    std::vector<std::vector<std::string>> tipi;
    std::vector<std::vector<std::string>> stiliCelle;
    std::vector<std::string> larghezze;  // ss:Width of each Column element, in order
    bool bloccata = false;               // FreezePanes among the worksheet's options
    std::string righeBloccate;           // SplitHorizontal's text
    std::string filtro;                  // AutoFilter's x:Range
    // The printed pages: the worksheet's Print_Titles named range (its ss:RefersTo), the
    // Layout's x:Orientation, FitToPage among the options, and the texts of FitWidth and
    // FitHeight.
    std::string titoliStampa;
    std::string orientamento;
    bool adattaPagina = false;
    std::string pagineLarghezza;
    std::string pagineAltezza;
};

struct CartellaLetta {
    bool benFormata = false;
    std::string errore;  // the parser's message when it is not well-formed
    std::vector<FoglioLetto> fogli;
    std::vector<std::string> stili;  // the IDs of the styles, in order
    std::map<std::string, std::string> formatiStili;  // a style's NumberFormat ss:Format, by ID

    std::vector<std::string> NomiFogli() const {
        std::vector<std::string> nomi;
        for (const FoglioLetto& foglio : fogli) nomi.push_back(foglio.nome);
        return nomi;
    }
    const FoglioLetto* Foglio(const std::string& nome) const {
        for (const FoglioLetto& foglio : fogli) {
            if (foglio.nome == nome) return &foglio;
        }
        return nullptr;
    }
};

namespace dettaglio {

constexpr char kSpreadsheet[] = "urn:schemas-microsoft-com:office:spreadsheet|";
constexpr char kExcel[] = "urn:schemas-microsoft-com:office:excel|";

// Whether the name is the local name in the namespace (no allocation: a large workbook has
// millions of names); by default SpreadsheetML's.
template <std::size_t N = sizeof kSpreadsheet>
inline bool Elemento(const XML_Char* nome, const char* locale,
                     const char (&spazio)[N] = kSpreadsheet) {
    return std::strncmp(nome, spazio, N - 1) == 0 && std::strcmp(nome + N - 1, locale) == 0;
}

template <std::size_t N = sizeof kSpreadsheet>
inline const char* Attributo(const XML_Char** attributi, const char* locale,
                             const char (&spazio)[N] = kSpreadsheet) {
    for (int i = 0; attributi[i]; i += 2) {
        if (Elemento(attributi[i], locale, spazio)) return attributi[i + 1];
    }
    return nullptr;
}

struct Stato {
    CartellaLetta* cartella = nullptr;
    bool inData = false;
    bool inDivisione = false;  // in SplitHorizontal
    std::string testo;
    std::string stileCella;    // of the Cell being read
    std::string stile;         // the ID of the Style being read
    std::string* elementoTesto = nullptr;  // where the text of FitWidth or FitHeight goes
};

inline void XMLCALL Inizio(void* dati, const XML_Char* nome, const XML_Char** attributi) {
    Stato& stato = *static_cast<Stato*>(dati);
    CartellaLetta& cartella = *stato.cartella;
    if (Elemento(nome, "Style")) {
        const char* id = Attributo(attributi, "ID");
        cartella.stili.push_back(id ? id : "");
        stato.stile = cartella.stili.back();
    } else if (Elemento(nome, "NumberFormat")) {
        const char* formato = Attributo(attributi, "Format");
        if (formato != nullptr) cartella.formatiStili[stato.stile] = formato;
    } else if (Elemento(nome, "NamedRange") && !cartella.fogli.empty()) {
        const char* nomeArea = Attributo(attributi, "Name");
        const char* riferimento = Attributo(attributi, "RefersTo");
        if (nomeArea != nullptr && std::strcmp(nomeArea, "Print_Titles") == 0) {
            cartella.fogli.back().titoliStampa = riferimento ? riferimento : "";
        }
    } else if (Elemento(nome, "Layout", kExcel) && !cartella.fogli.empty()) {
        const char* orientamento = Attributo(attributi, "Orientation", kExcel);
        cartella.fogli.back().orientamento = orientamento ? orientamento : "";
    } else if (Elemento(nome, "FitToPage", kExcel) && !cartella.fogli.empty()) {
        cartella.fogli.back().adattaPagina = true;
    } else if ((Elemento(nome, "FitWidth", kExcel) || Elemento(nome, "FitHeight", kExcel)) &&
               !cartella.fogli.empty()) {
        FoglioLetto& foglio = cartella.fogli.back();
        stato.elementoTesto =
            Elemento(nome, "FitWidth", kExcel) ? &foglio.pagineLarghezza : &foglio.pagineAltezza;
        stato.elementoTesto->clear();
    } else if (Elemento(nome, "Worksheet")) {
        const char* nomeFoglio = Attributo(attributi, "Name");
        cartella.fogli.emplace_back();
        cartella.fogli.back().nome = nomeFoglio ? nomeFoglio : "";
    } else if (Elemento(nome, "Row") && !cartella.fogli.empty()) {
        FoglioLetto& foglio = cartella.fogli.back();
        const char* indice = Attributo(attributi, "Index");
        const std::size_t numero =
            indice ? std::strtoul(indice, nullptr, 10) : foglio.righe.size() + 1;
        while (foglio.righe.size() + 1 < numero) foglio.righe.emplace_back();
        foglio.righe.emplace_back();
        foglio.tipi.resize(foglio.righe.size());
        foglio.stiliCelle.resize(foglio.righe.size());
        ++foglio.elementiRiga;
    } else if (Elemento(nome, "Cell")) {
        const char* stile = Attributo(attributi, "StyleID");
        stato.stileCella = stile ? stile : "";
    } else if (Elemento(nome, "Data")) {
        stato.inData = true;
        stato.testo.clear();
        if (!cartella.fogli.empty() && !cartella.fogli.back().tipi.empty()) {
            const char* tipo = Attributo(attributi, "Type");
            cartella.fogli.back().tipi.back().push_back(tipo ? tipo : "");
            cartella.fogli.back().stiliCelle.back().push_back(stato.stileCella);
        }
    } else if (Elemento(nome, "Column") && !cartella.fogli.empty()) {
        const char* larghezza = Attributo(attributi, "Width");
        cartella.fogli.back().larghezze.push_back(larghezza ? larghezza : "");
    } else if (Elemento(nome, "FreezePanes", kExcel) && !cartella.fogli.empty()) {
        cartella.fogli.back().bloccata = true;
    } else if (Elemento(nome, "SplitHorizontal", kExcel)) {
        stato.inDivisione = true;
        stato.testo.clear();
    } else if (Elemento(nome, "AutoFilter", kExcel) && !cartella.fogli.empty()) {
        const char* area = Attributo(attributi, "Range", kExcel);
        cartella.fogli.back().filtro = area ? area : "";
    }
}

inline void XMLCALL Fine(void* dati, const XML_Char* nome) {
    Stato& stato = *static_cast<Stato*>(dati);
    if (Elemento(nome, "FitWidth", kExcel) || Elemento(nome, "FitHeight", kExcel)) {
        stato.elementoTesto = nullptr;
    }
    if (Elemento(nome, "SplitHorizontal", kExcel) && stato.inDivisione) {
        stato.inDivisione = false;
        if (!stato.cartella->fogli.empty()) stato.cartella->fogli.back().righeBloccate = stato.testo;
    }
    if (Elemento(nome, "Data") && stato.inData) {
        stato.inData = false;
        if (!stato.cartella->fogli.empty() && !stato.cartella->fogli.back().righe.empty()) {
            stato.cartella->fogli.back().righe.back().push_back(stato.testo);
        }
    }
}

inline void XMLCALL Testo(void* dati, const XML_Char* testo, int lunghezza) {
    Stato& stato = *static_cast<Stato*>(dati);
    if (stato.inData || stato.inDivisione) {
        stato.testo.append(testo, static_cast<std::size_t>(lunghezza));
    }
    if (stato.elementoTesto != nullptr) {
        stato.elementoTesto->append(testo, static_cast<std::size_t>(lunghezza));
    }
}

}  // namespace dettaglio

inline CartellaLetta LeggeCartella(const std::string& file) {
    CartellaLetta cartella;
    dettaglio::Stato stato;
    stato.cartella = &cartella;
    XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
    XML_SetUserData(parser, &stato);
    XML_SetElementHandler(parser, dettaglio::Inizio, dettaglio::Fine);
    XML_SetCharacterDataHandler(parser, dettaglio::Testo);
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) {
        cartella.errore = "cannot open " + file;
        XML_ParserFree(parser);
        return cartella;
    }
    char blocco[1 << 16];
    bool riuscito = true;
    for (;;) {
        const std::size_t letti = std::fread(blocco, 1, sizeof blocco, in);
        const bool ultimo = letti < sizeof blocco;
        if (XML_Parse(parser, blocco, static_cast<int>(letti), ultimo) == XML_STATUS_ERROR) {
            cartella.errore = std::string(XML_ErrorString(XML_GetErrorCode(parser))) +
                              " at line " + std::to_string(XML_GetCurrentLineNumber(parser));
            riuscito = false;
            break;
        }
        if (ultimo) break;
    }
    std::fclose(in);
    XML_ParserFree(parser);
    cartella.benFormata = riuscito;
    return cartella;
}

}  // namespace clitest
