/*
 * Opens an xlsx package for a refresh, refuses files it cannot handle, and keeps the text and byte
 * positions that later edits of the workbook need. Apre runs the steps in a fixed order: zip
 * archive, content types, workbook part, workbook relationships, workbook. Each step uses fields
 * filled by the ones before, and a failing step leaves its reason in Motivo. Parsing goes through
 * LettoreXml handlers that get byte offsets, so elements can be replaced in place rather than
 * written anew. An end handler called with length 0 means an empty element, which has no end tag
 * of its own.
 */
#include "PacchettoXlsx.h"

#include "xlsExcel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the ending. An empty ending matches whatever the text.
bool FinisceCon(const std::string& testo, const std::string& fine) {
    return testo.size() >= fine.size() &&
           testo.compare(testo.size() - fine.size(), fine.size(), fine) == 0;
}

std::string Minuscole(std::string testo) {
    // tolower is defined only for unsigned char values and EOF, so a plain char that may be
    // negative is cast first.
    for (char& c : testo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return testo;
}

// The final slash is kept, so a folder and a name join by plain concatenation; a part at the
// package's root gives an empty folder.
std::string Cartella(const std::string& parte) {
    const std::size_t barra = parte.rfind('/');
    return barra == std::string::npos ? std::string() : parte.substr(0, barra + 1);
}

// A target starting with a slash counts from the package's root and ignores base. Otherwise base
// "xl/worksheets/" and target "../comments1.xml" give the pieces xl, worksheets, ..,
// comments1.xml; the ".." removes worksheets, and the result is "xl/comments1.xml". A ".." above
// the root is dropped.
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
        // Steps past the slash. After the last piece fine is the path's size, so inizio becomes
        // size + 1 and the loop ends, also for an empty path.
        inizio = fine + 1;
    }
    std::string risolto;
    for (const std::string& pezzo : pezzi) risolto += (risolto.empty() ? "" : "/") + pezzo;
    return risolto;
}

// For "xl/workbook.xml" this gives "xl/_rels/workbook.xml.rels"; for the empty name,
// "_rels/.rels".
std::string ParteRelazioni(const std::string& parte) {
    return Cartella(parte) + "_rels/" + parte.substr(Cartella(parte).size()) + ".rels";
}

bool LeggeTutto(LettoreXml& lettore, const std::string& testo) {
    // The last argument says that no more text follows, so a document cut short counts as
    // malformed. PrefissoRadice passes false because it feeds one block at a time.
    return lettore.Legge(testo.data(), testo.size(), true);
}

std::vector<Relazione> LeggeRelazioni(const std::string& testo, const std::string& base,
                                      std::string* errore) {
    std::vector<Relazione> relazioni;
    LettoreXml lettore;
    lettore.Inizio = [&](const char* nome, const char** a, uint64_t da, uint64_t n) {
        if (std::strcmp(NomeLocale(nome), "Relationship") != 0) return;
        Relazione r;
        r.id = Attributo(a, "Id") ? Attributo(a, "Id") : "";
        r.tipo = Attributo(a, "Type") ? Attributo(a, "Type") : "";
        const char* modo = Attributo(a, "TargetMode");
        // An external target is a address outside the package. The relationship is still listed,
        // with parte empty, so callers must test parte before they use it.
        if (Attributo(a, "Target") && !(modo && std::strcmp(modo, "External") == 0)) {
            r.parte = Risolve(base, Attributo(a, "Target"));
        }
        r.da = da;
        // The span is the start tag for now, which is already right for an empty element. With a
        // separate end tag the end handler stretches it: a start tag at 100 of 80 bytes gives 100
        // to 180, and the 15 bytes of </Relationship> bring it to 195.
        r.a = da + n;
        relazioni.push_back(r);
    };
    lettore.Fine = [&](const char* nome, uint64_t da, uint64_t n) {
        if (std::strcmp(NomeLocale(nome), "Relationship") == 0 && n > 0 && !relazioni.empty()) {
            relazioni.back().a = da + n;
        }
    };
    // errore is written only on failure, so a caller passes an empty string and takes one still
    // empty as success, as Apre does.
    if (!LeggeTutto(lettore, testo) && errore != nullptr) *errore = lettore.Errore();
    return relazioni;
}

namespace {

// The reader's handlers keep the prefix of the root element, and tell when they have it.
void PrendePrefisso(LettoreXml& lettore, std::string& prefisso, bool& trovata) {
    // The handler holds references to the caller's variables, which must live as long as the
    // reader is fed.
    lettore.Inizio = [&prefisso, &trovata](const char* nome, const char**, uint64_t, uint64_t) {
        if (!trovata) prefisso = Prefisso(nome);
        trovata = true;
    };
}

}  // namespace

std::string PrefissoTesto(const std::string& testo) {
    LettoreXml lettore;
    std::string prefisso;
    bool trovata = false;
    PrendePrefisso(lettore, prefisso, trovata);
    // The result is not needed: the prefix is taken at the first start tag, so a fault further on
    // does not lose it.
    LeggeTutto(lettore, testo);
    return prefisso;
}

std::string PrefissoRadice(zip_t* zip, int64_t indice) {
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(indice), 0);
    if (file == nullptr) return "";
    LettoreXml lettore;
    std::string prefisso;
    bool trovata = false;
    PrendePrefisso(lettore, prefisso, trovata);
    char blocco[4096];
    zip_int64_t letti;
    // trovata is tested before the read, so no further block is decompressed once the root's start
    // tag has been seen. A root tag longer than one block is completed by the next.
    while (!trovata && (letti = zip_fread(file, blocco, sizeof blocco)) > 0) {
        if (!lettore.Legge(blocco, static_cast<std::size_t>(letti), false)) break;
    }
    zip_fclose(file);
    return prefisso;
}


// Nothing is changed here: the replacements are appended to modifiche in document order, with the
// insertion of prima last. scelto sees the attributes of each element with that local name.
void TogliElementi(const std::string& testo, const char* elemento,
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
        // Depth returns to 0 only at the root's end, so fineRadice is where the root's end tag
        // starts.
        if (--profondita == 0) fineRadice = da;
    };
    LeggeTutto(lettore, testo);
    // A replacement that starts and ends at the same byte removes nothing and only inserts.
    if (!prima.empty()) modifiche.push_back({fineRadice, fineRadice, prima});
}

namespace {

// The 16 bytes, as UTF-16, of the name of the stream that holds an encrypted package.
bool ContienePacchettoCifrato(int file) {
    static const char nome[] = "EncryptedPackage";
    std::string cercato;
    // Each character gets a zero byte after it, as little-endian UTF-16 writes ASCII: 16
    // characters make 32 bytes to look for.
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
        // Keeps the last 32 bytes, so that a name split between two reads is still found, while
        // the buffer never grows past one block plus those bytes.
        coda.erase(0, coda.size() > cercato.size() ? coda.size() - cercato.size() : 0);
    }
    return false;
}

}  // namespace

PacchettoXlsx::~PacchettoXlsx() {
    // zip_discard closes the archive without writing anything, along with the descriptor that
    // zip_fdopen took over. File is a duplicate of that descriptor and needs a close of its own.
    if (Zip != nullptr) zip_discard(Zip);
    if (File >= 0) ::close(File);
}

// Two files are looked at: the one held open shows a change made in place, and the one now under
// that name shows a replacement by rename. A failing stat, or no open file, counts as changed.
bool PacchettoXlsx::Cambiato() const {
    struct stat aperto {};
    struct stat nominato {};
    const auto nanosecondi = [](const timespec& t) {
        // Seconds and nanoseconds become one number to compare: 2 s and 5 ns give 2000000005.
        return t.tv_sec * INT64_C(1000000000) + t.tv_nsec;
    };
    // Size and times are read from the open file alone, since the device and inode tests already
    // require the name to lead to that same file. The ctime also moves when a program writes the
    // file and then sets its mtime back.
    return File < 0 || ::fstat(File, &aperto) != 0 ||
           ::stat(Percorso.c_str(), &nominato) != 0 || aperto.st_dev != Stato.st_dev ||
           aperto.st_ino != Stato.st_ino || nominato.st_dev != Stato.st_dev ||
           nominato.st_ino != Stato.st_ino || aperto.st_size != Stato.st_size ||
           nanosecondi(aperto.st_mtim) != nanosecondi(Stato.st_mtim) ||
           nanosecondi(aperto.st_ctim) != nanosecondi(Stato.st_ctim);
}

std::string PacchettoXlsx::Tipo(const std::string& parte) const {
    // A type given to the part itself wins over the one for its extension. Part names are matched
    // exactly, extensions in lower case, as __LeggeTipi stores them.
    const auto trovato = Sostituiti.find(parte);
    if (trovato != Sostituiti.end()) return trovato->second;
    const std::size_t punto = parte.rfind('.');
    if (punto == std::string::npos) return "";
    const auto predefinito = Predefiniti.find(Minuscole(parte.substr(punto + 1)));
    return predefinito != Predefiniti.end() ? predefinito->second : "";
}

bool PacchettoXlsx::Legge(const std::string& parte, std::string& testo) const {
    // Cleared first, so a missing part leaves no old text behind. After a read that fails midway
    // testo holds what came before the fault, and only the return value tells.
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
    // zip_fread gives 0 at the part's end and a negative number on an error, so only 0 means the
    // whole part was read.
    return letti == 0;
}

// Targets are resolved from the folder of the part itself, not from the _rels folder that holds
// the relationships. A part without relationships gives an empty list, which is no error.
std::vector<Relazione> PacchettoXlsx::Relazioni(const std::string& parte) const {
    std::string testo;
    if (!Legge(ParteRelazioni(parte), testo)) return {};
    return LeggeRelazioni(testo, Cartella(parte));
}

bool PacchettoXlsx::Apre(const std::string& file) {
    const std::string nonXlsx = "'" + file + "' non e' una cartella xlsx";
    // The order matters: __LeggeTipi reads through the open Zip, and __TrovaWorkbook asks Tipo,
    // which needs the content types. The fields are not reset here, so one object serves for one
    // file.
    if (!__ApreZip(file, nonXlsx) || !__LeggeTipi(nonXlsx) || !__TrovaWorkbook(file, nonXlsx)) {
        return false;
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
    // Must come before __LeggeWorkbook, which finds each sheet's part by looking up its
    // relationship Id in this list.
    RelazioniWorkbook = LeggeRelazioni(WorkbookRelsXml, Cartella(Workbook), &malformate);
    PrefissoRelazioniWorkbook = PrefissoTesto(WorkbookRelsXml);
    if (!malformate.empty()) {
        Motivo = nonXlsx + " (" + ParteRelazioni(Workbook) + ": " + malformate + ")";
        return false;
    }
    if (!__LeggeWorkbook()) {
        // The Motivo on the right is the bare reason left by __LeggeWorkbook; here it gets the
        // file and the part in front.
        Motivo = nonXlsx + " (" + Workbook + ": " + Motivo + ")";
        return false;
    }
    return true;
}

// The file as a zip archive of parts, each name given to one part; a compound file is told
// from it (an encrypted package or a workbook of the older format).
bool PacchettoXlsx::__ApreZip(const std::string& file, const std::string& nonXlsx) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer; this way it opens and the
    // test for a regular file refuses it. O_CLOEXEC keeps the descriptor from programs this
    // process starts.
    const int aperto = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (aperto < 0) {
        Motivo = "impossibile leggere '" + file + "': " + std::strerror(errno);
        return false;
    }
    struct stat stato {};
    unsigned char firma[8] = {};
    const bool normale = ::fstat(aperto, &stato) == 0 && S_ISREG(stato.st_mode);
    // A file shorter than 8 bytes gives a smaller count, which the comparison below takes as no
    // compound file.
    const ssize_t letti = normale ? ::read(aperto, firma, sizeof firma) : 0;
    static const unsigned char kComposto[8] = {0xD0, 0xCF, 0x11, 0xE0,
                                               0xA1, 0xB1, 0x1A, 0xE1};
    if (!normale) {
        ::close(aperto);
        Motivo = "'" + file + "' non e' un file normale";
        return false;
    }
    if (letti == 8 && std::memcmp(firma, kComposto, 8) == 0) {
        // The search goes on from byte 8, where reading the signature left the file's offset.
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
    // This is the state taken before the content was read, so Cambiato also notices a change made
    // during the reading.
    Stato = stato;
    // The signature has moved the offset by 8 bytes, so it goes back to the start before libzip
    // takes the descriptor.
    if (::lseek(aperto, 0, SEEK_SET) != 0) {
        ::close(aperto);
        Motivo = "impossibile leggere '" + file + "': " + std::strerror(errno);
        return false;
    }
    // zip_fdopen takes over the descriptor it is given, so a duplicate is made first for
    // Cambiato's fstat. If dup fails File is -1, and Cambiato then reports a change.
    File = ::dup(aperto);
    int errore = 0;
    Zip = zip_fdopen(aperto, 0, &errore);
    // On failure libzip leaves the descriptor to the caller, so it is closed here; the duplicate
    // in File is left to the destructor.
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
        // zip_name_locate gives one index for a name. If entries 2 and 5 share it, both get the
        // same answer, so one of them differs from its own index and the package is refused.
        if (nome == nullptr || zip_name_locate(Zip, nome, 0) != i) {
            Motivo = nonXlsx + " (la parte " + (nome != nullptr ? nome : "?") +
                     " compare due volte)";
            return false;
        }
    }
    return true;
}

// The content types, by extension and by part.
bool PacchettoXlsx::__LeggeTipi(const std::string& nonXlsx) {
    if (!Legge("[Content_Types].xml", ContentTypesXml)) {
        Motivo = nonXlsx + " (manca [Content_Types].xml)";
        return false;
    }
    LettoreXml lettore;
    bool radice = true;
    lettore.Inizio = [&](const char* nome, const char** a, uint64_t, uint64_t) {
        if (radice) PrefissoTipi = Prefisso(nome);
        radice = false;
        const char* locale = NomeLocale(nome);
        const char* tipo = Attributo(a, "ContentType");
        // The root element has no ContentType and leaves here, after its prefix has been taken.
        if (tipo == nullptr) return;
        if (std::strcmp(locale, "Default") == 0 && Attributo(a, "Extension")) {
            Predefiniti[Minuscole(Attributo(a, "Extension"))] = tipo;
        } else if (std::strcmp(locale, "Override") == 0 && Attributo(a, "PartName")) {
            // PartName starts with a slash, which zip entry names do not have: Risolve turns
            // "/xl/workbook.xml" into "xl/workbook.xml", the form Tipo is asked for.
            Sostituiti[Risolve("", Attributo(a, "PartName"))] = tipo;
        }
    };
    if (!LeggeTutto(lettore, ContentTypesXml)) {
        Motivo = nonXlsx + " ([Content_Types].xml: " + lettore.Errore() + ")";
        return false;
    }
    return true;
}

// The workbook part the package's relationships name, of a workbook without macros.
bool PacchettoXlsx::__TrovaWorkbook(const std::string& file, const std::string& nonXlsx) {
    std::string radice;
    // The result is not tested: without this part the text is empty, no relationship is found,
    // Workbook stays empty and the test further down refuses the file.
    Legge("_rels/.rels", radice);
    for (const Relazione& r : LeggeRelazioni(radice, "")) {
        // Only the type's end is compared, because the transitional and strict forms of the
        // standard begin it differently.
        if (FinisceCon(r.tipo, "/officeDocument")) Workbook = r.parte;
    }
    const std::string tipoWorkbook = Tipo(Workbook);
    const std::string macro = "la cartella '" + file +
                              "' contiene macro (una cartella .xlsm): l'aggiornamento di "
                              "cartelle con macro non e' supportato";
    // Tested before the general check below, which a macro workbook's type would fail too, but
    // with a less useful reason.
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
    // Macros are looked for twice more: here among the declared types, then among the entry names,
    // which finds a macro part even where the content types do not declare it.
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
    return true;
}

// Both names go through SheetNameKey, so they are compared by key and not byte by byte. The
// pointer leads into Fogli and holds only while that vector is unchanged; null means no such
// sheet.
const PacchettoXlsx::FoglioCartella* PacchettoXlsx::Foglio(const std::string& nome) const {
    const std::string chiave = SheetNameKey(nome);
    for (const FoglioCartella& f : Fogli) {
        if (SheetNameKey(f.nome) == chiave) return &f;
    }
    return nullptr;
}

bool PacchettoXlsx::__LeggeWorkbook() {
    LettoreXml lettore;
    int profondita = 0;
    bool inNome = false;
    NomeDefinito nome;
    std::map<std::string, std::string> idFogli;  // r:id by name
    // The elements the schema puts after calcPr. Their order is fixed, so a calcPr to be added
    // must go before the first of them that is present.
    static const std::set<std::string> kDopoCalcPr = {
        "oleSize",       "customWorkbookViews", "pivotCaches",       "smartTagPr",
        "smartTagTypes", "webPublishing",       "fileRecoveryPr",    "webPublishObjects",
        "extLst"};
    lettore.Inizio = [&](const char* qnome, const char** a, uint64_t da, uint64_t n) {
        // Raised before the tests, so workbook is at depth 1, sheets at 2 and sheet at 3. Testing
        // depth along with the name keeps out elements of the same name nested elsewhere, such as
        // in an extension list.
        ++profondita;
        const std::string locale = NomeLocale(qnome);
        if (profondita == 1) {
            PrefissoWorkbook = Prefisso(qnome);
            // Attributes come as name and value in turn, up to a null. For xmlns:r the 6
            // characters of "xmlns:" are skipped and "r" is kept.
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
            // A sheet whose Id matches no relationship keeps an empty parte and foglioDiLavoro
            // false, as does one with no Id at all.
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
            // The formula starts as an empty span just after the start tag. For <definedName
            // name="X">A1</definedName> at byte 100 the tag takes 22 bytes, so da is 122; the end
            // handler then sets a to 124 and elementoA to 138.
            nome.da = nome.a = da + n;
            nome.elementoDa = da;
            nome.elementoA = da + n;
            nome.tagLunghezza = n;
            nome.tag = qnome;
            nome.attributi = Attributi(a);
            if (Attributo(a, "localSheetId")) {
                // localSheetId is a position counted from 0 in the workbook's list of sheets, not
                // a sheetId.
                nome.foglioLocale = std::atoll(Attributo(a, "localSheetId"));
            }
        } else if (locale == "definedNames" && profondita == 2) {
            // Filled for a list with names too; only the end handler learns whether it is empty.
            // These values count only when trovato is set.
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
            // The tag ends at da + n, so its last two bytes tell whether it closes itself: for 40
            // bytes at 200, bytes 238 and 239.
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
            // None of the later elements was present, so a missing calcPr goes just before the
            // workbook's end tag.
            DopoCalcPr = da;
        }
        // Lowered last, so that the tests above see the same depth the start handler saw for this
        // element.
        --profondita;
    };
    lettore.Testo = [&](const char* t, int n, uint64_t, uint64_t) {
        // The parser may hand over one text in several pieces, so they are joined. Entities arrive
        // decoded: &amp; is 5 bytes in the part but one character here, so the formula's length
        // cannot stand in for its span.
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
        // insert reports false for a part already in the set. Sheets without a part are passed
        // over, or two of them would look like a shared one.
        if (!f.parte.empty() && !parti.insert(f.parte).second) {
            Motivo = "due fogli sulla stessa parte " + f.parte;
            return false;
        }
    }
    return true;
}

// Chart sheets are listed too, so that a position here is the same as in Fogli and as a defined
// name's foglioLocale.
std::vector<std::string> OrdineFogli(const PacchettoXlsx& p) {
    std::vector<std::string> ordine;
    for (const PacchettoXlsx::FoglioCartella& f : p.Fogli) ordine.push_back(f.nome);
    return ordine;
}
