// The package of a workbook to refresh, as the refresh reads it: its parts' names and content
// types, the relationships between them, the workbook's worksheets and defined names, and the
// small parts (workbook, its relationships, content types) read whole. The package is read with
// libzip and its parts with expat; a part is found by its name and read whole or as a stream.
#pragma once

#include "ParteXml.h"

#include <zip.h>

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

inline constexpr const char* kNsRelazioni =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

bool FinisceCon(const std::string& testo, const std::string& fine);
std::string Minuscole(std::string testo);
// The folder of a part ("xl/" of "xl/workbook.xml").
std::string Cartella(const std::string& parte);
// A relationship's target as a part's name, from the folder of the part that holds it.
std::string Risolve(const std::string& base, const std::string& target);
// The relationships part of a part.
std::string ParteRelazioni(const std::string& parte);


// A copy of attributes that outlives the parser's.
struct Attributi {
    std::vector<std::string> testi;
    std::vector<const char*> puntatori;
    Attributi() = default;
    explicit Attributi(const char** a) {
        for (; a != nullptr && *a != nullptr; ++a) testi.emplace_back(*a);
        Punta();
    }
    Attributi(const Attributi& altro) : testi(altro.testi) { Punta(); }
    Attributi& operator=(const Attributi& altro) {
        testi = altro.testi;
        Punta();
        return *this;
    }
    void Punta() {
        puntatori.clear();
        for (const std::string& t : testi) puntatori.push_back(t.c_str());
        puntatori.push_back(nullptr);
    }
    const char** get() { return puntatori.data(); }
};

// An element whose start tag is written again: where the tag is, its name and attributes, and
// whether it was empty (<a/>).
struct Elemento {
    uint64_t da = 0;
    uint64_t lunghezza = 0;
    std::string nome;
    Attributi attributi;
    bool vuoto = false;
    bool trovato = false;
};

struct Relazione {
    std::string id;
    std::string tipo;
    std::string parte;  // the target as a part's name; empty for an external one
    uint64_t da = 0, a = 0;
};


// Reads the text of a document with the reader's handlers; false when it is not well-formed.
bool LeggeTutto(LettoreXml& lettore, const std::string& testo);

// The relationships of a part; errore, when given, gets the reader's reason when the text is
// not well-formed (the relationships read up to there are returned).
std::vector<Relazione> LeggeRelazioni(const std::string& testo, const std::string& base,
                                      std::string* errore = nullptr);

// The prefix of a document's root element, or empty (also when it has none).
std::string PrefissoTesto(const std::string& testo);

// The prefix of a part's root element, read from its first bytes ("" when it has none or the
// part cannot be read: the whole part is read later, and its faults are told then).
std::string PrefissoRadice(zip_t* zip, int64_t indice);

// The elements of a document (by local name) that scelto picks, taken out as replacements of
// their bytes; prima, when not empty, goes in before the root element's end.
void TogliElementi(const std::string& testo, const char* elemento,
                   const std::function<bool(const char**)>& scelto,
                   std::vector<Modifica>& modifiche, const std::string& prima);

// The package of the workbook to refresh: its parts' names and types, the workbook's worksheets
// and the small parts read whole.
class PacchettoXlsx {
public:
    struct FoglioCartella {
        std::string nome;
        std::string parte;
        bool foglioDiLavoro = false;  // a worksheet (not a chart sheet or another kind)
        int64_t sheetId = 0;
        std::string idRelazione;  // its relationship's Id in the workbook's
        uint64_t da = 0, a = 0;   // its <sheet> element in the workbook
    };
    struct NomeDefinito {
        std::string nome;
        std::string formula;
        uint64_t da = 0, a = 0;  // the formula's bytes in the workbook
        int64_t foglioLocale = -1;  // the worksheet it belongs to (localSheetId), or -1
        // Its element: where it starts and ends, its start tag's name and attributes.
        uint64_t elementoDa = 0, elementoA = 0, tagLunghezza = 0;
        std::string tag;
        Attributi attributi;
    };

    zip_t* Zip = nullptr;
    int File = -1;  // the source, open while the package is read
    std::string Percorso;
    struct stat Stato {};
    std::string Motivo;
    std::map<std::string, std::string> Predefiniti;  // by extension, in lower case
    std::map<std::string, std::string> Sostituiti;   // by part name
    std::string Workbook;
    std::string WorkbookXml, WorkbookRelsXml, ContentTypesXml;
    std::vector<Relazione> RelazioniWorkbook;
    std::vector<FoglioCartella> Fogli;
    std::vector<NomeDefinito> NomiDefiniti;
    bool Date1904 = false;
    // Positions in the workbook part.
    uint64_t FineSheets = 0;  // where </sheets> starts
    Elemento CalcPr;
    Elemento Vista;           // the first workbookView (its active and first tabs)
    uint64_t DopoCalcPr = 0;  // where a missing calcPr goes
    uint64_t DopoSheets = 0;  // past </sheets>, where missing definedNames go
    std::string NomeSheets;   // the sheets element's name, with its prefix
    uint64_t FineNomi = 0;    // where </definedNames> starts, or 0
    Elemento NomiVuoti;       // an empty <definedNames/>
    std::string PrefissoRelazioni;  // the prefix bound to the relationships' namespace
    // The prefixes of the root elements of the workbook, its relationships and the content
    // types ("x:", or empty): elements added to those parts take them.
    std::string PrefissoWorkbook, PrefissoRelazioniWorkbook, PrefissoTipi;

    ~PacchettoXlsx();

    // Whether the file read is no longer the one of that name as it was when it was opened.
    bool Cambiato() const;

    int64_t Indice(const std::string& parte) const {
        return Zip != nullptr ? zip_name_locate(Zip, parte.c_str(), 0) : -1;
    }

    std::string Tipo(const std::string& parte) const;

    // The whole part; false when the package has none of that name or it cannot be read.
    bool Legge(const std::string& parte, std::string& testo) const;

    std::vector<Relazione> Relazioni(const std::string& parte) const;

    // Opens the package of the file and reads its workbook; false with Motivo saying why the
    // file is no workbook that a refresh reads.
    bool Apre(const std::string& file);

    const FoglioCartella* Foglio(const std::string& nome) const;

private:
    bool __ApreZip(const std::string& file, const std::string& nonXlsx);
    bool __LeggeTipi(const std::string& nonXlsx);
    bool __TrovaWorkbook(const std::string& file, const std::string& nonXlsx);
    bool __LeggeWorkbook();
};

// The workbook's worksheets in their order, as spans of worksheets count them.
std::vector<std::string> OrdineFogli(const PacchettoXlsx& p);
