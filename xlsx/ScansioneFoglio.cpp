/*
 * Reads a worksheet's XML once as a stream and records byte positions and facts about it in a
 * ScansioneFoglio, without holding the document in memory. The start handler notes where a tag
 * lies and opens a state, the text handler gathers text while a formula or an extension's text is
 * open, and the end handler closes the state and stores the result. The three share the depth, the
 * current row and the cell's flags. Spans of worksheets stay as pairs of names, so
 * AggiungeFogliIntervalli has to run after the scan, with the workbook's order.
 */
#include "ScansioneFoglio.h"

#include "xlsExcel.h"

#include <algorithm>
#include <cstring>

// Results go straight into s as the tags pass, so a failed scan can leave part of them there.
// letta becomes true at the very end and tells a whole scan from a broken one.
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
        // The root has depth 1, so depth 2 means a child of the worksheet itself; an element of
        // the same name further down is not taken for it.
        if (profondita == 2 && std::strcmp(locale, "extLst") == 0) inEstensioni = true;
        if (inEstensioni && (std::strcmp(locale, "sqref") == 0 || std::strcmp(locale, "f") == 0)) {
            inEsteso = true;
            esteso = ScansioneFoglio::TestoEsteso();
            // The text starts right after the start tag: a tag at byte 100 that is 9 bytes long
            // gives 109. The end handler sets a to the byte where the end tag begins.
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
        // Conditional formats are children of the root and validations lie one level deeper, in
        // their list. Those of the extensions have the same local names but are nested further
        // down, and their ranges are collected above as text.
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
            // A row may leave out its number; it then follows the row before it.
            riga = r != nullptr ? std::atoll(r) : riga + 1;
            rigaConValore = false;
        } else if (std::strcmp(locale, "c") == 0) {
            inCella = true;
            conFormula = conValore = false;
            fuori = false;
            Area cella;
            const char* r = Attributo(a, "r");
            // A cell without a reference cannot be placed against the excluded areas, so it counts
            // as the worksheet's data.
            if (r != nullptr && !escluse.empty() && LeggeArea(r, cella)) {
                for (const Area& e : escluse) {
                    fuori = fuori || (cella.riga1 >= e.riga1 && cella.riga1 <= e.riga2 &&
                                      cella.colonna1 >= e.colonna1 && cella.colonna1 <= e.colonna2);
                }
            }
        } else if (inCella && std::strcmp(locale, "f") == 0) {
            conFormula = inFormula = true;
            // A formula makes the cell count as filled even when no cached result follows.
            conValore = true;
            s.formule = true;
            formula.clear();
            formulaDa = da + n;
        } else if (inCella && std::strcmp(locale, "v") == 0) {
            conValore = true;
            // The range covers the start tag for now; the end handler stretches it over the end
            // tag, if there is one.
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
            // n is 0 when the element was written as a single tag; the data then ends where that
            // tag ends.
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
            // The text and its bytes are kept just for formulas with an exclamation mark, but the
            // references and names below are gathered from every formula.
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
            // The count starts one row above the column names, so their row must be filled for it
            // to begin. With the names at row 3 and values in rows 3, 4, 5 and 7, ultimaContigua
            // stops at 5, as 7 is not 6, while ultimaRiga reaches 7.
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
        // The message belongs to the open entry, so it is copied before the entry is closed.
        errore = zip_file_strerror(file);
        zip_fclose(file);
        return false;
    }
    zip_fclose(file);
    // The last call, without bytes, tells the parser that the input is over, so that a part cut
    // short is an error too. After an earlier failure it is skipped, which keeps the first error.
    if (!buono || !lettore.Legge(nullptr, 0, true)) {
        errore = lettore.Errore();
        return false;
    }
    s.letta = true;
    return true;
}

// A span such as Gen:Mar depends on the order of the worksheets, which the scan does not know.
// Since fogli is a set of keys, a worksheet already named by a formula is not added twice.
void AggiungeFogliIntervalli(ScansioneFoglio& s, const std::vector<std::string>& ordine) {
    for (const auto& [primo, ultimo] : s.intervalliFogli) {
        for (const std::string& f : FogliIntervallo(ordine, primo, ultimo)) {
            s.fogli.insert(SheetNameKey(f));
        }
    }
}

