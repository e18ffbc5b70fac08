#include "xlsxAggiorna.h"

#include "BloccoDati.h"
#include "FileAccanto.h"
#include "NoteFoglio.h"
#include "ParteXml.h"
#include "RegoleXlsx.h"
#include "ScrittoreFoglio.h"
#include "xlsxExcel.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <set>

namespace {

const char* const kTipoFoglio =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
const char* const kRelFoglio =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char* const kNsRelazioni =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kNsFoglio = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The rows of a worksheet, the columns of this format.
constexpr int64_t kUltimaRiga = 1048576;
constexpr int64_t kUltimaColonna = 16384;
constexpr int32_t kLongestSkip = 200;

bool FinisceCon(const std::string& testo, const std::string& fine) {
    return testo.size() >= fine.size() &&
           testo.compare(testo.size() - fine.size(), fine.size(), fine) == 0;
}

std::string Minuscole(std::string testo) {
    for (char& c : testo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return testo;
}

// The folder of a part ("xl/" of "xl/workbook.xml").
std::string Cartella(const std::string& parte) {
    const std::size_t barra = parte.rfind('/');
    return barra == std::string::npos ? std::string() : parte.substr(0, barra + 1);
}

// A relationship's target as a part's name, from the folder of the part that holds it.
std::string Risolve(const std::string& base, const std::string& target) {
    std::string percorso = !target.empty() && target[0] == '/' ? target.substr(1) : base + target;
    std::vector<std::string> pezzi;
    std::size_t inizio = 0;
    while (inizio <= percorso.size()) {
        std::size_t fine = percorso.find('/', inizio);
        if (fine == std::string::npos) fine = percorso.size();
        const std::string pezzo = percorso.substr(inizio, fine - inizio);
        if (pezzo == "..") {
            if (!pezzi.empty()) pezzi.pop_back();
        } else if (!pezzo.empty() && pezzo != ".") {
            pezzi.push_back(pezzo);
        }
        inizio = fine + 1;
    }
    std::string risolto;
    for (const std::string& pezzo : pezzi) risolto += (risolto.empty() ? "" : "/") + pezzo;
    return risolto;
}

// The relationships part of a part.
std::string ParteRelazioni(const std::string& parte) {
    return Cartella(parte) + "_rels/" + parte.substr(Cartella(parte).size()) + ".rels";
}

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
bool LeggeTutto(LettoreXml& lettore, const std::string& testo) {
    return lettore.Legge(testo.data(), testo.size(), true);
}

// The relationships of a part; errore, when given, gets the reader's reason when the text is
// not well-formed (the relationships read up to there are returned).
std::vector<Relazione> LeggeRelazioni(const std::string& testo, const std::string& base,
                                      std::string* errore = nullptr) {
    std::vector<Relazione> relazioni;
    LettoreXml lettore;
    lettore.Inizio = [&](const char* nome, const char** a, uint64_t da, uint64_t n) {
        if (std::strcmp(NomeLocale(nome), "Relationship") != 0) return;
        Relazione r;
        r.id = Attributo(a, "Id") ? Attributo(a, "Id") : "";
        r.tipo = Attributo(a, "Type") ? Attributo(a, "Type") : "";
        const char* modo = Attributo(a, "TargetMode");
        if (Attributo(a, "Target") && !(modo && std::strcmp(modo, "External") == 0)) {
            r.parte = Risolve(base, Attributo(a, "Target"));
        }
        r.da = da;
        r.a = da + n;
        relazioni.push_back(r);
    };
    lettore.Fine = [&](const char* nome, uint64_t da, uint64_t n) {
        if (std::strcmp(NomeLocale(nome), "Relationship") == 0 && n > 0 && !relazioni.empty()) {
            relazioni.back().a = da + n;
        }
    };
    if (!LeggeTutto(lettore, testo) && errore != nullptr) *errore = lettore.Errore();
    return relazioni;
}

// The prefix of a document's root element, or empty (also when it has none).
std::string PrefissoTesto(const std::string& testo) {
    LettoreXml lettore;
    std::string prefisso;
    bool trovata = false;
    lettore.Inizio = [&](const char* nome, const char**, uint64_t, uint64_t) {
        if (!trovata) prefisso = Prefisso(nome);
        trovata = true;
    };
    LeggeTutto(lettore, testo);
    return prefisso;
}

// The 16 bytes, as UTF-16, of the name of the stream that holds an encrypted package.
bool ContienePacchettoCifrato(int file) {
    static const char nome[] = "EncryptedPackage";
    std::string cercato;
    for (const char* c = nome; *c; ++c) {
        cercato += *c;
        cercato += '\0';
    }
    std::string coda;
    char blocco[65536];
    ssize_t letti;
    while ((letti = ::read(file, blocco, sizeof blocco)) > 0) {
        coda.append(blocco, static_cast<std::size_t>(letti));
        if (coda.find(cercato) != std::string::npos) return true;
        coda.erase(0, coda.size() > cercato.size() ? coda.size() - cercato.size() : 0);
    }
    return false;
}

}  // namespace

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

    ~PacchettoXlsx() {
        if (Zip != nullptr) zip_discard(Zip);
        if (File >= 0) ::close(File);
    }

    // Whether the file read is no longer the one of that name as it was when it was opened.
    bool Cambiato() const {
        struct stat aperto {};
        struct stat nominato {};
        const auto nanosecondi = [](const timespec& t) {
            return t.tv_sec * INT64_C(1000000000) + t.tv_nsec;
        };
        return File < 0 || ::fstat(File, &aperto) != 0 ||
               ::stat(Percorso.c_str(), &nominato) != 0 || aperto.st_dev != Stato.st_dev ||
               aperto.st_ino != Stato.st_ino || nominato.st_dev != Stato.st_dev ||
               nominato.st_ino != Stato.st_ino || aperto.st_size != Stato.st_size ||
               nanosecondi(aperto.st_mtim) != nanosecondi(Stato.st_mtim) ||
               nanosecondi(aperto.st_ctim) != nanosecondi(Stato.st_ctim);
    }

    int64_t Indice(const std::string& parte) const {
        return Zip != nullptr ? zip_name_locate(Zip, parte.c_str(), 0) : -1;
    }

    std::string Tipo(const std::string& parte) const {
        const auto trovato = Sostituiti.find(parte);
        if (trovato != Sostituiti.end()) return trovato->second;
        const std::size_t punto = parte.rfind('.');
        if (punto == std::string::npos) return "";
        const auto predefinito = Predefiniti.find(Minuscole(parte.substr(punto + 1)));
        return predefinito != Predefiniti.end() ? predefinito->second : "";
    }

    // The whole part; false when the package has none of that name or it cannot be read.
    bool Legge(const std::string& parte, std::string& testo) const {
        testo.clear();
        const int64_t indice = Indice(parte);
        if (indice < 0) return false;
        zip_file_t* file = zip_fopen_index(Zip, static_cast<zip_uint64_t>(indice), 0);
        if (file == nullptr) return false;
        char blocco[65536];
        zip_int64_t letti;
        while ((letti = zip_fread(file, blocco, sizeof blocco)) > 0) {
            testo.append(blocco, static_cast<std::size_t>(letti));
        }
        zip_fclose(file);
        return letti == 0;
    }

    std::vector<Relazione> Relazioni(const std::string& parte) const {
        std::string testo;
        if (!Legge(ParteRelazioni(parte), testo)) return {};
        return LeggeRelazioni(testo, Cartella(parte));
    }

    bool Apre(const std::string& file) {
        const std::string nonXlsx = "'" + file + "' non e' una cartella xlsx";
        const int aperto = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (aperto < 0) {
            Motivo = "impossibile leggere '" + file + "': " + std::strerror(errno);
            return false;
        }
        struct stat stato {};
        unsigned char firma[8] = {};
        const bool normale = ::fstat(aperto, &stato) == 0 && S_ISREG(stato.st_mode);
        const ssize_t letti = normale ? ::read(aperto, firma, sizeof firma) : 0;
        static const unsigned char kComposto[8] = {0xD0, 0xCF, 0x11, 0xE0,
                                                   0xA1, 0xB1, 0x1A, 0xE1};
        if (!normale) {
            ::close(aperto);
            Motivo = "'" + file + "' non e' un file normale";
            return false;
        }
        if (letti == 8 && std::memcmp(firma, kComposto, 8) == 0) {
            const bool cifrato = ContienePacchettoCifrato(aperto);
            ::close(aperto);
            Motivo = cifrato ? "la cartella '" + file +
                                   "' e' protetta da password: una cartella cifrata non si "
                                   "aggiorna; toglile la password e riprova"
                             : nonXlsx + " (e' un file di Excel 97-2003, .xls)";
            return false;
        }
        // The package is read from this very file, which is checked again before the new one
        // takes its place.
        Percorso = file;
        Stato = stato;
        if (::lseek(aperto, 0, SEEK_SET) != 0) {
            ::close(aperto);
            Motivo = "impossibile leggere '" + file + "': " + std::strerror(errno);
            return false;
        }
        File = ::dup(aperto);
        int errore = 0;
        Zip = zip_fdopen(aperto, 0, &errore);
        if (Zip == nullptr) {
            ::close(aperto);
            zip_error_t e;
            zip_error_init_with_code(&e, errore);
            Motivo = nonXlsx + " (non e' un archivio zip: " + zip_error_strerror(&e) + ")";
            zip_error_fini(&e);
            return false;
        }
        // A name given to two parts makes the package read differently by different readers.
        const zip_int64_t tutte = zip_get_num_entries(Zip, 0);
        for (zip_int64_t i = 0; i < tutte; ++i) {
            const char* nome = zip_get_name(Zip, static_cast<zip_uint64_t>(i), 0);
            if (nome == nullptr || zip_name_locate(Zip, nome, 0) != i) {
                Motivo = nonXlsx + " (la parte " + (nome != nullptr ? nome : "?") +
                         " compare due volte)";
                return false;
            }
        }
        if (!Legge("[Content_Types].xml", ContentTypesXml)) {
            Motivo = nonXlsx + " (manca [Content_Types].xml)";
            return false;
        }
        {
            LettoreXml lettore;
            bool radice = true;
            lettore.Inizio = [&](const char* nome, const char** a, uint64_t, uint64_t) {
                if (radice) PrefissoTipi = Prefisso(nome);
                radice = false;
                const char* locale = NomeLocale(nome);
                const char* tipo = Attributo(a, "ContentType");
                if (tipo == nullptr) return;
                if (std::strcmp(locale, "Default") == 0 && Attributo(a, "Extension")) {
                    Predefiniti[Minuscole(Attributo(a, "Extension"))] = tipo;
                } else if (std::strcmp(locale, "Override") == 0 && Attributo(a, "PartName")) {
                    Sostituiti[Risolve("", Attributo(a, "PartName"))] = tipo;
                }
            };
            if (!LeggeTutto(lettore, ContentTypesXml)) {
                Motivo = nonXlsx + " ([Content_Types].xml: " + lettore.Errore() + ")";
                return false;
            }
        }
        std::string radice;
        Legge("_rels/.rels", radice);
        for (const Relazione& r : LeggeRelazioni(radice, "")) {
            if (FinisceCon(r.tipo, "/officeDocument")) Workbook = r.parte;
        }
        const std::string tipoWorkbook = Tipo(Workbook);
        const std::string macro = "la cartella '" + file +
                                  "' contiene macro (una cartella .xlsm): l'aggiornamento di "
                                  "cartelle con macro non e' supportato";
        if (tipoWorkbook.find("macroEnabled") != std::string::npos) {
            Motivo = macro;
            return false;
        }
        if (Workbook.empty() || (tipoWorkbook.find("spreadsheetml.sheet.main+xml") ==
                                     std::string::npos &&
                                 tipoWorkbook.find("spreadsheetml.template.main+xml") ==
                                     std::string::npos)) {
            Motivo = nonXlsx + " (il pacchetto non ha una cartella di lavoro)";
            return false;
        }
        for (const auto& [parte, tipo] : Sostituiti) {
            if (tipo.find("vbaProject") != std::string::npos) {
                Motivo = macro;
                return false;
            }
        }
        const zip_int64_t voci = zip_get_num_entries(Zip, 0);
        for (zip_int64_t i = 0; i < voci; ++i) {
            const char* nome = zip_get_name(Zip, static_cast<zip_uint64_t>(i), 0);
            if (nome != nullptr && FinisceCon(Minuscole(nome), "vbaproject.bin")) {
                Motivo = macro;
                return false;
            }
        }
        if (!Legge(Workbook, WorkbookXml)) {
            Motivo = nonXlsx + " (impossibile leggere " + Workbook + ")";
            return false;
        }
        // The workbook's relationships change with a new worksheet or the calculation chain:
        // they are read as a whole.
        std::string malformate;
        if (!Legge(ParteRelazioni(Workbook), WorkbookRelsXml)) {
            Motivo = nonXlsx + " (manca " + ParteRelazioni(Workbook) + ")";
            return false;
        }
        RelazioniWorkbook = LeggeRelazioni(WorkbookRelsXml, Cartella(Workbook), &malformate);
        PrefissoRelazioniWorkbook = PrefissoTesto(WorkbookRelsXml);
        if (!malformate.empty()) {
            Motivo = nonXlsx + " (" + ParteRelazioni(Workbook) + ": " + malformate + ")";
            return false;
        }
        if (!__LeggeWorkbook()) {
            Motivo = nonXlsx + " (" + Workbook + ": " + Motivo + ")";
            return false;
        }
        return true;
    }

    const FoglioCartella* Foglio(const std::string& nome) const {
        const std::string chiave = SheetNameKey(nome);
        for (const FoglioCartella& f : Fogli) {
            if (SheetNameKey(f.nome) == chiave) return &f;
        }
        return nullptr;
    }

private:
    bool __LeggeWorkbook() {
        LettoreXml lettore;
        int profondita = 0;
        bool inNome = false;
        NomeDefinito nome;
        std::map<std::string, std::string> idFogli;  // r:id by name
        static const std::set<std::string> kDopoCalcPr = {
            "oleSize",       "customWorkbookViews", "pivotCaches",       "smartTagPr",
            "smartTagTypes", "webPublishing",       "fileRecoveryPr",    "webPublishObjects",
            "extLst"};
        lettore.Inizio = [&](const char* qnome, const char** a, uint64_t da, uint64_t n) {
            ++profondita;
            const std::string locale = NomeLocale(qnome);
            if (profondita == 1) {
                PrefissoWorkbook = Prefisso(qnome);
                for (const char** x = a; *x != nullptr; x += 2) {
                    if (std::strncmp(x[0], "xmlns:", 6) == 0 &&
                        std::strcmp(x[1], kNsRelazioni) == 0) {
                        PrefissoRelazioni = x[0] + 6;
                    }
                }
            }
            if (locale == "sheet" && profondita == 3) {
                FoglioCartella f;
                f.nome = Attributo(a, "name") ? Attributo(a, "name") : "";
                f.sheetId = Attributo(a, "sheetId") ? std::atoll(Attributo(a, "sheetId")) : 0;
                const char* id = Attributo(a, "id");
                f.idRelazione = id != nullptr ? id : "";
                f.da = da;
                f.a = da + n;
                for (const Relazione& r : RelazioniWorkbook) {
                    if (id != nullptr && r.id == id) {
                        f.parte = r.parte;
                        f.foglioDiLavoro = FinisceCon(r.tipo, "/worksheet");
                    }
                }
                Fogli.push_back(f);
            } else if (locale == "workbookPr" && profondita == 2) {
                const char* d = Attributo(a, "date1904");
                Date1904 = d != nullptr && (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
            } else if (locale == "definedName" && profondita == 3) {
                inNome = true;
                nome = NomeDefinito();
                nome.nome = Attributo(a, "name") ? Attributo(a, "name") : "";
                nome.da = nome.a = da + n;
                nome.elementoDa = da;
                nome.elementoA = da + n;
                nome.tagLunghezza = n;
                nome.tag = qnome;
                nome.attributi = Attributi(a);
                if (Attributo(a, "localSheetId")) {
                    nome.foglioLocale = std::atoll(Attributo(a, "localSheetId"));
                }
            } else if (locale == "definedNames" && profondita == 2) {
                NomiVuoti.da = da;
                NomiVuoti.lunghezza = n;
                NomiVuoti.nome = qnome;
            } else if (locale == "sheets" && profondita == 2) {
                NomeSheets = qnome;
            } else if (locale == "workbookView" && profondita == 3 && !Vista.trovato) {
                Vista.trovato = true;
                Vista.da = da;
                Vista.lunghezza = n;
                Vista.nome = qnome;
                Vista.attributi = Attributi(a);
                Vista.vuoto = WorkbookXml.compare(da + n - 2, 2, "/>") == 0;
            } else if (locale == "calcPr" && profondita == 2) {
                CalcPr.trovato = true;
                CalcPr.da = da;
                CalcPr.lunghezza = n;
                CalcPr.nome = qnome;
                CalcPr.attributi = Attributi(a);
            } else if (profondita == 2 && kDopoCalcPr.count(locale) != 0 && DopoCalcPr == 0) {
                DopoCalcPr = da;
            }
        };
        lettore.Fine = [&](const char* qnome, uint64_t da, uint64_t n) {
            const std::string locale = NomeLocale(qnome);
            if (locale == "definedName" && inNome) {
                inNome = false;
                if (n > 0) {
                    nome.a = da;
                    nome.elementoA = da + n;
                }
                NomiDefiniti.push_back(nome);
            } else if (locale == "definedNames" && profondita == 2) {
                if (n > 0) FineNomi = da;
                NomiVuoti.trovato = n == 0;
            } else if (locale == "sheets" && profondita == 2) {
                FineSheets = da;
                DopoSheets = da + n;
                if (n == 0) FineSheets = 0;  // <sheets/>: no workbook holds none
            } else if (locale == "calcPr" && profondita == 2 && n == 0) {
                CalcPr.vuoto = true;
            } else if (locale == "sheet" && profondita == 3 && n > 0 && !Fogli.empty()) {
                Fogli.back().a = da + n;
            } else if (profondita == 1 && DopoCalcPr == 0) {
                DopoCalcPr = da;
            }
            --profondita;
        };
        lettore.Testo = [&](const char* t, int n, uint64_t, uint64_t) {
            if (inNome) nome.formula.append(t, static_cast<std::size_t>(n));
        };
        if (!LeggeTutto(lettore, WorkbookXml)) {
            Motivo = lettore.Errore();
            return false;
        }
        if (FineSheets == 0 || Fogli.empty()) {
            Motivo = "nessun foglio";
            return false;
        }
        // Each worksheet is a part of its own: one refreshed would change another.
        std::set<std::string> parti;
        for (const FoglioCartella& f : Fogli) {
            if (!f.parte.empty() && !parti.insert(f.parte).second) {
                Motivo = "due fogli sulla stessa parte " + f.parte;
                return false;
            }
        }
        return true;
    }
};

// A style of the new cells, as the workbook will hold it.
struct xlsxAggiorna::Stile {
    bool grassetto = false;
    bool corsivo = false;
    std::string orizzontale;
    bool aCapo = false;
    std::string formato;  // the number format as given
    int64_t xf = 0;       // its number among the workbook's cell formats
};

// A table of a refreshed worksheet.
struct TabellaFoglio {
    std::string parte;
    std::string nome;  // its name, which formulas use
    Area area;
    bool segue = false;  // its range starts at the column names' row, in column A
    bool totali = false;  // with a totals row
    // Its columns in order: the name, and a calculated column's formula (empty for others).
    struct Colonna {
        std::string nome;
        std::string formula;
    };
    std::vector<Colonna> colonne;
};

// A pivot table placed on a refreshed worksheet.
struct PivotFoglio {
    std::string nome;
    Area area;
};

// What the scan of a worksheet's part finds.
struct ScansioneFoglio {
    bool letta = false;
    Elemento dimensione;
    uint64_t datiDa = 0, datiA = 0;  // <sheetData> ... </sheetData>
    bool datiTrovati = false;
    Elemento filtro;                 // the worksheet's autoFilter
    std::vector<Elemento> intervalli;  // conditional formats and data validations (sqref)
    // The Excel 2010 extensions' ranges and formulas (xm:sqref, xm:f in extLst): where their
    // text is, and the text.
    struct TestoEsteso {
        uint64_t da = 0, a = 0;
        std::string testo;
        bool formula = false;
    };
    std::vector<TestoEsteso> estesi;
    int64_t ultimaRiga = 0;          // the last row with a value
    // The last of the rows with a value that follow the column names' row without a gap: the
    // data's end when something else stands below it (a pivot table's filter, notes).
    int64_t ultimaContigua = 0;
    std::set<std::string> fogli;     // worksheets its formulas name (keys)
    std::set<std::pair<std::string, std::string>> intervalliFogli;  // spans, Gen:Mar!
    std::set<std::string> nomi;      // names its formulas use (upper case)
    bool indiretta = false;
    bool formule = false;
    std::vector<std::pair<uint64_t, uint64_t>> valoriFormule;  // cached results
    // Formulas that name a worksheet: their text's bytes and the text.
    struct TestoFormula {
        uint64_t da, a;
        std::string formula;
    };
    std::vector<TestoFormula> testiFormule;
    // A refreshed worksheet's old data block: its last row, and its total line's, or 0.
    int64_t fineBlocco = 0;
    int64_t rigaTotale = 0;
};

struct xlsxAggiorna::Foglio {
    std::string nome;
    const PacchettoXlsx::FoglioCartella* sorgente = nullptr;  // null for a new worksheet
    std::string parte;
    uint64_t righeDa = 0, righeA = 0;  // its rows in RowsFile
    int64_t riga = 1;                   // the row being written
    int64_t colonna = 0;                // cells written in it
    int64_t ultimaRiga = 0, ultimaColonna = 0;
    std::vector<TabellaFoglio> tabelle;
    std::vector<PivotFoglio> pivot;
    bool nomiUnici = false;  // the column names are a table's: unique
    std::vector<std::string> nomiColonne;
    std::set<std::string> chiaviNomi;
    // A new worksheet's columns and view.
    std::vector<std::pair<int32_t, double>> larghezze;
    int32_t bloccate = 0;
    // The prefix its part gives the worksheet's namespace ("x:"), which every element written
    // into it takes; empty for a new worksheet.
    std::string prefisso;
    int32_t filtro[4] = {0, 0, 0, 0};
    ScansioneFoglio scansione;
    // A refreshed worksheet's old data block and the cells that stay around it, given out as
    // the rows go by.
    std::unique_ptr<BloccoDati> blocco;
    int64_t ultimaRigaTenuta = 0, ultimaColonnaTenuta = 0;
    std::string coperta;  // the first cell that stays that the new data would cover
    // Formulas of the cells that stay, whose text in the rows' file follows the new rows.
    struct Differita {
        uint64_t da, a;
        std::string formula;
    };
    std::vector<Differita> differite;
    int64_t indice = -1;       // among the workbook's worksheets
    int64_t nomeEstensione = -1;  // the defined name that holds the data's extent
    // A refreshed worksheet's old data columns by name: their names (from A), and those of the
    // new ones written in the column names' row, by column.
    std::vector<std::string> nomiVecchi;
    std::map<int64_t, std::string> nomiScritti;
    int64_t stileNomi = -1;  // the cell format of the column names written
    bool nomiFiniti = false;  // the column names' row is over
    int64_t colonneNomi = 0;  // the columns it had
    std::map<int64_t, int64_t> colonnaNuova;   // an old column -> the new one of its name
    std::map<int64_t, int64_t> stileColonna;   // a new column -> its old one's first cell format
    // The calculated columns of the table over the data, which stay after the query's columns
    // (those the query does not return): name, the formula of their cells, the cell format of
    // their first data cell, the old column.
    struct Calcolata {
        std::string nome;
        std::string formula;
        int64_t stile = 0;
        int64_t vecchia = 0;
    };
    std::vector<Calcolata> calcolate;
    bool totaleDiTabella = false;  // the total line is a table's totals row
    // Its notes: the comments and threaded comments parts, the legacy drawings that show them,
    // and the notes' cells.
    std::vector<std::string> partiNote, disegniNote;
    std::vector<Area> celleNote;
};

namespace {

// escluse: areas whose cells are not the worksheet's data (the pivot tables placed on it),
// left out of its last row.
bool ScandisceFoglio(zip_t* zip, int64_t indice, ScansioneFoglio& s, std::string& errore,
                     const std::vector<Area>& escluse, int64_t intestazione) {
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(indice), 0);
    if (file == nullptr) {
        errore = zip_strerror(zip);
        return false;
    }
    LettoreXml lettore;
    int profondita = 0;
    bool inDati = false, inCella = false, conFormula = false, inFormula = false;
    bool conValore = false;
    bool fuori = false;  // the cell is in an excluded area
    bool rigaConValore = false;
    int64_t riga = 0;
    std::string formula;
    uint64_t datiInizio = 0, datiLunghezza = 0;
    bool inEstensioni = false, inEsteso = false;
    ScansioneFoglio::TestoEsteso esteso;
    uint64_t formulaDa = 0;
    lettore.Inizio = [&](const char* qnome, const char** a, uint64_t da, uint64_t n) {
        ++profondita;
        const char* locale = NomeLocale(qnome);
        if (profondita == 2 && std::strcmp(locale, "extLst") == 0) inEstensioni = true;
        if (inEstensioni && (std::strcmp(locale, "sqref") == 0 || std::strcmp(locale, "f") == 0)) {
            inEsteso = true;
            esteso = ScansioneFoglio::TestoEsteso();
            esteso.da = da + n;
            esteso.formula = locale[0] == 'f';
        }
        if (profondita == 2) {
            if (std::strcmp(locale, "dimension") == 0) {
                s.dimensione.trovato = true;
                s.dimensione.da = da;
                s.dimensione.lunghezza = n;
            } else if (std::strcmp(locale, "sheetData") == 0) {
                inDati = true;
                datiInizio = da;
                datiLunghezza = n;
            } else if (std::strcmp(locale, "autoFilter") == 0) {
                s.filtro.trovato = true;
                s.filtro.da = da;
                s.filtro.lunghezza = n;
                s.filtro.nome = qnome;
                s.filtro.attributi = Attributi(a);
            }
        }
        if ((profondita == 2 && std::strcmp(locale, "conditionalFormatting") == 0) ||
            (profondita == 3 && std::strcmp(locale, "dataValidation") == 0)) {
            if (Attributo(a, "sqref") != nullptr) {
                Elemento e;
                e.trovato = true;
                e.da = da;
                e.lunghezza = n;
                e.nome = qnome;
                e.attributi = Attributi(a);
                s.intervalli.push_back(e);
            }
        }
        if (profondita == 2) return;
        if (!inDati) return;
        if (std::strcmp(locale, "row") == 0) {
            const char* r = Attributo(a, "r");
            riga = r != nullptr ? std::atoll(r) : riga + 1;
            rigaConValore = false;
        } else if (std::strcmp(locale, "c") == 0) {
            inCella = true;
            conFormula = conValore = false;
            fuori = false;
            Area cella;
            const char* r = Attributo(a, "r");
            if (r != nullptr && !escluse.empty() && LeggeArea(r, cella)) {
                for (const Area& e : escluse) {
                    fuori = fuori || (cella.riga1 >= e.riga1 && cella.riga1 <= e.riga2 &&
                                      cella.colonna1 >= e.colonna1 && cella.colonna1 <= e.colonna2);
                }
            }
        } else if (inCella && std::strcmp(locale, "f") == 0) {
            conFormula = inFormula = true;
            conValore = true;
            s.formule = true;
            formula.clear();
            formulaDa = da + n;
        } else if (inCella && std::strcmp(locale, "v") == 0) {
            conValore = true;
            if (conFormula) s.valoriFormule.emplace_back(da, da + n);
        } else if (inCella && std::strcmp(locale, "is") == 0) {
            conValore = true;
        }
    };
    lettore.Fine = [&](const char* qnome, uint64_t da, uint64_t n) {
        const char* locale = NomeLocale(qnome);
        if (inEsteso && (std::strcmp(locale, "sqref") == 0 || std::strcmp(locale, "f") == 0)) {
            inEsteso = false;
            esteso.a = da;
            if (n > 0) s.estesi.push_back(esteso);
        }
        if (profondita == 2 && std::strcmp(locale, "extLst") == 0) inEstensioni = false;
        if (profondita == 2 && std::strcmp(locale, "sheetData") == 0) {
            inDati = false;
            s.datiTrovati = true;
            s.datiDa = datiInizio;
            s.datiA = n > 0 ? da + n : datiInizio + datiLunghezza;
        } else if (profondita == 2 && std::strcmp(locale, "autoFilter") == 0 && n == 0) {
            s.filtro.vuoto = true;
        } else if (profondita <= 3 && n == 0 && !s.intervalli.empty() &&
                   s.intervalli.back().nome == qnome) {
            s.intervalli.back().vuoto = true;
        } else if (inCella && std::strcmp(locale, "v") == 0 && conFormula && n > 0) {
            s.valoriFormule.back().second = da + n;
        } else if (inFormula && std::strcmp(locale, "f") == 0) {
            inFormula = false;
            if (n > 0 && formula.find('!') != std::string::npos) {
                s.testiFormule.push_back({formulaDa, da, formula});
            }
            RiferimentiFormula r;
            LeggeRiferimenti(formula, r);
            for (const std::string& f : r.fogli) s.fogli.insert(SheetNameKey(f));
            s.intervalliFogli.insert(r.intervalli.begin(), r.intervalli.end());
            for (const std::string& nome : r.nomi) s.nomi.insert(Maiuscole(nome));
            s.indiretta = s.indiretta || r.indiretta;
        } else if (inCella && std::strcmp(locale, "c") == 0) {
            inCella = false;
            if (conValore && !fuori) {
                s.ultimaRiga = std::max(s.ultimaRiga, riga);
                rigaConValore = true;
            }
        } else if (inDati && std::strcmp(locale, "row") == 0 && rigaConValore) {
            const int64_t prima = s.ultimaContigua != 0 ? s.ultimaContigua : intestazione - 1;
            if (riga == prima + 1) s.ultimaContigua = riga;
        }
        --profondita;
    };
    lettore.Testo = [&](const char* t, int n, uint64_t, uint64_t) {
        if (inFormula) formula.append(t, static_cast<std::size_t>(n));
        if (inEsteso) esteso.testo.append(t, static_cast<std::size_t>(n));
    };
    char blocco[65536];
    zip_int64_t letti;
    bool buono = true;
    while ((letti = zip_fread(file, blocco, sizeof blocco)) > 0) {
        if (!lettore.Legge(blocco, static_cast<std::size_t>(letti), false)) {
            buono = false;
            break;
        }
    }
    if (letti < 0) {
        errore = zip_file_strerror(file);
        zip_fclose(file);
        return false;
    }
    zip_fclose(file);
    if (!buono || !lettore.Legge(nullptr, 0, true)) {
        errore = lettore.Errore();
        return false;
    }
    s.letta = true;
    return true;
}

// An attribute's text with the five entities and character references made characters.
std::string TestoDaXml(const std::string& testo) {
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

// The cell format a cell's start tag gives it (0 without one).
int64_t FormatoCella(const std::string& tag) {
    const std::size_t fine = tag.find('>');
    const std::string valore = ValoreAttributo(tag.substr(0, fine), "s");
    return valore.empty() ? 0 : std::atoll(valore.c_str());
}

// The prefix of a part's root element, read from its first bytes ("" when it has none or the
// part cannot be read: the whole part is read later, and its faults are told then).
std::string PrefissoRadice(zip_t* zip, int64_t indice) {
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(indice), 0);
    if (file == nullptr) return "";
    LettoreXml lettore;
    std::string prefisso;
    bool trovata = false;
    lettore.Inizio = [&](const char* nome, const char**, uint64_t, uint64_t) {
        if (!trovata) prefisso = Prefisso(nome);
        trovata = true;
    };
    char blocco[4096];
    zip_int64_t letti;
    while (!trovata && (letti = zip_fread(file, blocco, sizeof blocco)) > 0) {
        if (!lettore.Legge(blocco, static_cast<std::size_t>(letti), false)) break;
    }
    zip_fclose(file);
    return prefisso;
}

// A list of ranges of a worksheet (sqref: "A2:A9 C2:C9") with the new last row of each that
// nuovaRiga gives one.
std::string NuovoSqref(const std::string& sqref, const std::string& foglio,
                       const std::function<int64_t(const std::string&, const Area&)>& nuovaRiga) {
    std::string nuovo;
    std::size_t inizio = 0;
    while (inizio <= sqref.size()) {
        std::size_t fine = sqref.find(' ', inizio);
        if (fine == std::string::npos) fine = sqref.size();
        const std::string pezzo = sqref.substr(inizio, fine - inizio);
        Area area;
        int64_t riga = 0;
        if (LeggeArea(pezzo, area) && (riga = nuovaRiga(foglio, area)) > 0) {
            nuovo += RiferimentoArea(area.riga1, area.colonna1, riga, area.colonna2);
        } else {
            nuovo += pezzo;
        }
        if (fine < sqref.size()) nuovo += ' ';
        inizio = fine + 1;
    }
    return nuovo;
}

// The workbook's worksheets in their order, as spans of worksheets count them.
std::vector<std::string> OrdineFogli(const PacchettoXlsx& p) {
    std::vector<std::string> ordine;
    for (const PacchettoXlsx::FoglioCartella& f : p.Fogli) ordine.push_back(f.nome);
    return ordine;
}

// A worksheet's formulas read every worksheet of their spans, the ones between the ends too.
void AggiungeFogliIntervalli(ScansioneFoglio& s, const std::vector<std::string>& ordine) {
    for (const auto& [primo, ultimo] : s.intervalliFogli) {
        for (const std::string& f : FogliIntervallo(ordine, primo, ultimo)) {
            s.fogli.insert(SheetNameKey(f));
        }
    }
}

// The new last row of an area of a refreshed worksheet that covered its data rows.
// The old data's last row is the last with a value, or the end of the rows that follow the
// column names without a gap.
int64_t NuovaUltimaRiga(const Area& area, int64_t intestazione, const ScansioneFoglio& vecchia,
                        int64_t nuovaUltima) {
    if (vecchia.fineBlocco > 0) {
        if (vecchia.fineBlocco <= intestazione || area.riga2 != vecchia.fineBlocco) return 0;
        if (area.riga1 != intestazione && area.riga1 != intestazione + 1) return 0;
        return std::max(nuovaUltima, area.riga1 == intestazione ? intestazione + 1 : area.riga1);
    }
    const bool finiva = (vecchia.ultimaRiga > intestazione && area.riga2 == vecchia.ultimaRiga) ||
                        (vecchia.ultimaContigua > intestazione &&
                         area.riga2 == vecchia.ultimaContigua);
    if (!finiva) return 0;
    if (area.riga1 != intestazione && area.riga1 != intestazione + 1) return 0;
    return std::max(nuovaUltima, area.riga1 == intestazione ? intestazione + 1 : area.riga1);
}

}  // namespace

xlsxAggiorna::xlsxAggiorna(std::string fileName, std::string source, int32_t headerRow)
    : FileName(std::move(fileName)), Source(std::move(source)), HeaderRow(headerRow) {
    FillDefaultSheet(DefaultSheet);
    FillDefaultStyle(DefaultStyle);
    if (FileName.empty()) FileName = "ExcelExport.xlsx";
    if (HeaderRow < 1) HeaderRow = 1;
    Package = std::make_unique<PacchettoXlsx>();
    if (!Package->Apre(Source)) {
        __Rifiuta(Package->Motivo);
        return;
    }
    // Beside the output, locked while they live: the new package (the zip library writes it
    // under a name of its own and renames it to this one), the rows, and the parts.
    for (auto [nome, file] : {std::pair<std::string*, int*>{&TempName, &TempLock},
                              std::pair<std::string*, int*>{&RowsName, &RowsFile},
                              std::pair<std::string*, int*>{&PartsName, &PartsFile}}) {
        const FileAccanto accanto = CreaFileAccanto(FileName);
        if (accanto.file < 0) {
            __Rifiuta("Errore in apertura del file '" + FileName + "'" + accanto.motivo);
            return;
        }
        *nome = accanto.nome;
        *file = accanto.file;
    }
}

xlsxAggiorna::~xlsxAggiorna() { __Scarta(); }

void xlsxAggiorna::__Scarta() {
    for (auto [nome, file] : {std::pair<std::string*, int*>{&TempName, &TempLock},
                              std::pair<std::string*, int*>{&RowsName, &RowsFile},
                              std::pair<std::string*, int*>{&PartsName, &PartsFile}}) {
        if (!nome->empty()) {
            ::unlink(nome->c_str());
            DimenticaFileAccanto(*nome);
        }
        nome->clear();
        if (*file >= 0) ::close(*file);
        *file = -1;
    }
    Package.reset();
}

int xlsxAggiorna::__Rifiuta(const std::string& message) {
    LastError = message;
    std::cerr << message << '\n';
    std::cerr.flush();
    return 0;
}

int xlsxAggiorna::xlsAddStyle(xlsStyleStruct style, std::string id) {
    std::string styleId;
    const std::string refusal = xlsStyleRefusal(
        style, id, State == 0,
        [this](const std::string& candidate) {
            const std::string name = AttributeText(candidate);
            return name == "Default" || name == "txt" || name == "num" || name == "date" ||
                   Styles.count(name) != 0;
        },
        styleId);
    if (!refusal.empty()) return __Rifiuta(refusal);
    auto stile = std::make_unique<Stile>();
    stile->grassetto = style.Bold == '1';
    stile->corsivo = style.Italic == '1';
    stile->orizzontale = AttributeText(std::string(style.Horizontal, ::strnlen(style.Horizontal, sizeof style.Horizontal)));
    stile->aCapo = style.WrapText == '1';
    stile->formato = AttributeText(
        std::string(style.NumberFormat, ::strnlen(style.NumberFormat, sizeof style.NumberFormat)));
    Styles[AttributeText(styleId)] = std::move(stile);
    return -1;
}

int xlsxAggiorna::xlsAddSheet(std::string name, xlsSheetStruct sheet) {
    std::string given = name.empty() ? std::string(sheet.Name, ::strnlen(sheet.Name, sizeof sheet.Name)) : name;
    if (given.empty()) given = "Sheet" + std::to_string(Sheets.size());
    const std::string sheetName = NomeFoglioXlsx(given);
    State = 1;
    if (!LastError.empty()) return -1;
    __FineFoglio();
    if (!LastError.empty()) return 0;
    if (!NomeFoglioXlsxAmmesso(sheetName)) {
        return __Rifiuta("Nome Sheet '" + given +
                         "' non ammesso in un file xlsx (caratteri []:*?/\\ o apostrofo "
                         "iniziale o finale) in xlsAddSheet().");
    }
    for (const auto& f : Sheets) {
        if (SheetNameKey(f->nome) == SheetNameKey(sheetName)) {
            return __Rifiuta("Nome Sheet '" + given + "' duplicato in xlsAddSheet().");
        }
    }
    if (Sheets.empty()) __NumeraStili();
    auto foglio = std::make_unique<Foglio>();
    foglio->nome = sheetName;
    foglio->sorgente = Package->Foglio(sheetName);
    if (foglio->sorgente != nullptr) {
        if (!foglio->sorgente->foglioDiLavoro) {
            return __Rifiuta("il foglio '" + foglio->sorgente->nome + "' della cartella '" +
                             Source +
                             "' e' un foglio grafico, non un foglio di dati: non si aggiorna");
        }
        if (Package->Indice(foglio->sorgente->parte) < 0) {
            return __Rifiuta("'" + Source + "' non e' una cartella xlsx (manca la parte " +
                             foglio->sorgente->parte + ")");
        }
        foglio->nome = foglio->sorgente->nome;
        foglio->parte = foglio->sorgente->parte;
        foglio->prefisso = PrefissoRadice(Package->Zip, Package->Indice(foglio->parte));
        // Its tables and pivot tables.
        for (const Relazione& r : Package->Relazioni(foglio->parte)) {
            std::string testo;
            if (r.parte.empty() || !Package->Legge(r.parte, testo)) continue;
            if (FinisceCon(r.tipo, "/table")) {
                TabellaFoglio t;
                t.parte = r.parte;
                LettoreXml lettore;
                bool inFormula = false;
                lettore.Testo = [&](const char* testo, int n, uint64_t, uint64_t) {
                    if (inFormula && !t.colonne.empty()) {
                        t.colonne.back().formula.append(testo, static_cast<std::size_t>(n));
                    }
                };
                lettore.Fine = [&](const char* q, uint64_t, uint64_t) {
                    if (std::strcmp(NomeLocale(q), "calculatedColumnFormula") == 0) inFormula = false;
                };
                lettore.Inizio = [&](const char* q, const char** a, uint64_t, uint64_t) {
                    if (std::strcmp(NomeLocale(q), "tableColumn") == 0) {
                        t.colonne.push_back({Attributo(a, "name") ? Attributo(a, "name") : "", ""});
                    }
                    if (std::strcmp(NomeLocale(q), "calculatedColumnFormula") == 0) {
                        // An array formula is the column's only when it is not one.
                        const char* matrice = Attributo(a, "array");
                        inFormula = !(matrice && (std::strcmp(matrice, "1") == 0 ||
                                                  std::strcmp(matrice, "true") == 0));
                    }
                    if (std::strcmp(NomeLocale(q), "table") != 0) return;
                    if (Attributo(a, "name")) t.nome = Attributo(a, "name");
                    const char* ref = Attributo(a, "ref");
                    const char* totali = Attributo(a, "totalsRowCount");
                    t.totali = totali != nullptr && std::atoi(totali) == 1;
                    t.segue = ref != nullptr && LeggeArea(ref, t.area) &&
                              t.area.riga1 == HeaderRow && t.area.colonna1 == 1 &&
                              (totali == nullptr || std::atoi(totali) <= 1) &&
                              t.area.riga2 > HeaderRow + (t.totali ? 1 : 0) - 1;
                };
                LeggeTutto(lettore, testo);
                if (t.segue) foglio->nomiUnici = true;
                foglio->tabelle.push_back(t);
            } else if (FinisceCon(r.tipo, "/pivotTable")) {
                PivotFoglio p;
                LettoreXml lettore;
                bool trovata = false;
                lettore.Inizio = [&](const char* q, const char** a, uint64_t, uint64_t) {
                    const char* locale = NomeLocale(q);
                    if (std::strcmp(locale, "pivotTableDefinition") == 0 && Attributo(a, "name")) {
                        p.nome = Attributo(a, "name");
                    }
                    if (std::strcmp(locale, "location") == 0 && Attributo(a, "ref")) {
                        trovata = LeggeArea(Attributo(a, "ref"), p.area);
                    }
                };
                LeggeTutto(lettore, testo);
                if (trovata) foglio->pivot.push_back(p);
            }
        }
        if (!__LeggeBlocco(*foglio)) return 0;
    }
    foglio->righeDa = RowBytes;
    Sheets.push_back(std::move(foglio));
    Sheet = Sheets.back().get();
    RowOpen = false;
    return -1;
}

void xlsxAggiorna::__NumeraStili() {
    // The new cell formats follow the workbook's, and a font or a format it already has (one
    // an earlier refresh added) serves again.
    std::string stili;
    for (const Relazione& r : Package->RelazioniWorkbook) {
        if (FinisceCon(r.tipo, "/styles") && !r.parte.empty()) StylesPart = r.parte;
    }
    if (StylesPart.empty() || !Package->Legge(StylesPart, stili)) {
        // A package without styles keeps none: the new cells take the plain format.
        for (auto& [id, stile] : Styles) stile->xf = 0;
        return;
    }
    Elemento numFmts, fonts, cellXfs;
    uint64_t fineNumFmts = 0, fineFonts = 0, fineCellXfs = 0;
    std::vector<std::string> fontEsistenti, xfEsistenti, formatiEsistenti;
    std::string primoFont;  // the first font's content, without bold and italic
    int64_t ultimoFormato = 163;
    int profondita = 0;
    uint64_t figlioDa = 0, figlioContenuto = 0;
    std::vector<Modifica> senzaStile;  // <b/> and <i/> of the first font
    std::string x;  // the prefix of the style sheet's elements
    LettoreXml lettore;
    lettore.Inizio = [&](const char* q, const char** a, uint64_t da, uint64_t n) {
        ++profondita;
        const std::string locale = NomeLocale(q);
        if (profondita == 1) x = Prefisso(q);
        const auto prende = [&](Elemento& e) {
            e.trovato = true;
            e.da = da;
            e.lunghezza = n;
            e.nome = q;
            e.attributi = Attributi(a);
            e.vuoto = stili.compare(da + n - 2, 2, "/>") == 0;
        };
        if (profondita == 2 && locale == "numFmts") prende(numFmts);
        if (profondita == 2 && locale == "fonts") prende(fonts);
        if (profondita == 2 && locale == "cellXfs") prende(cellXfs);
        if (profondita == 3) {
            figlioDa = da;
            figlioContenuto = da + n;
        }
        if (profondita == 3 && locale == "numFmt" && Attributo(a, "numFmtId")) {
            ultimoFormato = std::max<int64_t>(ultimoFormato, std::atoll(Attributo(a, "numFmtId")));
        }
        if (profondita == 4 && fontEsistenti.empty() && fonts.trovato && fineFonts == 0 &&
            (locale == "b" || locale == "i")) {
            senzaStile.push_back({da - figlioContenuto, da + n - figlioContenuto, ""});
        }
    };
    lettore.Fine = [&](const char* q, uint64_t da, uint64_t n) {
        const std::string locale = NomeLocale(q);
        if (profondita == 2 && locale == "numFmts") fineNumFmts = da;
        if (profondita == 2 && locale == "fonts") fineFonts = da;
        if (profondita == 2 && locale == "cellXfs") fineCellXfs = da;
        if (profondita == 3) {
            const uint64_t fine = n > 0 ? da + n : figlioContenuto;
            const std::string intero = stili.substr(figlioDa, fine - figlioDa);
            if (locale == "font" && fonts.trovato && fineFonts == 0) {
                if (fontEsistenti.empty() && n > 0) {
                    primoFont = ApplicaModifiche(
                        stili.substr(figlioContenuto, da - figlioContenuto), senzaStile);
                }
                fontEsistenti.push_back(intero);
            }
            if (locale == "xf" && cellXfs.trovato && fineCellXfs == 0) xfEsistenti.push_back(intero);
            if (locale == "numFmt") formatiEsistenti.push_back(intero);
        }
        if (profondita == 4 && !senzaStile.empty() && n > 0 && fontEsistenti.empty() &&
            (locale == "b" || locale == "i")) {
            senzaStile.back().a = da + n - figlioContenuto;
        }
        --profondita;
    };
    if (!LeggeTutto(lettore, stili) || !fonts.trovato || !cellXfs.trovato || fineFonts == 0 ||
        fineCellXfs == 0) {
        __Rifiuta("'" + Source + "' non e' una cartella xlsx (gli stili di " + StylesPart +
                  " non si leggono)");
        return;
    }
    // What each cell format shows its number as: a report's own formats are kept for the new
    // cells whose values fit them.
    for (const std::string& xf : xfEsistenti) {
        const std::string id = ValoreAttributo(xf, "numFmtId");
        NumberFormats.push_back(id.empty() ? 0 : std::atoll(id.c_str()));
    }
    for (const std::string& f : formatiEsistenti) {
        const std::string id = ValoreAttributo(f, "numFmtId");
        if (!id.empty()) FormatCodes[std::atoll(id.c_str())] = TestoDaXml(ValoreAttributo(f, "formatCode"));
    }
    std::string nuoviFont, nuoviXf, nuoviFormati;
    const std::size_t fontPrima = fontEsistenti.size(), xfPrima = xfEsistenti.size();
    const std::size_t formatiPrima = formatiEsistenti.size();
    // The number of an element among those there, added when it is not.
    const auto numero = [](std::vector<std::string>& elenco, const std::string& elemento,
                           std::string& nuovi) {
        const auto trovato = std::find(elenco.begin(), elenco.end(), elemento);
        if (trovato != elenco.end()) return static_cast<int64_t>(trovato - elenco.begin());
        elenco.push_back(elemento);
        nuovi += elemento;
        return static_cast<int64_t>(elenco.size() - 1);
    };
    for (auto& [id, stile] : Styles) {
        int64_t fontId = 0;
        if (stile->grassetto || stile->corsivo) {
            fontId = numero(fontEsistenti,
                            "<" + x + "font>" + (stile->grassetto ? "<" + x + "b/>" : "") +
                                (stile->corsivo ? "<" + x + "i/>" : "") + primoFont + "</" + x +
                                "font>",
                            nuoviFont);
        }
        int64_t formato = 0;
        if (!stile->formato.empty()) {
            if (const NamedFormat* noto = FindNamedFormat(stile->formato)) {
                formato = noto->index;
            } else {
                const std::string codice = "formatCode=\"" + ValoreXml(stile->formato) + "\"";
                formato = 0;
                for (const std::string& f : formatiEsistenti) {
                    const std::size_t dove = f.find(codice);
                    const std::size_t id = f.find("numFmtId=\"");
                    if (dove != std::string::npos && id != std::string::npos) {
                        formato = std::atoll(f.c_str() + id + 10);
                    }
                }
                if (formato == 0) {
                    formato = ++ultimoFormato;
                    numero(formatiEsistenti,
                           "<" + x + "numFmt numFmtId=\"" + std::to_string(formato) + "\" " +
                               codice + "/>",
                           nuoviFormati);
                }
            }
        }
        std::string allineamento;
        const std::string orizzontale = Minuscole(stile->orizzontale);
        if (orizzontale == "left" || orizzontale == "center" || orizzontale == "right") {
            allineamento += " horizontal=\"" + orizzontale + "\"";
        }
        if (stile->aCapo) allineamento += " wrapText=\"1\"";
        stile->xf = numero(
            xfEsistenti,
            "<" + x + "xf numFmtId=\"" + std::to_string(formato) + "\" fontId=\"" +
                std::to_string(fontId) + "\" fillId=\"0\" borderId=\"0\" xfId=\"0\"" +
                (fontId != 0 ? " applyFont=\"1\"" : "") +
                (formato != 0 ? " applyNumberFormat=\"1\"" : "") +
                (allineamento.empty() ? "/>"
                                      : " applyAlignment=\"1\"><" + x + "alignment" +
                                            allineamento + "/></" + x + "xf>"),
            nuoviXf);
    }
    if (fontEsistenti.size() == fontPrima && xfEsistenti.size() == xfPrima) return;
    std::vector<Modifica> modifiche;
    const auto conta = [&](Elemento& e, std::size_t n) {
        modifiche.push_back({e.da, e.da + e.lunghezza,
                             TagInizio(e.nome.c_str(), e.attributi.get(), "count",
                                       std::to_string(n), e.vuoto)});
    };
    conta(fonts, fontEsistenti.size());
    modifiche.push_back({fineFonts, fineFonts, nuoviFont});
    conta(cellXfs, xfEsistenti.size());
    modifiche.push_back({fineCellXfs, fineCellXfs, nuoviXf});
    if (formatiEsistenti.size() > formatiPrima) {
        if (numFmts.trovato && fineNumFmts != 0) {
            conta(numFmts, formatiEsistenti.size());
            modifiche.push_back({fineNumFmts, fineNumFmts, nuoviFormati});
        } else {
            const std::size_t due = fonts.nome.find(':');
            const std::string prefisso = due != std::string::npos ? fonts.nome.substr(0, due + 1) : "";
            modifiche.push_back({fonts.da, fonts.da,
                                 "<" + prefisso + "numFmts count=\"" +
                                     std::to_string(formatiEsistenti.size()) + "\">" +
                                     nuoviFormati + "</" + prefisso + "numFmts>"});
        }
    }
    StylesText = ApplicaModifiche(stili, modifiche);
}

int xlsxAggiorna::xlsColumn(int32_t index, int32_t width, std::string) {
    if (index < 1 || index > kUltimaColonna) {
        return __Rifiuta("Numero di colonna errato in xlsColumn()");
    }
    if (State != 1) {
        return __Rifiuta("Non si puo' aggiungere una definizione Colonna a questo punto");
    }
    if (Sheet == nullptr || !LastError.empty()) return -1;
    const double pixels = width * 96.0 / 72.0;
    Sheet->larghezze.emplace_back(index, pixels > 5 ? (pixels - 5) / 7 : 0);
    return -1;
}

int xlsxAggiorna::xlsFreezeRows(int32_t rows) {
    const std::string refusal = xlsFreezeRowsRefusal(rows, State != 0);
    if (!refusal.empty()) return __Rifiuta(refusal);
    if (Sheet != nullptr) Sheet->bloccate = rows;
    return -1;
}

int xlsxAggiorna::xlsAutoFilter(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
    const std::string refusal = xlsAutoFilterRefusal(row1, col1, row2, col2, State != 0);
    if (!refusal.empty()) return __Rifiuta(refusal);
    if (Sheet != nullptr) {
        Sheet->filtro[0] = row1;
        Sheet->filtro[1] = col1;
        Sheet->filtro[2] = row2;
        Sheet->filtro[3] = col2;
    }
    return -1;
}

bool xlsxAggiorna::__Flush() {
    uint64_t scritti = 0;
    const bool fatto = __Scrive(RowsFile, Buffer, scritti);
    Buffer.clear();
    return fatto;
}

int xlsxAggiorna::xlsNewLine(int32_t skip, int32_t, std::string) {
    if (State == 0) return __Rifiuta("Non si puo' saltare una linea a questo punto.");
    if (Sheet == nullptr || !LastError.empty()) return -1;
    __FineRigaDati();
    if (RowOpen) {
        __TenuteNellaRiga(Sheet->riga);
        __ChiudeRiga();
    }
    Sheet->riga += static_cast<int64_t>(skip) + 1;
    Sheet->colonna = 0;
    if (Buffer.size() >= 65536 && !__Flush()) return 0;
    return -1;
}

int xlsxAggiorna::xlsWriteCell(const std::string& value, char type, const std::string& styleId,
                               const std::string& formula, int32_t skip, int32_t mergeAcross,
                               int32_t mergeDown) {
    if (State == 0) return __Rifiuta("Non si puo' scrivere una cella a questo punto");
    const Stile* stile = nullptr;
    if (!styleId.empty() && styleId != "Default") {
        const auto trovato = Styles.find(AttributeText(styleId));
        if (trovato == Styles.end()) {
            return __Rifiuta("ID stile '" + styleId + "' errato o mancante in xlsWriteCell().");
        }
        stile = trovato->second.get();
    }
    if (!formula.empty() || mergeAcross > 0 || mergeDown > 0) {
        return __Rifiuta(
            "Formule e celle unite non si scrivono in un file xlsx in xlsWriteCell().");
    }
    if (Sheet == nullptr || !LastError.empty()) return -1;
    if (skip < 0 || skip > kLongestSkip) skip = 0;
    Sheet->colonna += skip + 1;
    const int64_t colonna = Sheet->colonna;
    const int64_t riga = Sheet->riga;
    if (riga > kUltimaRiga || colonna > kUltimaColonna) {
        return __Rifiuta("Cella oltre l'ultima riga o colonna del foglio in xlsWriteCell().");
    }
    const char tipo = static_cast<char>(std::toupper(static_cast<unsigned char>(type)));
    if (!RowOpen) __TenutePrima(riga, riga);
    const std::size_t prima = Buffer.size();
    const std::string* testo = &value;
    if (riga == HeaderRow && Sheet->nomiUnici) {
        // A table's columns are named after these cells: a name that is empty or taken gets
        // a number.
        xlsxCellText(value, CellText);
        const std::string base = CellText.empty() ? "Colonna" + std::to_string(colonna) : CellText;
        std::string unico = base;
        for (int n = 2; Sheet->chiaviNomi.count(Maiuscole(unico)) != 0; ++n) {
            unico = base + std::to_string(n);
        }
        Sheet->chiaviNomi.insert(Maiuscole(unico));
        Sheet->nomiColonne.resize(static_cast<std::size_t>(colonna));
        Sheet->nomiColonne[static_cast<std::size_t>(colonna - 1)] = unico;
        testo = &Sheet->nomiColonne[static_cast<std::size_t>(colonna - 1)];
    }
    if (riga == HeaderRow && Sheet->sorgente != nullptr) {
        if (testo == &value) xlsxCellText(value, CellText);
        Sheet->nomiScritti[colonna] = testo == &value ? CellText : *testo;
        if (stile != nullptr) Sheet->stileNomi = stile->xf;
    }
    if (testo->empty() && stile == nullptr) return -1;
    // What the value is written as: a number, a date, or text.
    const ValoreCella valore = LeggeValore(*testo, tipo);
    const bool comeNumero = valore.genere == ValoreCella::Numero;
    const bool comeData = valore.genere == ValoreCella::Data;
    int64_t formato = stile != nullptr ? stile->xf : -1;
    if (riga > HeaderRow) {
        // The format of the old column of the same name, when the value fits it.
        const auto vecchio = Sheet->stileColonna.find(colonna);
        if (vecchio != Sheet->stileColonna.end()) {
            const int64_t xf = vecchio->second;
            const int64_t id = xf >= 0 && static_cast<std::size_t>(xf) < NumberFormats.size()
                                   ? NumberFormats[static_cast<std::size_t>(xf)]
                                   : 0;
            const auto codice = FormatCodes.find(id);
            const std::string testoCodice = codice != FormatCodes.end() ? codice->second : "";
            const bool data = FormatoData(id, testoCodice);
            const bool soloTesto = id == 49 || testoCodice == "@";
            // General says nothing of how a number reads: there the export's format (an
            // amount's decimals) holds.
            const bool generale = id == 0;
            if (comeData ? data : comeNumero ? !data && !soloTesto && !generale : true) {
                formato = xf;
            }
        }
    }
    if (!Celle || Celle->Prefisso() != Sheet->prefisso) {
        Celle = std::make_unique<ScrittoreFoglio>(Buffer, Sheet->prefisso);
    }
    if (!RowOpen) Celle->ApreRiga(riga);
    const int64_t s = formato > 0 || (formato == 0 && stile != nullptr) ? formato : -1;
    if (testo->empty()) {
        Celle->CellaVuota(riga, colonna, s);
    } else if (comeNumero) {
        Celle->CellaNumero(riga, colonna, s, valore.numero);
    } else if (comeData) {
        // A time of day alone is the same in either date system.
        const double seriale = Package->Date1904 && valore.numero >= 1 ? valore.numero - 1462
                                                                         : valore.numero;
        Celle->CellaNumero(riga, colonna, s, seriale);
    } else {
        if (xlsxCellText(*testo, CellText) && !(riga == HeaderRow && Sheet->nomiUnici)) {
            ++CutValues;
        }
        Celle->CellaTesto(riga, colonna, s, CellText);
    }
    RowOpen = true;
    RowBytes += Buffer.size() - prima;
    Sheet->ultimaRiga = std::max(Sheet->ultimaRiga, riga);
    Sheet->ultimaColonna = std::max(Sheet->ultimaColonna, colonna);
    State = 2;
    if (Buffer.size() >= 65536 && !__Flush()) return 0;
    return -1;
}

void xlsxAggiorna::__FineRigaDati() {
    Foglio& f = *Sheet;
    if (f.sorgente == nullptr || !f.blocco || f.riga < HeaderRow) return;
    const std::string& x = f.prefisso;
    if (f.riga == HeaderRow && !f.nomiFiniti) {
        f.nomiFiniti = true;
        f.colonneNomi = f.colonna;
        // Each new column whose name an old data column had: that column's place and its
        // first cell's format.
        std::map<std::string, int64_t> vecchie;
        for (std::size_t c = 0; c < f.nomiVecchi.size(); ++c) {
            if (!f.nomiVecchi[c].empty()) vecchie.emplace(Maiuscole(f.nomiVecchi[c]), c + 1);
        }
        std::set<std::string> scritti;
        for (const auto& [c, nome] : f.nomiScritti) {
            scritti.insert(Maiuscole(nome));
            const auto vecchia = vecchie.find(Maiuscole(nome));
            if (vecchia == vecchie.end()) continue;
            f.colonnaNuova[vecchia->second] = c;
            const auto prima = f.blocco->primaRiga.find(vecchia->second);
            if (prima != f.blocco->primaRiga.end()) {
                f.stileColonna[c] = FormatoCella(prima->second.prima);
            }
        }
        // The calculated columns the query does not return stay after its columns.
        std::vector<Foglio::Calcolata> restano;
        for (const Foglio::Calcolata& k : f.calcolate) {
            if (!scritti.count(Maiuscole(k.nome))) restano.push_back(k);
        }
        f.calcolate = restano;
        if (f.colonneNomi == 0) f.calcolate.clear();
        if (f.calcolate.empty()) return;
        if (!RowOpen) {
            __TenutePrima(f.riga, f.riga);
            __Emette("<" + x + "row r=\"" + std::to_string(f.riga) + "\">");
            RowOpen = true;
        }
        int64_t colonna = f.colonneNomi;
        for (const Foglio::Calcolata& k : f.calcolate) {
            ++colonna;
            f.colonnaNuova[k.vecchia] = colonna;
            if (f.nomiUnici) {
                f.chiaviNomi.insert(Maiuscole(k.nome));
                f.nomiColonne.resize(static_cast<std::size_t>(colonna));
                f.nomiColonne[static_cast<std::size_t>(colonna - 1)] = k.nome;
            }
            std::string cella = "<" + x + "c r=\"" + RiferimentoCella(f.riga, colonna) + "\"";
            if (f.stileNomi > 0) cella += " s=\"" + std::to_string(f.stileNomi) + "\"";
            cella += " t=\"inlineStr\"><" + x + "is><" + x + "t>";
            AppendTestoXml(cella, k.nome);
            cella += "</" + x + "t></" + x + "is></" + x + "c>";
            __Emette(cella);
        }
        f.ultimaColonna = std::max(f.ultimaColonna, colonna);
        f.ultimaRiga = std::max(f.ultimaRiga, f.riga);
        return;
    }
    // Past the last data row the export has written nothing in the row: no data row.
    if (f.riga <= HeaderRow || !f.nomiFiniti || f.calcolate.empty() || f.colonna == 0) return;
    // A data row: the calculated columns' cells, their formula filled in.
    if (!RowOpen) {
        __TenutePrima(f.riga, f.riga);
        __Emette("<" + x + "row r=\"" + std::to_string(f.riga) + "\">");
        RowOpen = true;
    }
    int64_t colonna = f.colonneNomi;
    for (const Foglio::Calcolata& k : f.calcolate) {
        ++colonna;
        std::string cella = "<" + x + "c r=\"" + RiferimentoCella(f.riga, colonna) + "\"";
        if (k.stile > 0) cella += " s=\"" + std::to_string(k.stile) + "\"";
        cella += "><" + x + "f>" + TestoXml(k.formula) + "</" + x + "f></" + x + "c>";
        __Emette(cella);
    }
    f.ultimaColonna = std::max(f.ultimaColonna, colonna);
    f.ultimaRiga = std::max(f.ultimaRiga, f.riga);
}

void xlsxAggiorna::__ChiudeRiga() {
    const std::size_t prima = Buffer.size();
    Buffer += "</";
    Buffer += Sheet->prefisso;
    Buffer += "row>";
    RowBytes += Buffer.size() - prima;
    RowOpen = false;
}

// The defined name, one per worksheet (local to it) and hidden, that holds the extent of the
// data a refresh wrote: the column names' row, the columns, and the data's last row (the row
// below the names when there were none), so that the next refresh finds the same block
// whatever the rows hold.
const char* const kNomeEstensione = "_CartavoDati";

namespace {

// A start tag with its r attribute given another value.
std::string ConRiferimento(const std::string& tag, const std::string& valore) {
    for (std::size_t i = tag.find("r="); i != std::string::npos; i = tag.find("r=", i + 1)) {
        if (i == 0 || !std::isspace(static_cast<unsigned char>(tag[i - 1])) || i + 2 >= tag.size()) {
            continue;
        }
        const char virgolette = tag[i + 2];
        const std::size_t fine = tag.find(virgolette, i + 3);
        if (fine == std::string::npos) break;
        return tag.substr(0, i + 3) + valore + tag.substr(fine);
    }
    return tag;
}

}  // namespace

namespace {

// The texts of some of the workbook's shared strings, by number, read from its part as a
// stream: the column names of a worksheet whose cells hold them there.
std::map<int64_t, std::string> TestiCondivisi(zip_t* zip, int64_t indice,
                                              const std::set<int64_t>& cercati) {
    std::map<int64_t, std::string> testi;
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(indice), 0);
    if (file == nullptr || cercati.empty()) {
        if (file != nullptr) zip_fclose(file);
        return testi;
    }
    LettoreXml lettore;
    int profondita = 0;
    int64_t numero = -1;
    bool inTesto = false, fonetica = false;
    lettore.Inizio = [&](const char* q, const char**, uint64_t, uint64_t) {
        ++profondita;
        const char* locale = NomeLocale(q);
        if (profondita == 2 && std::strcmp(locale, "si") == 0) ++numero;
        if (std::strcmp(locale, "rPh") == 0) fonetica = true;
        if (std::strcmp(locale, "t") == 0 && !fonetica && cercati.count(numero)) inTesto = true;
    };
    lettore.Fine = [&](const char* q, uint64_t, uint64_t) {
        const char* locale = NomeLocale(q);
        if (std::strcmp(locale, "rPh") == 0) fonetica = false;
        if (std::strcmp(locale, "t") == 0) inTesto = false;
        --profondita;
    };
    lettore.Testo = [&](const char* t, int n, uint64_t, uint64_t) {
        if (inTesto) testi[numero].append(t, static_cast<std::size_t>(n));
    };
    char blocco[65536];
    zip_int64_t letti;
    while ((letti = zip_fread(file, blocco, sizeof blocco)) > 0 && numero <= *cercati.rbegin()) {
        if (!lettore.Legge(blocco, static_cast<std::size_t>(letti), false)) break;
    }
    zip_fclose(file);
    return testi;
}

}  // namespace

bool xlsxAggiorna::__LeggeBlocco(Foglio& f) {
    PacchettoXlsx& p = *Package;
    RegoleBlocco regole;
    regole.intestazione = HeaderRow;
    for (const PivotFoglio& t : f.pivot) regole.escluse.push_back(t.area);
    for (std::size_t i = 0; i < p.Fogli.size(); ++i) {
        if (&p.Fogli[i] == f.sorgente) f.indice = static_cast<int64_t>(i);
    }
    // The extent the last refresh recorded.
    for (std::size_t i = 0; i < p.NomiDefiniti.size(); ++i) {
        const PacchettoXlsx::NomeDefinito& n = p.NomiDefiniti[i];
        if (n.nome != kNomeEstensione || n.foglioLocale != f.indice || f.indice < 0) continue;
        f.nomeEstensione = static_cast<int64_t>(i);
        const std::size_t punto = n.formula.rfind('!');
        Area area;
        if (punto != std::string::npos && LeggeArea(n.formula.substr(punto + 1), area) &&
            area.riga1 == HeaderRow && area.colonna1 == 1 && area.riga2 >= HeaderRow) {
            regole.fine = area.riga2;
            regole.colonne = area.colonna2;
        }
    }
    // A table over the data says where they end, and whether a totals row follows.
    for (const TabellaFoglio& t : f.tabelle) {
        if (!t.segue) continue;
        regole.colonne = t.area.colonna2;
        regole.fine = t.area.riga2 - (t.totali ? 1 : 0);
        regole.rigaTotale = t.totali ? t.area.riga2 : 0;
        for (std::size_t c = 0; c < t.colonne.size(); ++c) {
            if (!t.colonne[c].formula.empty()) regole.calcolate.insert(static_cast<int64_t>(c) + 1);
        }
    }
    f.blocco = std::make_unique<BloccoDati>();
    LettoreBlocco lettore(regole, *f.blocco);
    const int64_t indice = p.Indice(f.parte);
    zip_file_t* file = zip_fopen_index(p.Zip, static_cast<zip_uint64_t>(indice), 0);
    std::string errore;
    if (file == nullptr) {
        errore = zip_strerror(p.Zip);
    } else {
        char blocco[65536];
        zip_int64_t letti;
        bool buono = true;
        while (buono && (letti = zip_fread(file, blocco, sizeof blocco)) > 0) {
            buono = lettore.Legge(blocco, static_cast<std::size_t>(letti), false);
        }
        if (letti < 0) errore = zip_file_strerror(file);
        zip_fclose(file);
        if (errore.empty() && (!buono || !lettore.Legge(nullptr, 0, true))) errore = lettore.Errore();
    }
    if (!errore.empty()) {
        __Rifiuta("Errore nella lettura della cartella '" + Source + "', foglio '" + f.nome +
                  "': " + errore);
        return false;
    }
    if (f.blocco->fine < HeaderRow) f.blocco->fine = HeaderRow;
    // No data right below the column names' row, and no extent recorded: the worksheet was laid
    // out otherwise (with a title, refreshed without one): its cells all go, as its old layout's.
    if (regole.fine == 0 && f.blocco->fine == HeaderRow && f.blocco->rigaTotale == 0) {
        f.blocco->tenute.clear();
        f.blocco->unioni.elementi.clear();
        f.blocco->collegamenti.elementi.clear();
    }
    for (const TabellaFoglio& t : f.tabelle) {
        if (!t.segue || !t.totali || f.blocco->rigaTotale != t.area.riga2) continue;
        for (CellaTenuta& c : f.blocco->totale.celle) c.formula = ConNomeTabella(c.formula, t.nome);
        f.totaleDiTabella = true;
    }
    const BloccoDati& b = *f.blocco;
    // The worksheet's notes: the parts that hold them, and their cells, which new data must not
    // cover unless they go with the old rows.
    for (const Relazione& r : p.Relazioni(f.parte)) {
        if (r.parte.empty() || p.Indice(r.parte) < 0) continue;
        if (FinisceCon(r.tipo, "/vmlDrawing")) {
            f.disegniNote.push_back(r.parte);
            continue;
        }
        if (!FinisceCon(r.tipo, "/comments") && !FinisceCon(r.tipo, "/threadedComment")) continue;
        std::string testo, errore;
        std::vector<Area> celle;
        if (!p.Legge(r.parte, testo) || !CelleNote(testo, celle, errore)) {
            __Rifiuta("Errore nella lettura della cartella '" + Source + "', foglio '" + f.nome +
                      "': le note (parte " + r.parte + ") non si leggono" +
                      (errore.empty() ? std::string() : ": " + errore));
            return false;
        }
        f.partiNote.push_back(r.parte);
        f.celleNote.insert(f.celleNote.end(), celle.begin(), celle.end());
    }
    // The old data columns' names: the table's, or the texts of the column names' row.
    const TabellaFoglio* tabella = nullptr;
    for (const TabellaFoglio& t : f.tabelle) {
        if (t.segue) tabella = &t;
    }
    f.nomiVecchi.assign(static_cast<std::size_t>(std::max<int64_t>(b.colonne, 0)), std::string());
    if (tabella != nullptr) {
        for (std::size_t c = 0; c < tabella->colonne.size() && c < f.nomiVecchi.size(); ++c) {
            f.nomiVecchi[c] = tabella->colonne[c].nome;
        }
    } else {
        for (const auto& [c, nome] : b.nomi) {
            if (c >= 1 && c <= b.colonne) f.nomiVecchi[static_cast<std::size_t>(c - 1)] = nome;
        }
        std::set<int64_t> cercati;
        for (const auto& [c, numero] : b.nomiCondivisi) {
            if (c >= 1 && c <= b.colonne) cercati.insert(numero);
        }
        std::string condivise;
        for (const Relazione& r : p.RelazioniWorkbook) {
            if (FinisceCon(r.tipo, "/sharedStrings") && !r.parte.empty()) condivise = r.parte;
        }
        if (!cercati.empty() && !condivise.empty() && p.Indice(condivise) >= 0) {
            const std::map<int64_t, std::string> testi =
                TestiCondivisi(p.Zip, p.Indice(condivise), cercati);
            for (const auto& [c, numero] : b.nomiCondivisi) {
                const auto testo = testi.find(numero);
                if (c >= 1 && c <= b.colonne && testo != testi.end()) {
                    f.nomiVecchi[static_cast<std::size_t>(c - 1)] = testo->second;
                }
            }
        }
    }
    // The table's calculated columns, with the column's formula naming its table, its
    // references to the row in their full form, which every reader takes.
    if (tabella != nullptr) {
        for (std::size_t c = 0; c < tabella->colonne.size(); ++c) {
            const TabellaFoglio::Colonna& colonna = tabella->colonne[c];
            if (colonna.formula.empty()) continue;
            Foglio::Calcolata k;
            k.nome = colonna.nome;
            k.vecchia = static_cast<int64_t>(c) + 1;
            k.formula = RiferimentiTabellaPieni(ConNomeTabella(colonna.formula, tabella->nome));
            const auto prima = b.primaRiga.find(k.vecchia);
            if (prima != b.primaRiga.end()) k.stile = FormatoCella(prima->second.prima);
            f.calcolate.push_back(k);
        }
    }
    return true;
}

void xlsxAggiorna::__Emette(const std::string& testo) {
    Buffer += testo;
    RowBytes += testo.size();
    if (Buffer.size() >= 65536) __Flush();
}

void xlsxAggiorna::__EmetteCella(const CellaTenuta& c, int64_t nuovaRiga) {
    __Emette(nuovaRiga > 0 ? ConRiferimento(c.prima, RiferimentoCella(nuovaRiga, c.colonna))
                           : c.prima);
    if (c.conFormula) {
        const std::string testo = TestoXml(c.formula);
        Sheet->differite.push_back({RowBytes, RowBytes + testo.size(), c.formula});
        __Emette(testo);
    }
    __Emette(c.dopo);
    Sheet->ultimaColonnaTenuta = std::max(Sheet->ultimaColonnaTenuta, c.colonna);
}

// The cells of a row that stays, from the column after finoA (those before it are the new
// data's: one with a value there is covered), under its own tag or inside a new row.
void xlsxAggiorna::__EmetteRiga(int64_t riga, const RigaTenuta& t, int64_t finoA,
                                int64_t nuovaRiga, bool conTag) {
    bool aperta = false;
    for (const CellaTenuta& c : t.celle) {
        if (c.colonna <= finoA) {
            if (c.valore && riga >= HeaderRow && Sheet->coperta.empty()) {
                Sheet->coperta = RiferimentoCella(riga, c.colonna);
            }
            continue;
        }
        if (conTag && !aperta) {
            __Emette(nuovaRiga > 0 ? ConRiferimento(t.tag, std::to_string(nuovaRiga)) : t.tag);
            aperta = true;
        }
        __EmetteCella(c, nuovaRiga);
        Sheet->ultimaRigaTenuta = std::max(Sheet->ultimaRigaTenuta, nuovaRiga > 0 ? nuovaRiga : riga);
    }
    if (aperta) __Emette(t.fine);
}

// Before the new row riga: the rows that stay above it; those from the column names' row to
// dentroFino are among the new data's rows.
void xlsxAggiorna::__TenutePrima(int64_t riga, int64_t dentroFino) {
    if (Sheet == nullptr || !Sheet->blocco) return;
    auto& tenute = Sheet->blocco->tenute;
    while (!tenute.empty() && tenute.begin()->first < riga) {
        auto nodo = tenute.extract(tenute.begin());
        const int64_t r = nodo.key();
        __EmetteRiga(r, nodo.mapped(), r >= HeaderRow && r <= dentroFino ? Sheet->ultimaColonna : 0,
                     0, true);
    }
}

// At the end of the new row riga: the cells that stay in it, to the right of the new ones.
void xlsxAggiorna::__TenuteNellaRiga(int64_t riga) {
    if (Sheet == nullptr || !Sheet->blocco) return;
    __TenutePrima(riga, riga);
    auto& tenute = Sheet->blocco->tenute;
    const auto trovata = tenute.find(riga);
    if (trovata == tenute.end()) return;
    auto nodo = tenute.extract(trovata);
    __EmetteRiga(riga, nodo.mapped(), riga >= HeaderRow ? Sheet->ultimaColonna : Sheet->colonna, 0,
                 false);
}

// After the new rows: the total line right below them, and the rows that stay below.
void xlsxAggiorna::__TenuteFine() {
    if (Sheet == nullptr || !Sheet->blocco) return;
    BloccoDati& b = *Sheet->blocco;
    const int64_t fine = std::max<int64_t>(Sheet->ultimaRiga, HeaderRow + 1);
    __TenutePrima(fine + 1, fine);
    if (b.rigaTotale > 0 && Sheet->totaleDiTabella && !Sheet->colonnaNuova.empty()) {
        // A table's totals row names its columns: each of its cells goes with its column.
        std::map<int64_t, CellaTenuta> celle;
        for (CellaTenuta& c : b.totale.celle) {
            if (!Sheet->colonnaNuova.count(c.colonna)) celle[c.colonna] = std::move(c);
        }
        for (CellaTenuta& c : b.totale.celle) {
            const auto nuova = Sheet->colonnaNuova.find(c.colonna);
            if (nuova == Sheet->colonnaNuova.end()) continue;
            c.colonna = nuova->second;
            celle[c.colonna] = std::move(c);
        }
        b.totale.celle.clear();
        for (auto& [colonna, c] : celle) b.totale.celle.push_back(std::move(c));
    }
    if (b.rigaTotale > 0) {
        const int64_t riga = fine + 1;
        __Emette(ConRiferimento(b.totale.tag, std::to_string(riga)));
        int64_t ultima = 0;
        for (const CellaTenuta& c : b.totale.celle) {
            __EmetteCella(c, riga);
            ultima = std::max(ultima, c.colonna);
        }
        Sheet->ultimaRigaTenuta = std::max(Sheet->ultimaRigaTenuta, riga);
        const auto trovata = b.tenute.find(riga);
        if (trovata != b.tenute.end()) {
            auto nodo = b.tenute.extract(trovata);
            __EmetteRiga(riga, nodo.mapped(), std::max(ultima, Sheet->ultimaColonna), 0, false);
        }
        __Emette(b.totale.fine.empty() ? "</" + Sheet->prefisso + "row>" : b.totale.fine);
    }
    __TenutePrima(kUltimaRiga + 1, 0);
}

// What stays on the worksheet that its new data would cover, as the refusal names it; empty
// when nothing.
std::string xlsxAggiorna::__Coperto(const Foglio& f) {
    if (!f.blocco) return "";
    const BloccoDati& b = *f.blocco;
    const int64_t fine = std::max<int64_t>(f.ultimaRiga, HeaderRow + 1) + (b.rigaTotale > 0 ? 1 : 0);
    const Area nuova{HeaderRow, 1, fine, std::max<int64_t>(f.ultimaColonna, 1)};
    const auto sovrapposte = [](const Area& x, const Area& y) {
        return x.riga1 <= y.riga2 && y.riga1 <= x.riga2 && x.colonna1 <= y.colonna2 &&
               y.colonna1 <= x.colonna2;
    };
    const std::string inizio = "i nuovi dati del foglio '" + f.nome + "' (" +
                               RiferimentoArea(nuova.riga1, nuova.colonna1, nuova.riga2,
                                               nuova.colonna2) +
                               ") coprirebbero ";
    const std::string fineMessaggio = ": spostala o aggiorna un altro foglio";
    for (const TabellaFoglio& t : f.tabelle) {
        if (t.segue || !sovrapposte(t.area, nuova)) continue;
        return inizio + "la tabella '" + t.nome + "' che il foglio ha in " +
               RiferimentoArea(t.area.riga1, t.area.colonna1, t.area.riga2, t.area.colonna2) +
               fineMessaggio;
    }
    const Area vecchio{HeaderRow, 1, std::max(b.fine, b.rigaTotale), std::max<int64_t>(b.colonne, 1)};
    for (const ElementoArea& e : b.unioni.elementi) {
        const bool dentro = e.area.riga1 >= vecchio.riga1 && e.area.riga2 <= vecchio.riga2 &&
                            e.area.colonna1 >= vecchio.colonna1 &&
                            e.area.colonna2 <= vecchio.colonna2;
        if (dentro || !sovrapposte(e.area, nuova)) continue;
        return inizio + "le celle unite " +
               RiferimentoArea(e.area.riga1, e.area.colonna1, e.area.riga2, e.area.colonna2) +
               " che il foglio ha accanto ai dati: spostale o aggiorna un altro foglio";
    }
    if (!f.coperta.empty()) {
        return inizio + "la cella " + f.coperta +
               " che il foglio ha accanto ai dati" + fineMessaggio;
    }
    // A note stays on its cell unless the cell is in the old block (there it goes with the rows,
    // or moves with the total line).
    for (const Area& n : f.celleNote) {
        const Area cella{n.riga1, n.colonna1, n.riga1, n.colonna1};
        const bool dentro = cella.riga1 >= vecchio.riga1 && cella.riga1 <= vecchio.riga2 &&
                            cella.colonna1 >= vecchio.colonna1 && cella.colonna1 <= vecchio.colonna2;
        if (dentro || !sovrapposte(cella, nuova)) continue;
        return inizio + "la nota della cella " + RiferimentoCella(cella.riga1, cella.colonna1) +
               " che il foglio ha accanto ai dati" + fineMessaggio;
    }
    return "";
}

void xlsxAggiorna::__FineFoglio() {
    if (Sheet == nullptr) return;
    if (LastError.empty()) __FineRigaDati();
    if (RowOpen) {
        __TenuteNellaRiga(Sheet->riga);
        __ChiudeRiga();
    }
    if (LastError.empty()) __TenuteFine();
    Sheet->righeA = RowBytes;
    const Foglio& f = *Sheet;
    Sheet = nullptr;
    if (!LastError.empty()) return;
    // New data over a pivot table of the same worksheet would be lost under it, or it over them.
    for (const PivotFoglio& p : f.pivot) {
        if (f.ultimaRiga >= p.area.riga1 && f.ultimaColonna >= p.area.colonna1) {
            __Rifiuta("i nuovi dati del foglio '" + f.nome + "' (" +
                      RiferimentoArea(1, 1, f.ultimaRiga, f.ultimaColonna) +
                      ") coprirebbero la tabella pivot '" + p.nome + "' che il foglio ha in " +
                      RiferimentoArea(p.area.riga1, p.area.colonna1, p.area.riga2,
                                      p.area.colonna2) +
                      ": spostala o aggiorna un altro foglio");
            return;
        }
    }
    const std::string coperto = __Coperto(f);
    if (!coperto.empty()) __Rifiuta(coperto);
}

bool xlsxAggiorna::__Scrive(int file, const std::string& text, uint64_t& offset) {
    std::size_t scritti = 0;
    while (scritti < text.size()) {
        const ssize_t n = ::write(file, text.data() + scritti, text.size() - scritti);
        if (n < 0) {
            if (errno == EINTR) continue;
            __Rifiuta("Errore in scrittura del file '" + FileName +
                      "': impossibile scrivere un file temporaneo (" + std::strerror(errno) +
                      ")");
            return false;
        }
        scritti += static_cast<std::size_t>(n);
    }
    offset += text.size();
    return true;
}

int xlsxAggiorna::xlsClose() {
    if (State == 0 || (State == 1 && Sheets.empty())) {
        return __Rifiuta("Non si puo' chiudere a questo punto.");
    }
    __FineFoglio();
    bool fatto = LastError.empty() && __Flush() && __Chiude();
    __Scarta();
    Styles.clear();
    Sheets.clear();
    State = 0;
    if (!fatto) return 0;
    LastError.clear();
    return -1;
}

namespace {

// A part to be, in the package: from the source as it is stored, from a text, or from a piece
// of a file beside the output.
struct ParteNuova {
    std::string nome;
    int64_t sorgente = -1;  // copied as stored
    std::string testo;
    bool daTesto = false;
    uint64_t da = 0, lunghezza = 0;  // in the parts' file
};

// Copies a part of the package into out, with some of its bytes replaced; a replacement
// whose testo is empty and whose righe are given takes bytes from the rows' file instead.
struct Sostituzione {
    uint64_t da, a;
    std::string testo;
    bool righe = false;
    uint64_t righeDa = 0, righeA = 0;
};

}  // namespace

bool xlsxAggiorna::__Fermato(const char* fase) {
    if (!Fermo || !Fermo()) return false;
    __Rifiuta("scrittura del file '" + FileName + "' interrotta " + fase +
              ": il file non e' stato scritto");
    return true;
}

bool xlsxAggiorna::__Chiude() {
    PacchettoXlsx& p = *Package;
    const char* const kParti = "durante la preparazione delle parti della cartella";
    const char* const kCompressione = "durante la compressione della cartella";
    if (__Fermato(kParti)) return false;
    // The rows' file was made for writing: it is read through a descriptor of its own.
    struct Descrittore {
        int fd;
        ~Descrittore() {
            if (fd >= 0) ::close(fd);
        }
    } righe{::open(RowsName.c_str(), O_RDONLY | O_CLOEXEC)};
    if (righe.fd < 0) {
        return __Rifiuta("Errore in lettura di un file temporaneo accanto a '" + FileName +
                         "': " + std::strerror(errno)) != 0;
    }
    const int RowsFile = righe.fd;
    const int64_t h = HeaderRow;
    // The worksheets of the source: which are refreshed, and what the others' formulas read.
    std::map<std::string, Foglio*> aggiornati;  // by key
    for (const auto& f : Sheets) {
        if (f->sorgente != nullptr) aggiornati[SheetNameKey(f->nome)] = f.get();
    }
    std::map<std::string, ScansioneFoglio> scansioni;  // by part, every worksheet
    for (const PacchettoXlsx::FoglioCartella& f : p.Fogli) {
        if (!f.foglioDiLavoro) continue;
        const int64_t indice = p.Indice(f.parte);
        if (indice < 0) continue;
        std::string errore;
        ScansioneFoglio& s = scansioni[f.parte];
        std::vector<Area> pivot;
        const auto aggiornato = aggiornati.find(SheetNameKey(f.nome));
        if (aggiornato != aggiornati.end()) {
            for (const PivotFoglio& t : aggiornato->second->pivot) pivot.push_back(t.area);
        }
        if (!ScandisceFoglio(p.Zip, indice, s, errore, pivot, h)) {
            return __Rifiuta("Errore nella lettura della cartella '" + Source + "', foglio '" +
                             f.nome + "': " + errore) != 0;
        }
    }
    const std::vector<std::string> ordine = OrdineFogli(p);
    for (auto& [parte, s] : scansioni) AggiungeFogliIntervalli(s, ordine);
    for (const auto& [chiave, f] : aggiornati) {
        f->scansione = scansioni[f->parte];
        if (f->blocco) {
            f->scansione.fineBlocco = f->blocco->fine;
            f->scansione.rigaTotale = f->blocco->rigaTotale;
        }
        if (!f->scansione.datiTrovati) {
            return __Rifiuta("'" + Source + "' non e' una cartella xlsx (il foglio '" + f->nome +
                             "' non ha sheetData)") != 0;
        }
    }

    // Continuation worksheets ("Dati (2)") of a worksheet this run wrote that the new data no
    // longer fill go, as the xml format's do, unless another part reads them.
    std::set<std::size_t> tolti;        // among the workbook's worksheets
    std::map<std::string, std::string> chiaviTolte;  // their keys -> the worksheet written
    for (std::size_t i = 0; i < p.Fogli.size(); ++i) {
        const PacchettoXlsx::FoglioCartella& f = p.Fogli[i];
        if (!f.foglioDiLavoro) continue;
        const std::size_t aperta = f.nome.rfind(" (");
        if (aperta == std::string::npos || f.nome.size() < aperta + 4 || f.nome.back() != ')') {
            continue;
        }
        const std::string cifre = f.nome.substr(aperta + 2, f.nome.size() - aperta - 3);
        if (cifre.size() > 9 || cifre.find_first_not_of("0123456789") != std::string::npos ||
            cifre[0] == '0' || std::stol(cifre) < 2) {
            continue;
        }
        const std::string chiave = SheetNameKey(f.nome);
        const std::string base = SheetNameKey(f.nome.substr(0, aperta));
        bool scritto = false;
        std::string seguito;
        for (const auto& w : Sheets) {
            scritto = scritto || SheetNameKey(w->nome) == chiave;
            if (SheetNameKey(w->nome) == base) seguito = w->nome;
        }
        if (scritto || seguito.empty()) continue;
        tolti.insert(i);
        chiaviTolte[chiave] = seguito;
    }
    // The new number of a worksheet that stays.
    const auto nuovoIndice = [&](int64_t indice) {
        int64_t prima = 0;
        for (std::size_t t : tolti) prima += static_cast<int64_t>(t) < indice ? 1 : 0;
        return indice - prima;
    };
    if (!tolti.empty()) {
        // The worksheet of those a formula names, or empty.
        const auto legge = [&](const std::string& formula) -> std::string {
            RiferimentiFormula r;
            LeggeRiferimenti(formula, r);
            AggiungeFogliIntervalli(r, ordine);
            for (const std::string& f : r.fogli) {
                if (chiaviTolte.count(SheetNameKey(f))) return p.Foglio(f) ? p.Foglio(f)->nome : f;
            }
            return "";
        };
        const auto rifiuta = [&](const std::string& foglio, const std::string& chi) {
            const auto tolto = chiaviTolte.find(SheetNameKey(foglio));
            const std::string di = tolto != chiaviTolte.end() ? tolto->second : "";
            return __Rifiuta("il foglio '" + foglio + "' della cartella '" + Source +
                             "', seguito del foglio '" + di +
                             "', non serve piu' ai nuovi dati e andrebbe tolto, ma " + chi +
                             ": togli quel riferimento, o aggiorna con piu' righe per foglio") != 0;
        };
        for (std::size_t i = 0; i < p.Fogli.size(); ++i) {
            const PacchettoXlsx::FoglioCartella& f = p.Fogli[i];
            if (tolti.count(i) || !f.foglioDiLavoro) continue;
            const ScansioneFoglio& s = scansioni[f.parte];
            if (std::none_of(s.fogli.begin(), s.fogli.end(),
                             [&](const std::string& k) { return chiaviTolte.count(k) != 0; })) {
                continue;
            }
            for (const ScansioneFoglio::TestoFormula& t : s.testiFormule) {
                const std::string foglio = legge(t.formula);
                if (!foglio.empty()) {
                    return rifiuta(foglio, "la formula " + t.formula + " del foglio '" + f.nome +
                                               "' (" + f.parte + ") lo legge");
                }
            }
            return rifiuta(chiaviTolte.begin()->first, "le formule del foglio '" + f.nome + "' (" +
                                                     f.parte + ") lo leggono");
        }
        for (const PacchettoXlsx::NomeDefinito& n : p.NomiDefiniti) {
            if (n.foglioLocale >= 0 && tolti.count(static_cast<std::size_t>(n.foglioLocale))) continue;
            const std::string foglio = legge(n.formula);
            if (!foglio.empty()) {
                return rifiuta(foglio, "il nome '" + n.nome + "' (" + n.formula + ") lo legge");
            }
        }
        // The charts of the worksheets that go go with them; any other chart's series may not
        // read them.
        std::set<std::string> graficiPropri;
        for (std::size_t i : tolti) {
            for (const Relazione& d : p.Relazioni(p.Fogli[i].parte)) {
                if (d.parte.empty()) continue;
                for (const Relazione& g : p.Relazioni(d.parte)) graficiPropri.insert(g.parte);
            }
        }
        for (const auto& [parte, tipo] : p.Sostituiti) {
            if (tipo.find("drawingml.chart+xml") == std::string::npos || graficiPropri.count(parte)) {
                continue;
            }
            std::string testo;
            if (!p.Legge(parte, testo)) continue;
            std::string formula, letto;
            bool inF = false;
            LettoreXml lettore;
            lettore.Inizio = [&](const char* q, const char**, uint64_t, uint64_t) {
                if (std::strcmp(NomeLocale(q), "f") == 0) {
                    inF = true;
                    formula.clear();
                }
            };
            lettore.Fine = [&](const char* q, uint64_t, uint64_t) {
                if (!inF || std::strcmp(NomeLocale(q), "f") != 0) return;
                inF = false;
                if (letto.empty() && !legge(formula).empty()) letto = formula;
            };
            lettore.Testo = [&](const char* t, int n, uint64_t, uint64_t) {
                if (inF) formula.append(t, static_cast<std::size_t>(n));
            };
            LeggeTutto(lettore, testo);
            if (!letto.empty()) {
                return rifiuta(legge(letto), "il grafico " + parte + " ne legge la serie " + letto);
            }
        }
        for (const Relazione& r : p.RelazioniWorkbook) {
            if (!FinisceCon(r.tipo, "/pivotCacheDefinition") || r.parte.empty()) continue;
            std::string testo;
            if (!p.Legge(r.parte, testo)) continue;
            std::string letto;
            LettoreXml lettore;
            lettore.Inizio = [&](const char* q, const char** a, uint64_t, uint64_t) {
                const char* foglio = Attributo(a, "sheet");
                if (std::strcmp(NomeLocale(q), "worksheetSource") == 0 && foglio != nullptr &&
                    Attributo(a, "id") == nullptr && chiaviTolte.count(SheetNameKey(foglio))) {
                    letto = std::string(foglio) + "'!" + (Attributo(a, "ref") ? Attributo(a, "ref") : "");
                }
            };
            LeggeTutto(lettore, testo);
            if (!letto.empty()) {
                return rifiuta(letto.substr(0, letto.find("'!")),
                               "la cache della tabella pivot " + r.parte + " ne legge i dati ('" +
                                   letto + ")");
            }
        }
    }

    // Worksheets, names and tables that may read a refreshed worksheet.
    std::set<std::string> dipendenti;  // worksheet keys
    for (const auto& [chiave, f] : aggiornati) dipendenti.insert(chiave);
    std::set<std::string> nomiDipendenti;  // upper case
    std::map<std::string, std::string> tabelleDi;  // table name (upper) -> worksheet key
    for (const PacchettoXlsx::FoglioCartella& f : p.Fogli) {
        if (!f.foglioDiLavoro) continue;
        for (const Relazione& r : p.Relazioni(f.parte)) {
            if (!FinisceCon(r.tipo, "/table") || r.parte.empty()) continue;
            std::string testo;
            if (!p.Legge(r.parte, testo)) continue;
            LettoreXml lettore;
            lettore.Inizio = [&](const char* q, const char** a, uint64_t, uint64_t) {
                if (std::strcmp(NomeLocale(q), "table") != 0) return;
                for (const char* attributo : {"name", "displayName"}) {
                    if (Attributo(a, attributo)) {
                        tabelleDi[Maiuscole(Attributo(a, attributo))] = SheetNameKey(f.nome);
                    }
                }
            };
            LeggeTutto(lettore, testo);
        }
    }
    const auto leggeDipendenti = [&](const std::vector<std::string>& fogli,
                                     const std::vector<std::string>& nomi, bool indiretta) {
        if (indiretta) return true;
        for (const std::string& f : fogli) {
            if (dipendenti.count(SheetNameKey(f))) return true;
        }
        for (const std::string& n : nomi) {
            const std::string chiave = Maiuscole(n);
            if (nomiDipendenti.count(chiave)) return true;
            const auto t = tabelleDi.find(chiave);
            if (t != tabelleDi.end() && dipendenti.count(t->second)) return true;
        }
        return false;
    };
    for (bool cambiato = true; cambiato;) {
        cambiato = false;
        for (const PacchettoXlsx::NomeDefinito& n : p.NomiDefiniti) {
            if (nomiDipendenti.count(Maiuscole(n.nome))) continue;
            RiferimentiFormula r;
            LeggeRiferimenti(n.formula, r);
            AggiungeFogliIntervalli(r, ordine);
            if (leggeDipendenti(r.fogli, r.nomi, r.indiretta)) {
                nomiDipendenti.insert(Maiuscole(n.nome));
                cambiato = true;
            }
        }
        for (const PacchettoXlsx::FoglioCartella& f : p.Fogli) {
            const std::string chiave = SheetNameKey(f.nome);
            if (!f.foglioDiLavoro || dipendenti.count(chiave)) continue;
            const ScansioneFoglio& s = scansioni[f.parte];
            if (!s.formule) continue;
            if (leggeDipendenti(std::vector<std::string>(), std::vector<std::string>(s.nomi.begin(), s.nomi.end()),
                                s.indiretta) ||
                std::any_of(s.fogli.begin(), s.fogli.end(),
                            [&](const std::string& k) { return dipendenti.count(k) != 0; })) {
                dipendenti.insert(chiave);
                cambiato = true;
            }
        }
    }

    // The new last row of an area of a refreshed worksheet, or 0.
    const auto nuovaRiga = [&](const std::string& foglio, const Area& area) -> int64_t {
        const auto f = aggiornati.find(SheetNameKey(foglio));
        if (f == aggiornati.end()) return 0;
        return NuovaUltimaRiga(area, h, f->second->scansione,
                               std::max<int64_t>(f->second->ultimaRiga, h));
    };

    // How the references of cells move: a range over a refreshed worksheet's data rows
    // follows them, a reference within its total line follows the line.
    std::map<std::string, SpostamentoBlocco> spostamenti;  // by worksheet key
    for (const auto& [chiave, f] : aggiornati) {
        if (!f->blocco) continue;
        SpostamentoBlocco& s = spostamenti[chiave];
        s.intestazione = h;
        s.vecchiaFine = f->blocco->fine;
        s.vecchioTotale = f->blocco->rigaTotale;
        s.nuovaFine = std::max<int64_t>(f->ultimaRiga, h + 1);
    }
    const auto cambiaFormula = [&](const std::string& formula, const std::string& proprio) {
        return CambiaRighe(formula, [&](const std::string& foglio, Area& area) {
            if (foglio == "[") return false;  // another workbook's, or a span of worksheets
            const auto s = spostamenti.find(SheetNameKey(foglio.empty() ? proprio : foglio));
            return s != spostamenti.end() && s->second.Cambia(area);
        });
    };

    std::map<std::string, std::string> testi;  // parts changed, by name
    std::set<std::string> tolte;               // parts left out
    std::string calcChain;
    for (const Relazione& r : p.RelazioniWorkbook) {
        if (FinisceCon(r.tipo, "/calcChain")) calcChain = r.parte;
    }

    // The workbook: defined names, calculation on opening, new worksheets.
    std::vector<Modifica> workbook;
    std::set<int64_t> estensioni;  // the names that hold the data's extent
    for (const auto& f : Sheets) {
        if (f->nomeEstensione >= 0) estensioni.insert(f->nomeEstensione);
    }
    for (std::size_t i = 0; i < p.NomiDefiniti.size(); ++i) {
        const PacchettoXlsx::NomeDefinito& n = p.NomiDefiniti[i];
        if (n.foglioLocale >= 0 && tolti.count(static_cast<std::size_t>(n.foglioLocale))) {
            // A name of a worksheet that goes (its print area, its filter, our extent) goes too.
            workbook.push_back({n.elementoDa, n.elementoA, ""});
            continue;
        }
        if (n.foglioLocale >= 0 && nuovoIndice(n.foglioLocale) != n.foglioLocale) {
            Attributi a = n.attributi;
            workbook.push_back({n.elementoDa, n.elementoDa + n.tagLunghezza,
                                TagInizio(n.tag.c_str(), a.get(), "localSheetId",
                                          std::to_string(nuovoIndice(n.foglioLocale)),
                                          n.elementoA == n.elementoDa + n.tagLunghezza)});
        }
        if (estensioni.count(static_cast<int64_t>(i))) continue;
        const std::string nuova = CambiaAree(n.formula, nuovaRiga);
        if (nuova != n.formula) workbook.push_back({n.da, n.a, TestoXml(nuova)});
    }
    for (std::size_t i : tolti) workbook.push_back({p.Fogli[i].da, p.Fogli[i].a, ""});
    if (!tolti.empty() && p.Vista.trovato) {
        // The worksheet shown first and the first tab, which may have gone or moved.
        Attributi a = p.Vista.attributi;
        std::string cambiato, valore;
        for (std::size_t k = 0; k + 1 < a.testi.size(); k += 2) {
            if (a.testi[k] != "activeTab" && a.testi[k] != "firstSheet") continue;
            const int64_t indice = std::atoll(a.testi[k + 1].c_str());
            const int64_t nuovo = indice >= 0 && tolti.count(static_cast<std::size_t>(indice))
                                      ? 0
                                      : std::max<int64_t>(nuovoIndice(indice), 0);
            if (nuovo == indice) continue;
            a.testi[k + 1] = std::to_string(nuovo);
            cambiato = a.testi[k];
            valore = a.testi[k + 1];
        }
        a.Punta();
        if (!cambiato.empty()) {
            workbook.push_back({p.Vista.da, p.Vista.da + p.Vista.lunghezza,
                                TagInizio(p.Vista.nome.c_str(), a.get(), cambiato, valore,
                                          p.Vista.vuoto)});
        }
    }
    {
        // Each worksheet written records its data's extent for the next refresh.
        const std::string prefissoNomi =
            p.NomeSheets.find(':') != std::string::npos
                ? p.NomeSheets.substr(0, p.NomeSheets.find(':') + 1)
                : std::string();
        std::string nuoviNomi;
        int64_t nuovo = static_cast<int64_t>(p.Fogli.size());
        nuovo -= static_cast<int64_t>(tolti.size());
        for (const auto& f : Sheets) {
            const int64_t indice = f->sorgente != nullptr ? nuovoIndice(f->indice) : nuovo++;
            if (indice < 0) continue;
            std::string foglio;
            for (char c : f->nome) foglio += c == '\'' ? std::string("''") : std::string(1, c);
            const std::string formula =
                "'" + foglio + "'!$A$" + std::to_string(h) + ":$" +
                LettereColonna(std::max<int64_t>(f->ultimaColonna, 1)) + "$" +
                std::to_string(std::max<int64_t>(f->ultimaRiga, h + 1));
            if (f->nomeEstensione >= 0) {
                const auto& n = p.NomiDefiniti[static_cast<std::size_t>(f->nomeEstensione)];
                workbook.push_back({n.da, n.a, TestoXml(formula)});
            } else {
                nuoviNomi += "<" + prefissoNomi + "definedName name=\"" + kNomeEstensione +
                             "\" localSheetId=\"" + std::to_string(indice) +
                             "\" hidden=\"1\">" + TestoXml(formula) + "</" + prefissoNomi +
                             "definedName>";
            }
        }
        if (!nuoviNomi.empty()) {
            if (p.FineNomi > 0) {
                workbook.push_back({p.FineNomi, p.FineNomi, nuoviNomi});
            } else if (p.NomiVuoti.trovato) {
                const std::string& q = p.NomiVuoti.nome;
                workbook.push_back({p.NomiVuoti.da, p.NomiVuoti.da + p.NomiVuoti.lunghezza,
                                    "<" + q + ">" + nuoviNomi + "</" + q + ">"});
            } else {
                workbook.push_back({p.DopoSheets, p.DopoSheets,
                                    "<" + prefissoNomi + "definedNames>" + nuoviNomi + "</" +
                                        prefissoNomi + "definedNames>"});
            }
        }
    }
    if (p.CalcPr.trovato) {
        Elemento& c = p.CalcPr;
        workbook.push_back({c.da, c.da + c.lunghezza,
                            TagInizio(c.nome.c_str(), c.attributi.get(), "fullCalcOnLoad", "1",
                                      p.WorkbookXml.compare(c.da + c.lunghezza - 2, 2, "/>") == 0)});
    } else {
        workbook.push_back({p.DopoCalcPr, p.DopoCalcPr,
                            "<" + p.PrefissoWorkbook + "calcPr fullCalcOnLoad=\"1\"/>"});
    }
    std::vector<Modifica> tipi, relazioni;
    std::string nuoviFogli, nuoveRelazioni, nuoviTipi;
    int64_t sheetId = 0;
    for (const auto& f : p.Fogli) sheetId = std::max(sheetId, f.sheetId);
    int numeroParte = 1;
    int numeroRelazione = 1;
    const std::string prefisso = p.PrefissoRelazioni;
    for (const auto& f : Sheets) {
        if (f->sorgente != nullptr) continue;
        while (p.Indice("xl/worksheets/sheet" + std::to_string(numeroParte) + ".xml") >= 0 ||
               std::any_of(Sheets.begin(), Sheets.end(), [&](const auto& altro) {
                   return altro->parte ==
                          "xl/worksheets/sheet" + std::to_string(numeroParte) + ".xml";
               })) {
            ++numeroParte;
        }
        f->parte = "xl/worksheets/sheet" + std::to_string(numeroParte) + ".xml";
        std::string id;
        do {
            id = "rIdCartavo" + std::to_string(numeroRelazione++);
        } while (std::any_of(p.RelazioniWorkbook.begin(), p.RelazioniWorkbook.end(),
                             [&](const Relazione& r) { return r.id == id; }));
        const std::string target = Risolve("", f->parte);
        const std::string base = Cartella(p.Workbook);
        const std::string relativo =
            target.compare(0, base.size(), base) == 0 ? target.substr(base.size()) : "/" + target;
        nuoviFogli += "<" + p.PrefissoWorkbook + "sheet name=\"" + ValoreXml(f->nome) +
                      "\" sheetId=\"" + std::to_string(++sheetId) + "\" " +
                      (prefisso.empty() ? std::string("xmlns:r=\"") + kNsRelazioni + "\" r"
                                        : prefisso) +
                      ":id=\"" + id + "\"/>";
        nuoveRelazioni += "<" + p.PrefissoRelazioniWorkbook + "Relationship Id=\"" + id +
                          "\" Type=\"" + kRelFoglio + "\" Target=\"" + ValoreXml(relativo) + "\"/>";
        nuoviTipi += "<" + p.PrefissoTipi + "Override PartName=\"/" + ValoreXml(f->parte) +
                     "\" ContentType=\"" + kTipoFoglio + "\"/>";
    }
    workbook.push_back({p.FineSheets, p.FineSheets, nuoviFogli});
    testi[p.Workbook] = ApplicaModifiche(p.WorkbookXml, workbook);

    // The calculation chain goes, with its relationship and its type.
    const auto togliElemento = [](const std::string& testo, const char* elemento,
                                  const std::function<bool(const char**)>& scelto,
                                  std::vector<Modifica>& modifiche, const std::string& prima) {
        LettoreXml lettore;
        uint64_t inizio = 0;
        bool dentro = false;
        uint64_t fineRadice = 0;
        int profondita = 0;
        lettore.Inizio = [&](const char* q, const char** a, uint64_t da, uint64_t) {
            ++profondita;
            if (std::strcmp(NomeLocale(q), elemento) == 0 && scelto(a)) {
                dentro = true;
                inizio = da;
            }
        };
        lettore.Fine = [&](const char* q, uint64_t da, uint64_t n) {
            if (dentro && std::strcmp(NomeLocale(q), elemento) == 0) {
                dentro = false;
                // The end of an empty element is told at its start: the tag's end is the '>'.
                const uint64_t fine = n > 0 ? da + n : testo.find('>', inizio) + 1;
                modifiche.push_back({inizio, fine, ""});
            }
            if (--profondita == 0) fineRadice = da;
        };
        LeggeTutto(lettore, testo);
        if (!prima.empty()) modifiche.push_back({fineRadice, fineRadice, prima});
    };
    // So do the worksheets that go, with their relationships.
    std::set<std::string> idTolti, partiTolte;
    for (std::size_t i : tolti) {
        idTolti.insert(p.Fogli[i].idRelazione);
        partiTolte.insert(p.Fogli[i].parte);
        tolte.insert(p.Fogli[i].parte);
        tolte.insert(ParteRelazioni(p.Fogli[i].parte));
    }
    // The document's properties list the worksheets and their names' titles: those of the
    // worksheets that go go too, and their groups' counts follow.
    std::string app;
    if (!tolti.empty() && p.Legge("docProps/app.xml", app)) {
        struct Voce {
            uint64_t da, a;
            std::string testo;
        };
        std::vector<Voce> conteggi, titoli;  // HeadingPairs' counts, TitlesOfParts' titles
        Elemento vettore;                    // TitlesOfParts' vector
        int sezione = 0;
        bool inTesto = false;
        uint64_t elementoDa = 0, testoDa = 0;
        std::string testo;
        LettoreXml lettore;
        lettore.Inizio = [&](const char* q, const char** a, uint64_t da, uint64_t n) {
            const std::string locale = NomeLocale(q);
            if (locale == "HeadingPairs") sezione = 1;
            if (locale == "TitlesOfParts") sezione = 2;
            if (sezione == 2 && locale == "vector" && !vettore.trovato) {
                vettore.trovato = true;
                vettore.da = da;
                vettore.lunghezza = n;
                vettore.nome = q;
                vettore.attributi = Attributi(a);
                vettore.vuoto = app.compare(da + n - 2, 2, "/>") == 0;
            }
            if ((sezione == 1 && locale == "i4") || (sezione == 2 && locale == "lpstr")) {
                inTesto = true;
                elementoDa = da;
                testoDa = da + n;
                testo.clear();
            }
        };
        lettore.Fine = [&](const char* q, uint64_t da, uint64_t n) {
            const std::string locale = NomeLocale(q);
            if (locale == "HeadingPairs" || locale == "TitlesOfParts") sezione = 0;
            if (!inTesto || (locale != "i4" && locale != "lpstr")) return;
            inTesto = false;
            if (sezione == 1 && n > 0) conteggi.push_back({testoDa, da, testo});
            if (sezione == 2) {
                titoli.push_back({elementoDa, n > 0 ? da + n : app.find('>', elementoDa) + 1, testo});
            }
        };
        lettore.Testo = [&](const char* t, int n, uint64_t, uint64_t) {
            if (inTesto) testo.append(t, static_cast<std::size_t>(n));
        };
        const auto titoloTolto = [&](const std::string& titolo) {
            for (std::size_t i : tolti) {
                const std::string& nome = p.Fogli[i].nome;
                std::string citato;
                for (char c : nome) citato += c == '\'' ? std::string("''") : std::string(1, c);
                if (SheetNameKey(titolo) == SheetNameKey(nome) ||
                    titolo.compare(0, nome.size() + 1, nome + "!") == 0 ||
                    titolo.compare(0, citato.size() + 3, "'" + citato + "'!") == 0) {
                    return true;
                }
            }
            return false;
        };
        if (LeggeTutto(lettore, app) && vettore.trovato) {
            std::vector<Modifica> modifiche;
            std::vector<int64_t> prima, dopo;
            for (const Voce& c : conteggi) prima.push_back(std::atoll(c.testo.c_str()));
            dopo = prima;
            std::size_t gruppo = 0;
            int64_t nelGruppo = 0;
            std::size_t restano = 0;
            for (const Voce& t : titoli) {
                while (gruppo < prima.size() && nelGruppo >= prima[gruppo]) {
                    ++gruppo;
                    nelGruppo = 0;
                }
                ++nelGruppo;
                if (titoloTolto(t.testo)) {
                    modifiche.push_back({t.da, t.a, ""});
                    if (gruppo < dopo.size()) --dopo[gruppo];
                } else {
                    ++restano;
                }
            }
            if (!modifiche.empty()) {
                for (std::size_t g = 0; g < conteggi.size(); ++g) {
                    if (dopo[g] != prima[g]) {
                        modifiche.push_back({conteggi[g].da, conteggi[g].a, std::to_string(dopo[g])});
                    }
                }
                modifiche.push_back({vettore.da, vettore.da + vettore.lunghezza,
                                     TagInizio(vettore.nome.c_str(), vettore.attributi.get(), "size",
                                               std::to_string(restano), vettore.vuoto)});
                testi["docProps/app.xml"] = ApplicaModifiche(app, modifiche);
            }
        }
    }
    if (!calcChain.empty() || !nuoveRelazioni.empty() || !tolti.empty()) {
        togliElemento(
            p.WorkbookRelsXml, "Relationship",
            [&](const char** a) {
                const char* tipo = Attributo(a, "Type");
                const char* id = Attributo(a, "Id");
                return (tipo != nullptr && FinisceCon(tipo, "/calcChain")) ||
                       (id != nullptr && idTolti.count(id) != 0);
            },
            relazioni, nuoveRelazioni);
        testi[ParteRelazioni(p.Workbook)] = ApplicaModifiche(p.WorkbookRelsXml, relazioni);
        togliElemento(
            p.ContentTypesXml, "Override",
            [&](const char** a) {
                const char* parte = Attributo(a, "PartName");
                return parte != nullptr && ((!calcChain.empty() && Risolve("", parte) == calcChain) ||
                                            partiTolte.count(Risolve("", parte)) != 0);
            },
            tipi, nuoviTipi);
        testi["[Content_Types].xml"] = ApplicaModifiche(p.ContentTypesXml, tipi);
        if (!calcChain.empty()) tolte.insert(calcChain);
    }

    // Styles of the new cells, after the workbook's own.
    if (!StylesText.empty()) testi[StylesPart] = StylesText;

    // Tables of the refreshed worksheets: the new range and column names.
    for (const auto& [chiave, f] : aggiornati) {
        const int64_t ultima = std::max<int64_t>(f->ultimaRiga, h + 1);
        const int64_t colonne = std::max<int64_t>(f->ultimaColonna, 1);
        for (const TabellaFoglio& t : f->tabelle) {
            if (!t.segue) continue;
            std::string testo;
            if (!p.Legge(t.parte, testo)) continue;
            // A totals row stays right below the rows, in the table's range; its filter does not.
            const std::string ref = RiferimentoArea(h, 1, ultima + (t.totali ? 1 : 0), colonne);
            const std::string refFiltro = RiferimentoArea(h, 1, ultima, colonne);
            std::vector<Modifica> modifiche;
            struct Colonna {
                uint64_t da, lunghezza, fine;
                std::string nome;
                Attributi attributi;
                bool vuota;
            };
            std::vector<Colonna> vecchie;
            Elemento colonneTag;
            uint64_t fineColonne = 0;
            int64_t idMassimo = 0;
            LettoreXml lettore;
            lettore.Inizio = [&](const char* q, const char** a, uint64_t da, uint64_t n) {
                const std::string locale = NomeLocale(q);
                const bool vuoto = testo.compare(da + n - 2, 2, "/>") == 0;
                if (locale == "table" || locale == "autoFilter") {
                    modifiche.push_back({da, da + n,
                                         TagInizio(q, a, "ref", locale == "table" ? ref : refFiltro,
                                                   vuoto)});
                } else if (locale == "sortState") {
                    modifiche.push_back(
                        {da, da + n,
                         TagInizio(q, a, "ref", RiferimentoArea(h + 1, 1, ultima, colonne), vuoto)});
                } else if (locale == "tableColumns") {
                    colonneTag.trovato = true;
                    colonneTag.da = da;
                    colonneTag.nome = q;
                } else if (locale == "tableColumn") {
                    vecchie.push_back({da, n, da + n, q, Attributi(a), vuoto});
                    if (Attributo(a, "id")) {
                        idMassimo = std::max<int64_t>(idMassimo, std::atoll(Attributo(a, "id")));
                    }
                }
            };
            lettore.Fine = [&](const char* q, uint64_t da, uint64_t n) {
                const std::string locale = NomeLocale(q);
                if (locale == "tableColumn" && !vecchie.empty() && n > 0) vecchie.back().fine = da + n;
                if (locale == "tableColumns") fineColonne = da + n;
            };
            if (!LeggeTutto(lettore, testo) || !colonneTag.trovato) continue;
            std::string nuove = "<" + colonneTag.nome + " count=\"" + std::to_string(colonne) + "\">";
            const std::string prefissoColonna =
                colonneTag.nome.find(':') != std::string::npos
                    ? colonneTag.nome.substr(0, colonneTag.nome.find(':') + 1)
                    : "";
            // A column keeps its definition (its formula, its total) by name, never by place.
            std::vector<bool> usate(vecchie.size(), false);
            for (int64_t c = 0; c < colonne; ++c) {
                const std::string nome = static_cast<std::size_t>(c) < f->nomiColonne.size() &&
                                                 !f->nomiColonne[static_cast<std::size_t>(c)].empty()
                                             ? f->nomiColonne[static_cast<std::size_t>(c)]
                                             : "Colonna" + std::to_string(c + 1);
                std::size_t v = 0;
                for (; v < vecchie.size(); ++v) {
                    const char* vecchio = Attributo(vecchie[v].attributi.get(), "name");
                    if (!usate[v] && vecchio != nullptr && Maiuscole(vecchio) == Maiuscole(nome)) break;
                }
                if (v < vecchie.size()) {
                    usate[v] = true;
                    Colonna& vecchia = vecchie[v];
                    const std::string contenuto =
                        vecchia.vuota ? std::string()
                                      : testo.substr(vecchia.da + vecchia.lunghezza,
                                                     vecchia.fine - vecchia.da - vecchia.lunghezza);
                    // A calculated column the query now returns holds the query's values.
                    const bool calcolata =
                        contenuto.find("calculatedColumnFormula") != std::string::npos;
                    if (calcolata && c < f->colonneNomi) {
                        const char* id = Attributo(vecchia.attributi.get(), "id");
                        nuove += "<" + prefissoColonna + "tableColumn id=\"" +
                                 ValoreXml(id != nullptr ? id : std::to_string(++idMassimo)) +
                                 "\" name=\"" + ValoreXml(nome) + "\"/>";
                    } else {
                        nuove += TagInizio(vecchia.nome.c_str(), vecchia.attributi.get(), "name",
                                           nome, vecchia.vuota);
                        nuove += contenuto;
                    }
                } else {
                    nuove += "<" + prefissoColonna + "tableColumn id=\"" + std::to_string(++idMassimo) +
                             "\" name=\"" + ValoreXml(nome) + "\"/>";
                }
            }
            nuove += "</" + colonneTag.nome + ">";
            modifiche.push_back({colonneTag.da, fineColonne, nuove});
            testi[t.parte] = ApplicaModifiche(testo, modifiche);
        }
    }

    // Notes of the refreshed worksheets: those on the old data's cells go with the old rows,
    // those on the total line move with it.
    for (const auto& [chiave, f] : aggiornati) {
        if (!f->blocco) continue;
        SpostamentoNote s;
        s.primaRiga = h + 1;
        s.ultimaRiga = f->blocco->fine;
        s.colonne = f->blocco->colonne;
        s.vecchioTotale = f->blocco->rigaTotale;
        s.nuovoTotale = std::max<int64_t>(f->ultimaRiga, h + 1) + 1;
        for (const std::string& parte : f->partiNote) {
            std::string testo, nuova, errore;
            if (!p.Legge(parte, testo)) continue;
            if (!SpostaNote(testo, s, nuova, errore)) {
                return __Rifiuta("Errore nella lettura della cartella '" + Source + "', foglio '" +
                                 f->nome + "': le note (parte " + parte + ") non si leggono: " +
                                 errore) != 0;
            }
            if (nuova != testo) testi[parte] = nuova;
        }
        for (const std::string& parte : f->disegniNote) {
            std::string testo;
            if (!p.Legge(parte, testo)) continue;
            std::string nuovo = SpostaDisegnoNote(testo, s);
            if (nuovo != testo) testi[parte] = std::move(nuovo);
        }
    }

    // Pivot caches over a refreshed worksheet are refreshed on opening; their range follows.
    for (const Relazione& r : p.RelazioniWorkbook) {
        if (!FinisceCon(r.tipo, "/pivotCacheDefinition") || r.parte.empty()) continue;
        std::string testo;
        if (!p.Legge(r.parte, testo)) continue;
        std::vector<Modifica> modifiche;
        Elemento radice;
        bool segue = false;
        LettoreXml lettore;
        lettore.Inizio = [&](const char* q, const char** a, uint64_t da, uint64_t n) {
            const std::string locale = NomeLocale(q);
            const bool vuoto = testo.compare(da + n - 2, 2, "/>") == 0;
            if (locale == "pivotCacheDefinition") {
                radice.trovato = true;
                radice.da = da;
                radice.lunghezza = n;
                radice.nome = q;
                radice.attributi = Attributi(a);
            } else if (locale == "worksheetSource") {
                if (Attributo(a, "id") != nullptr) return;  // another workbook's
                const char* foglio = Attributo(a, "sheet");
                const char* nome = Attributo(a, "name");
                if (foglio != nullptr && dipendenti.count(SheetNameKey(foglio))) {
                    segue = true;
                    Area area;
                    const char* ref = Attributo(a, "ref");
                    int64_t riga = 0;
                    if (ref != nullptr && LeggeArea(ref, area) &&
                        (riga = nuovaRiga(foglio, area)) > 0) {
                        modifiche.push_back(
                            {da, da + n,
                             TagInizio(q, a, "ref",
                                       RiferimentoArea(area.riga1, area.colonna1, riga,
                                                       area.colonna2),
                                       vuoto)});
                    }
                } else if (nome != nullptr) {
                    const std::string chiave = Maiuscole(nome);
                    const auto t = tabelleDi.find(chiave);
                    segue = nomiDipendenti.count(chiave) != 0 ||
                            (t != tabelleDi.end() && dipendenti.count(t->second) != 0);
                }
            }
        };
        if (!LeggeTutto(lettore, testo) || !radice.trovato || !segue) continue;
        modifiche.push_back({radice.da, radice.da + radice.lunghezza,
                             TagInizio(radice.nome.c_str(), radice.attributi.get(),
                                       "refreshOnLoad", "1", false)});
        testi[r.parte] = ApplicaModifiche(testo, modifiche);
    }

    // Charts whose series cover a refreshed worksheet's data.
    for (const auto& [parte, tipo] : p.Sostituiti) {
        if (tipo.find("drawingml.chart+xml") == std::string::npos) continue;
        std::string testo;
        if (!p.Legge(parte, testo)) continue;
        std::vector<Modifica> modifiche;
        bool inF = false;
        uint64_t da = 0;
        std::string formula;
        LettoreXml lettore;
        lettore.Inizio = [&](const char* q, const char**, uint64_t inizio, uint64_t n) {
            if (std::strcmp(NomeLocale(q), "f") == 0) {
                inF = true;
                da = inizio + n;
                formula.clear();
            }
        };
        lettore.Fine = [&](const char* q, uint64_t fine, uint64_t n) {
            if (inF && std::strcmp(NomeLocale(q), "f") == 0) {
                inF = false;
                if (n == 0) return;
                const std::string nuova = CambiaAree(formula, nuovaRiga);
                if (nuova != formula) modifiche.push_back({da, fine, TestoXml(nuova)});
            }
        };
        lettore.Testo = [&](const char* t, int n, uint64_t, uint64_t) {
            if (inF) formula.append(t, static_cast<std::size_t>(n));
        };
        if (LeggeTutto(lettore, testo) && !modifiche.empty()) {
            testi[parte] = ApplicaModifiche(testo, modifiche);
        }
    }

    // The worksheets' parts, whole, in the parts' file.
    std::map<std::string, std::pair<uint64_t, uint64_t>> pezzi;  // part -> offset, length
    uint64_t offset = 0;
    // Bytes [da, a) of the rows' file, to the end of the parts' file.
    const auto copiaRighe = [&](uint64_t da, uint64_t a) -> bool {
        char blocco[65536];
        if (::lseek(RowsFile, static_cast<off_t>(da), SEEK_SET) < 0) {
            return __Rifiuta("Errore in lettura di un file temporaneo accanto a '" + FileName +
                             "': " + std::strerror(errno)) != 0;
        }
        uint64_t resta = a - da;
        while (resta > 0) {
            if (__Fermato(kParti)) return false;
            const ssize_t n = ::read(RowsFile, blocco, std::min<uint64_t>(resta, sizeof blocco));
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                return __Rifiuta("Errore in lettura di un file temporaneo accanto a '" +
                                 FileName + "': " + std::strerror(n < 0 ? errno : EIO)) != 0;
            }
            if (!__Scrive(PartsFile, std::string(blocco, static_cast<std::size_t>(n)), offset)) {
                return false;
            }
            resta -= static_cast<uint64_t>(n);
        }
        return true;
    };
    const auto copiaParte = [&](const std::string& parte, std::vector<Sostituzione> sost) -> bool {
        // An insertion at a place where a replacement starts goes before it; insertions at one
        // place go in their order.
        std::stable_sort(sost.begin(), sost.end(), [](const Sostituzione& a, const Sostituzione& b) {
            return a.da != b.da ? a.da < b.da : a.a < b.a;
        });
        const int64_t indice = p.Indice(parte);
        zip_file_t* file = zip_fopen_index(p.Zip, static_cast<zip_uint64_t>(indice), 0);
        if (file == nullptr) {
            return __Rifiuta("Errore nella lettura della cartella '" + Source + "': " +
                             zip_strerror(p.Zip)) != 0;
        }
        const uint64_t inizio = offset;
        uint64_t posizione = 0;  // in the source part
        std::size_t prossima = 0;
        std::string uscita;
        zip_int64_t letti;
        bool buono = true;
        const auto svuota = [&]() -> bool {
            if (uscita.size() < 65536) return true;
            const bool ok = __Scrive(PartsFile, uscita, offset);
            uscita.clear();
            return ok;
        };
        const auto sostituisce = [&](const Sostituzione& s) -> bool {
            uscita += s.testo;
            if (!s.righe) return svuota();
            if (!__Scrive(PartsFile, uscita, offset)) return false;
            uscita.clear();
            return copiaRighe(s.righeDa, s.righeA);
        };
        char letto[65536];
        while (buono && (letti = zip_fread(file, letto, sizeof letto)) > 0) {
            uint64_t i = 0;
            const auto n = static_cast<uint64_t>(letti);
            while (i < n) {
                const uint64_t assoluta = posizione + i;
                if (prossima < sost.size() && assoluta >= sost[prossima].da) {
                    // Inside a replaced range: skip to its end, once its text is out.
                    if (assoluta == sost[prossima].da && !sostituisce(sost[prossima])) {
                        buono = false;
                        break;
                    }
                    const uint64_t salta = std::min(n - i, sost[prossima].a - assoluta);
                    i += salta;
                    if (posizione + i >= sost[prossima].a) ++prossima;
                    continue;
                }
                const uint64_t fino =
                    prossima < sost.size() ? std::min(n, sost[prossima].da - posizione) : n;
                uscita.append(letto + i, fino - i);
                i = fino;
                if (!svuota()) {
                    buono = false;
                    break;
                }
            }
            posizione += n;
        }
        zip_fclose(file);
        if (!buono || !__Scrive(PartsFile, uscita, offset)) return false;
        pezzi[parte] = {inizio, offset - inizio};
        return true;
    };
    // Merged ranges and hyperlinks inside the old data block go with its rows; a merged range
    // of the total line moves with it.
    const auto togliAree = [&](const Foglio& f, std::vector<Sostituzione>& sost) {
        const BloccoDati& b = *f.blocco;
        const int64_t fineVecchia = std::max(b.fine, b.rigaTotale);
        const int64_t nuovoTotale = std::max<int64_t>(f.ultimaRiga, h + 1) + 1;
        for (const ElencoAree* e : {&b.unioni, &b.collegamenti}) {
            if (!e->trovato) continue;
            const bool unione = e == &b.unioni;
            const std::string nome = e->tag.substr(1, e->tag.find_first_of(" \t\r\n/>") - 1);
            const std::string prefisso =
                nome.find(':') != std::string::npos ? nome.substr(0, nome.find(':') + 1) : "";
            std::size_t restano = 0;
            std::vector<Sostituzione> proprie;
            for (const ElementoArea& x : e->elementi) {
                const Area& a = x.area;
                if (a.riga1 < h || a.riga2 > fineVecchia || a.colonna2 > b.colonne) {
                    ++restano;
                } else if (unione && b.rigaTotale > 0 && a.riga1 == b.rigaTotale &&
                           a.riga2 == b.rigaTotale) {
                    proprie.push_back({x.da, x.a,
                                       "<" + prefisso + "mergeCell ref=\"" +
                                           RiferimentoArea(nuovoTotale, a.colonna1, nuovoTotale,
                                                           a.colonna2) +
                                           "\"/>"});
                    ++restano;
                } else {
                    proprie.push_back({x.da, x.a, ""});
                }
            }
            if (proprie.empty()) continue;
            if (restano == 0) {
                sost.push_back({e->da, e->fine, ""});
                continue;
            }
            sost.insert(sost.end(), proprie.begin(), proprie.end());
            std::string tag = e->tag;
            const std::size_t k = tag.find(" count=");
            if (k != std::string::npos && k + 8 < tag.size()) {
                const std::size_t fine = tag.find(tag[k + 7], k + 8);
                if (fine != std::string::npos) {
                    tag = tag.substr(0, k + 8) + std::to_string(restano) + tag.substr(fine);
                    sost.push_back({e->da, e->da + e->lunghezza, tag});
                }
            }
        }
    };
    for (const auto& f : Sheets) {
        const ScansioneFoglio& s = f->scansione;
        const std::string dimensione =
            "<" + f->prefisso + "dimension ref=\"" +
            (std::max(f->ultimaRiga, f->ultimaRigaTenuta) > 0
                 ? RiferimentoArea(1, 1, std::max(f->ultimaRiga, f->ultimaRigaTenuta),
                                   std::max<int64_t>({f->ultimaColonna, f->ultimaColonnaTenuta, 1}))
                 : std::string("A1")) +
            "\"/>";
        if (f->sorgente != nullptr) {
            std::vector<Sostituzione> sost;
            std::string prefissoDati;
            if (s.dimensione.trovato) {
                sost.push_back({s.dimensione.da, s.dimensione.da + s.dimensione.lunghezza,
                                dimensione});
            }
            // The rows, with the formulas of the cells that stay following the new rows.
            uint64_t daRighe = f->righeDa;
            sost.push_back({s.datiDa, s.datiA, "<" + f->prefisso + "sheetData>", true, daRighe,
                            f->differite.empty() ? f->righeA : f->differite.front().da});
            for (std::size_t i = 0; i < f->differite.size(); ++i) {
                const Foglio::Differita& d = f->differite[i];
                const uint64_t fino =
                    i + 1 < f->differite.size() ? f->differite[i + 1].da : f->righeA;
                sost.push_back({s.datiA, s.datiA, TestoXml(cambiaFormula(d.formula, f->nome)),
                                true, d.a, fino});
            }
            sost.push_back({s.datiA, s.datiA, "</" + f->prefisso + "sheetData>"});
            if (f->blocco) togliAree(*f, sost);
            if (s.filtro.trovato) {
                Area area;
                Attributi a = s.filtro.attributi;
                const char* ref = Attributo(a.get(), "ref");
                if (ref != nullptr && LeggeArea(ref, area) && area.riga1 == h) {
                    sost.push_back({s.filtro.da, s.filtro.da + s.filtro.lunghezza,
                                    TagInizio(s.filtro.nome.c_str(), a.get(), "ref",
                                              RiferimentoArea(h, area.colonna1,
                                                              std::max<int64_t>(f->ultimaRiga, h),
                                                              area.colonna2),
                                              s.filtro.vuoto)});
                }
            }
            // Conditional formats and validations over the data rows follow them too.
            for (const Elemento& e : s.intervalli) {
                Attributi a = e.attributi;
                const std::string sqref = Attributo(a.get(), "sqref");
                const std::string nuovo = NuovoSqref(sqref, f->nome, nuovaRiga);
                if (nuovo != sqref) {
                    sost.push_back({e.da, e.da + e.lunghezza,
                                    TagInizio(e.nome.c_str(), a.get(), "sqref", nuovo, e.vuoto)});
                }
            }
            // And so do those of the Excel 2010 extensions.
            for (const ScansioneFoglio::TestoEsteso& e : s.estesi) {
                const std::string nuovo = e.formula ? CambiaAree(e.testo, nuovaRiga)
                                                    : NuovoSqref(e.testo, f->nome, nuovaRiga);
                if (nuovo != e.testo) sost.push_back({e.da, e.a, TestoXml(nuovo)});
            }
            if (!copiaParte(f->parte, sost)) return false;
        } else {
            std::string testa =
                std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n") +
                "<worksheet xmlns=\"" + kNsFoglio + "\" xmlns:r=\"" + kNsRelazioni + "\">" +
                dimensione + "<sheetViews><sheetView workbookViewId=\"0\">";
            if (f->bloccate > 0) {
                testa += "<pane ySplit=\"" + std::to_string(f->bloccate) + "\" topLeftCell=\"" +
                         RiferimentoCella(f->bloccate + 1, 1) +
                         "\" activePane=\"bottomLeft\" state=\"frozen\"/>"
                         "<selection pane=\"bottomLeft\"/>";
            }
            testa += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
            if (!f->larghezze.empty()) {
                testa += "<cols>";
                std::sort(f->larghezze.begin(), f->larghezze.end());
                for (const auto& [colonna, larghezza] : f->larghezze) {
                    char cifre[32];
                    const auto fine = std::to_chars(cifre, cifre + sizeof cifre, larghezza);
                    testa += "<col min=\"" + std::to_string(colonna) + "\" max=\"" +
                             std::to_string(colonna) + "\" width=\"" +
                             std::string(cifre, fine.ptr) + "\" customWidth=\"1\"/>";
                }
                testa += "</cols>";
            }
            testa += "<sheetData>";
            const uint64_t inizio = offset;
            if (!__Scrive(PartsFile, testa, offset)) return false;
            if (!copiaRighe(f->righeDa, f->righeA)) return false;
            std::string coda = "</sheetData>";
            if (f->filtro[0] > 0) {
                coda += "<autoFilter ref=\"" +
                        RiferimentoArea(f->filtro[0], f->filtro[1], f->filtro[2], f->filtro[3]) +
                        "\"/>";
            }
            coda += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                    "header=\"0.3\" footer=\"0.3\"/></worksheet>";
            if (!__Scrive(PartsFile, coda, offset)) return false;
            pezzi[f->parte] = {inizio, offset - inizio};
        }
    }
    // Worksheets whose formulas may read a refreshed one lose their cached results.
    for (const PacchettoXlsx::FoglioCartella& f : p.Fogli) {
        if (!f.foglioDiLavoro || aggiornati.count(SheetNameKey(f.nome)) || tolte.count(f.parte) ||
            !dipendenti.count(SheetNameKey(f.nome))) {
            continue;
        }
        const ScansioneFoglio& s = scansioni[f.parte];
        std::vector<Sostituzione> sost;
        // Ranges written over a refreshed worksheet's data rows follow them.
        for (const ScansioneFoglio::TestoFormula& t : s.testiFormule) {
            const std::string nuova = cambiaFormula(t.formula, f.nome);
            if (nuova != t.formula) sost.push_back({t.da, t.a, TestoXml(nuova)});
        }
        if (s.valoriFormule.empty() && sost.empty()) continue;
        for (const auto& [da, a] : s.valoriFormule) sost.push_back({da, a, ""});
        if (!copiaParte(f.parte, sost)) return false;
    }
    if (::fsync(PartsFile) != 0 && errno != EINVAL) {
        return __Rifiuta("Errore in scrittura del file '" + FileName +
                         "': impossibile scrivere un file temporaneo (" + std::strerror(errno) +
                         ")") != 0;
    }

    // The new package: each part of the source in its order, then the new worksheets.
    if (__Fermato(kParti)) return false;
    int errore = 0;
    zip_t* nuovo = zip_open(TempName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &errore);
    if (nuovo == nullptr) {
        zip_error_t e;
        zip_error_init_with_code(&e, errore);
        const std::string motivo = zip_error_strerror(&e);
        zip_error_fini(&e);
        return __Rifiuta("Errore in scrittura del file '" + FileName + "': " + motivo) != 0;
    }
    const auto fallisce = [&](const std::string& cosa) {
        const std::string motivo = zip_strerror(nuovo);
        zip_discard(nuovo);
        return __Rifiuta("Errore in scrittura del file '" + FileName + "': " + cosa + ": " +
                         motivo) != 0;
    };
    const auto aggiunge = [&](const std::string& nome, zip_source_t* sorgente, time_t quando,
                              bool comprime) -> bool {
        if (sorgente == nullptr) return false;
        const zip_int64_t indice =
            zip_file_add(nuovo, nome.c_str(), sorgente, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (indice < 0) {
            zip_source_free(sorgente);
            return false;
        }
        if (comprime) zip_set_file_compression(nuovo, static_cast<zip_uint64_t>(indice), ZIP_CM_DEFLATE, 6);
        zip_file_set_mtime(nuovo, static_cast<zip_uint64_t>(indice), quando, 0);
        return true;
    };
    const time_t adesso = std::time(nullptr);
    const zip_int64_t voci = zip_get_num_entries(p.Zip, 0);
    for (zip_int64_t i = 0; i < voci; ++i) {
        zip_stat_t stato;
        zip_stat_init(&stato);
        if (zip_stat_index(p.Zip, static_cast<zip_uint64_t>(i), 0, &stato) != 0 ||
            (stato.valid & ZIP_STAT_NAME) == 0) {
            continue;
        }
        const std::string nome = stato.name;
        if (tolte.count(nome)) continue;
        const time_t quando = (stato.valid & ZIP_STAT_MTIME) ? stato.mtime : adesso;
        zip_source_t* sorgente = nullptr;
        bool comprime = true;
        const auto testo = testi.find(nome);
        const auto pezzo = pezzi.find(nome);
        if (testo != testi.end()) {
            sorgente = zip_source_buffer(nuovo, testo->second.data(), testo->second.size(), 0);
        } else if (pezzo != pezzi.end()) {
            sorgente = zip_source_file(nuovo, PartsName.c_str(), pezzo->second.first,
                                       static_cast<zip_int64_t>(pezzo->second.second));
        } else {
            sorgente = zip_source_zip(nuovo, p.Zip, static_cast<zip_uint64_t>(i), 0, 0, -1);
            comprime = false;
        }
        if (!aggiunge(nome, sorgente, quando, comprime)) return fallisce(nome);
    }
    for (const auto& f : Sheets) {
        if (f->sorgente != nullptr) continue;
        const auto& pezzo = pezzi[f->parte];
        zip_source_t* sorgente = zip_source_file(nuovo, PartsName.c_str(), pezzo.first,
                                                 static_cast<zip_int64_t>(pezzo.second));
        if (!aggiunge(f->parte, sorgente, adesso, true)) return fallisce(f->parte);
    }
    // A stop while the library writes the package cancels it: the library removes its file.
    zip_register_cancel_callback_with_state(
        nuovo,
        [](zip_t*, void* fermo) -> int {
            const auto& f = *static_cast<const std::function<bool()>*>(fermo);
            return f && f() ? 1 : 0;
        },
        nullptr, &Fermo);
    errno = 0;
    if (zip_close(nuovo) != 0) {
        const int sistema = errno;
        std::string motivo = zip_strerror(nuovo);
        if (sistema != 0 && motivo.find(std::strerror(sistema)) == std::string::npos) {
            motivo += " (" + std::string(std::strerror(sistema)) + ")";
        }
        zip_discard(nuovo);
        if (__Fermato(kCompressione)) return false;
        return __Rifiuta("Errore in scrittura del file '" + FileName +
                         "': impossibile scrivere il file compresso: " + motivo) != 0;
    }
    // The library wrote a file of its own under the temporary name: it takes the mode the
    // temporary file was given.
    struct stat temporaneo {};
    if (::fstat(TempLock, &temporaneo) == 0) {
        ::chmod(TempName.c_str(), temporaneo.st_mode & 07777);
        if (::chown(TempName.c_str(), temporaneo.st_uid, temporaneo.st_gid) != 0) {
            // Kept as the process's own when it may not give them away.
        }
    }
    if (p.Cambiato()) {
        return __Rifiuta("File in input '" + Source +
                         "' modificato durante l'esportazione: il file in output non e' stato "
                         "scritto.") != 0;
    }
    if (__Fermato("prima di sostituire il file")) return false;
    std::string motivo;
    if (!PubblicaFileAccanto(TempName, FileName, motivo)) {
        return __Rifiuta("Errore in scrittura del file '" + FileName + "'" + motivo) != 0;
    }
    TempName.clear();
    return true;
}

std::string xlsxMotivoSorgente(const std::string& source, const std::vector<std::string>& sheets) {
    PacchettoXlsx pacchetto;
    if (!pacchetto.Apre(source)) return pacchetto.Motivo;
    for (const std::string& nome : sheets) {
        const PacchettoXlsx::FoglioCartella* f = pacchetto.Foglio(NomeFoglioXlsx(nome));
        if (f != nullptr && !f->foglioDiLavoro) {
            return "il foglio '" + f->nome + "' della cartella '" + source +
                   "' e' un foglio grafico, non un foglio di dati: non si aggiorna";
        }
    }
    return "";
}
