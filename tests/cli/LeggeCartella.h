// Reads a SpreadsheetML workbook with an XML parser (expat, namespace-aware, so that any prefix
// is read): its worksheets with their names and the texts of their cells, row by row as the
// worksheet numbers them, with each cell's type and style; the columns' widths, the frozen rows
// and the filter.
#pragma once

#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
};

struct CartellaLetta {
    bool benFormata = false;
    std::string errore;  // the parser's message when it is not well-formed
    std::vector<FoglioLetto> fogli;
    std::vector<std::string> stili;  // the IDs of the styles, in order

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
};

inline void XMLCALL Inizio(void* dati, const XML_Char* nome, const XML_Char** attributi) {
    Stato& stato = *static_cast<Stato*>(dati);
    CartellaLetta& cartella = *stato.cartella;
    if (Elemento(nome, "Style")) {
        const char* id = Attributo(attributi, "ID");
        cartella.stili.push_back(id ? id : "");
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
