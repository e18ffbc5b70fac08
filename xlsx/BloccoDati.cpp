/*
 * Rewrites the row numbers and table references of formulas, and reads a worksheet as a stream to
 * find a block of rows below a line of column names. The text functions each scan a formula once
 * from left to right, passing over quoted text. LettoreBlocco feeds chunks to the XML parser,
 * whose callbacks fill the state: bytes gather in a window, cells gather in a row, and each
 * finished row is split between the block and what stays beside or outside it. The total line is
 * either given by the rules or recognised by its formulas.
 */
#include "BloccoDati.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// ASCII letters only, whatever the locale; CambiaRighe tests bytes from 0x80 up on its own.
bool Lettera(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Cifra(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Scans the formula once, handing cambia each reference with its worksheet: "" when none is
// written, "[" when the reference is not to be matched with a worksheet of ours. Excel allows no
// bracket in worksheet names, so "[" cannot equal a real one. Edits are collected as positions in
// t and applied together at the end, so positions stay valid during the scan.
std::string CambiaRighe(const std::string& t,
                        const std::function<bool(const std::string&, Area&)>& cambia) {
    std::vector<Modifica> modifiche;
    std::size_t i = 0;
    // A reference at i, of that worksheet: told to cambia, its rows' digits replaced.
    const auto riferimento = [&](const std::string& foglio) -> bool {
        Area area;
        // k runs ahead while i stays put, so a failed attempt leaves the scan where it was and the
        // caller can read the same text as a name.
        std::size_t k = i, inizio1 = 0, inizio2 = 0;
        if (!LeggeCella(t, k, area.riga1, area.colonna1, inizio1)) return false;
        const std::size_t fine1 = k;
        std::size_t fine2 = k;
        area.riga2 = area.riga1;
        area.colonna2 = area.colonna1;
        bool intervallo = false;
        // A ':' not followed by a cell, as in "A1:INDEX(", leaves A1 a single reference; the scan
        // then goes on from the ':'.
        if (k < t.size() && t[k] == ':') {
            std::size_t j = k + 1;
            if (LeggeCella(t, j, area.riga2, area.colonna2, inizio2)) {
                intervallo = true;
                fine2 = j;
            }
        }
        // A name of one worksheet that reads like a cell ("AB1!C3") is no reference.
        if (!intervallo && k < t.size() && t[k] == '!') return false;
        // The copy shows which end cambia moved. Only the changed row numbers become edits, so
        // columns are left as written even if cambia alters them.
        const Area prima = area;
        if (cambia(foglio, area)) {
            if (area.riga1 != prima.riga1) {
                modifiche.push_back({inizio1, fine1, std::to_string(area.riga1)});
            }
            // For a single cell riga2 only mirrors riga1 and has no digits of its own in the text,
            // so a change to it alone is dropped.
            if (intervallo && area.riga2 != prima.riga2) {
                modifiche.push_back({inizio2, fine2, std::to_string(area.riga2)});
            }
        }
        i = intervallo ? fine2 : fine1;
        return true;
    };
    // Past a worksheet's name and its '!': the reference that follows, or what stands there.
    const auto dopoFoglio = [&](const std::string& foglio) {
        if (riferimento(foglio)) return;
        // Passes a defined name or whole columns after the '!', such as "$A:$B", so that their
        // parts are not met again as references without a worksheet.
        while (i < t.size() &&
               (CarattereDiNome(static_cast<unsigned char>(t[i])) || t[i] == '$' || t[i] == ':')) {
            ++i;
        }
    };
    while (i < t.size()) {
        const auto c = static_cast<unsigned char>(t[i]);
        if (c == '"') {
            ++i;
            while (i < t.size()) {
                // A doubled quote stands for one quote inside the text and does not end it. Text
                // left open runs to the end of the formula.
                if (t[i] == '"' && i + 1 < t.size() && t[i + 1] == '"') i += 2;
                else if (t[i++] == '"') break;
            }
        } else if (c == '\'') {
            std::string foglio;
            ++i;
            while (i < t.size()) {
                if (t[i] == '\'' && i + 1 < t.size() && t[i + 1] == '\'') {
                    // The name is collected unescaped, so 'It''s'!A1 is told to cambia as It's.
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
                // Another workbook's ("[1]Foglio") is not one of ours: its reference is skipped.
                dopoFoglio(!foglio.empty() && foglio.front() == '[' ? std::string("[") : foglio);
            }
        } else if (c == '[') {
            // Brackets nest in structured references such as [[#Data],[Qta]], so the level is
            // counted and nothing inside is read as a cell.
            int livello = 0;
            while (i < t.size()) {
                if (t[i] == '[') ++livello;
                if (t[i] == ']' && --livello == 0) {
                    ++i;
                    break;
                }
                ++i;
            }
            while (i < t.size() && CarattereDiNome(static_cast<unsigned char>(t[i]))) ++i;
            if (i < t.size() && t[i] == '!') {
                ++i;
                dopoFoglio("[");
            }
        } else if (Lettera(c) || c == '$') {
            // A cell is tried before a name; on success the scan has already moved past it.
            if (riferimento("")) continue;
            const std::size_t inizio = i;
            while (i < t.size() && (CarattereDiNome(static_cast<unsigned char>(t[i])) || t[i] == '$')) ++i;
            if (i < t.size() && t[i] == '!') {
                const std::string foglio = t.substr(inizio, i - inizio);
                ++i;
                dopoFoglio(foglio);
            } else if (i < t.size() && t[i] == ':' && i + 1 < t.size() &&
                       Lettera(static_cast<unsigned char>(t[i + 1]))) {
                // The first worksheet of a span ("Gen:Mar!C2"): the span is skipped whole.
                std::size_t k = i + 1;
                while (k < t.size() && CarattereDiNome(static_cast<unsigned char>(t[k]))) ++k;
                // Without a '!' this is no span of worksheets: i stays on the ':' and what follows
                // it is scanned in the usual way.
                if (k < t.size() && t[k] == '!') {
                    i = k + 1;
                    dopoFoglio("[");
                }
            }
        } else if (c == '_' || c == '\\' || c >= 0x80 || Cifra(c)) {
            while (i < t.size() && CarattereDiNome(static_cast<unsigned char>(t[i]))) ++i;
            // Names and numbers were passed whole just above, so the E5 in 1E5 is not taken for a
            // cell.
            if (i < t.size() && t[i] == '!') {
                ++i;
                dopoFoglio("[");
            }
        } else {
            ++i;
        }
    }
    if (modifiche.empty()) return t;
    // The edits are in ascending order and do not overlap, because i only moves forward and the
    // first row of a range precedes the second.
    return ApplicaModifiche(t, modifiche);
}

// Puts the table's name before each bracket that has none: with tabella "T1", "[Qta]*2" becomes
// "T1[Qta]*2", while "T2[Qta]" stays as it is. Text in single or double quotes is copied
// unchanged.
std::string ConNomeTabella(const std::string& t, const std::string& tabella) {
    std::string uscita;
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '"' || c == '\'') {
            const std::size_t inizio = i++;
            while (i < t.size()) {
                if (t[i] == c && i + 1 < t.size() && t[i + 1] == c) i += 2;
                else if (t[i++] == c) break;
            }
            uscita.append(t, inizio, i - inizio);
        } else if (c == '[') {
            const bool nominata =
                i > 0 && (CarattereDiNome(static_cast<unsigned char>(t[i - 1])) || t[i - 1] == ']');
            // A bracket right after a name character or a ']' already belongs to something, so it
            // gets no prefix.
            if (!nominata) uscita += tabella;
            const std::size_t inizio = i;
            // The outer brackets are copied with all they contain, so [[#This Row],[Qta]] gets the
            // name once and not before each inner bracket.
            int livello = 0;
            while (i < t.size()) {
                if (t[i] == '[') ++livello;
                if (t[i] == ']' && --livello == 0) {
                    ++i;
                    break;
                }
                ++i;
            }
            uscita.append(t, inizio, i - inizio);
        } else {
            uscita += c;
            ++i;
        }
    }
    return uscita;
}

namespace {

// The items of a structured reference's brackets, split at the commas outside inner brackets,
// each in brackets of its own.
std::string VociPiene(const std::string& dentro) {
    // Starts with one empty item, so voci.back() is valid from the first character.
    std::vector<std::string> voci(1);
    int livello = 0;
    for (char c : dentro) {
        if (c == '[') ++livello;
        if (c == ']') --livello;
        if (c == ',' && livello == 0) {
            voci.emplace_back();
        } else {
            voci.back() += c;
        }
    }
    std::string uscita;
    for (std::string v : voci) {
        while (!v.empty() && v.front() == ' ') v.erase(v.begin());
        while (!v.empty() && v.back() == ' ') v.pop_back();
        if (!uscita.empty()) uscita += ',';
        // An item already in brackets is kept, so a span like [A]:[B] passes unchanged; "#Totals"
        // becomes "[#Totals]".
        uscita += !v.empty() && v.front() == '[' ? v : "[" + v + "]";
    }
    return uscita;
}

}  // namespace

// Writes the short forms of structured references in full: "[@Qta]" becomes "[[#This Row],[Qta]]",
// and "[#Totals,[Qta]]" becomes "[[#Totals],[Qta]]". Quoted text and the characters outside
// brackets are copied as they are.
std::string RiferimentiTabellaPieni(const std::string& t) {
    std::string uscita;
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '"' || c == '\'') {
            const std::size_t inizio = i++;
            while (i < t.size()) {
                if (t[i] == c && i + 1 < t.size() && t[i + 1] == c) i += 2;
                else if (t[i++] == c) break;
            }
            uscita.append(t, inizio, i - inizio);
            continue;
        }
        if (c != '[') {
            uscita += c;
            ++i;
            continue;
        }
        // The brackets of a reference, whole: a column's name may hold "'" escapes ('[, '], '').
        std::size_t fine = i;
        int livello = 0;
        while (fine < t.size()) {
            // The apostrophe and the character after it are passed together, so an escaped bracket
            // does not change the level.
            if (t[fine] == '\'' && fine + 1 < t.size()) {
                fine += 2;
                continue;
            }
            if (t[fine] == '[') ++livello;
            if (t[fine] == ']' && --livello == 0) break;
            ++fine;
        }
        // The bracket is never closed: the rest is copied untouched and the scan ends.
        if (fine >= t.size()) {
            uscita.append(t, i, std::string::npos);
            break;
        }
        const std::string dentro = t.substr(i + 1, fine - i - 1);
        if (!dentro.empty() && dentro.front() == '@') {
            const std::string colonna = dentro.substr(1);
            // A lone "[@]" means the whole row and has no column to list.
            uscita += colonna.empty() ? "[#This Row]" : "[[#This Row]," + VociPiene(colonna) + "]";
        } else if (!dentro.empty() && dentro.find(',') != std::string::npos &&
                   (dentro.front() == '[' || dentro.find('[') != std::string::npos)) {
            uscita += "[" + VociPiene(dentro) + "]";
        } else {
            // One item alone, or a comma with no inner bracket, which is then part of a column's
            // name: copied as written.
            uscita += "[" + dentro + "]";
        }
        i = fine + 1;
    }
    return uscita;
}

// Moves an area that follows the block's size, and returns false, leaving it alone, for any other.
// With the names in row 1, data to row 10 and nuovaFine 15, rows 2 to 10 become 2 to 15, and a
// total in row 11 goes to 16.
bool SpostamentoBlocco::Cambia(Area& area) const {
    const int64_t h = intestazione;
    // Only an area wholly on the old total line moves with it; vecchioTotale 0 means there was
    // none.
    if (vecchioTotale > 0 && area.riga1 == vecchioTotale && area.riga2 == vecchioTotale) {
        area.riga1 = area.riga2 = nuovaFine + 1;
        return true;
    }
    if (vecchiaFine > h && area.riga2 == vecchiaFine && (area.riga1 == h || area.riga1 == h + 1)) {
        // The end never goes above the first row below the names: with h 1 and nuovaFine 1, rows 2
        // to 10 become 2 to 2, not an area turned upside down.
        area.riga2 = std::max(nuovaFine, area.riga1 == h ? h + 1 : area.riga1);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

struct LettoreBlocco::Stato {
    // A copy, because the constructor derives fine from rigaTotale and the caller's rules must not
    // change.
    RegoleBlocco regole;
    // A reference: the caller's BloccoDati must outlive the reader.
    BloccoDati& b;
    LettoreXml lettore;
    std::string finestra;  // the bytes read and still needed
    uint64_t base = 0;     // the position of finestra's first byte
    uint64_t sicuro = 0;   // the end of the last thing the parser told
    // Depth of the open element, the root being 1: sheetData and the lists are at 2, rows and list
    // items at 3, cells at 4.
    int profondita = 0;
    bool inDati = false;

    // The row being read.
    int64_t riga = 0;
    RigaTenuta corrente;
    // The cell being read.
    bool inCella = false;
    uint64_t cellaDa = 0;
    int64_t colonna = 0;
    bool conF = false, inF = false, conValore = false;
    bool inTesto = false;     // in a <v> or <t> of a cell of the column names' row
    bool condiviso = false;   // that cell's text is a shared string's number
    bool fonetica = false;    // in a phonetic reading (rPh), no part of the text
    std::string testoCella;
    // Positions in the whole stream, like base: fDa to fA is the content of <f> without its tags,
    // vDa to vA is <v> with its tags.
    uint64_t fDa = 0, fA = 0, vDa = 0, vA = 0;
    std::string formula;
    std::vector<bool> formulaCella;  // by cell of corrente: a formula in it

    // The rows after the column names, while they follow one another.
    bool corsaFinita = false;
    // The last row that continued the run; the names' row once that has been read.
    int64_t ultimaCorsa = 0;
    RigaTenuta sospesa;  // the last row's cells in the block, maybe the total line
    bool sospesaConFormula = false;

    ElencoAree* elenco = nullptr;  // the list being read

    Stato(const RegoleBlocco& r, BloccoDati& blocco) : regole(r), b(blocco) {}

    // The bytes between two stream positions. It gives an empty string if the start has already
    // left the window, so whatever is still to be sliced must be held back through sicuro or
    // cellaDa.
    std::string Pezzo(uint64_t da, uint64_t a) const {
        if (da < base || a < da) return std::string();
        return finestra.substr(static_cast<std::size_t>(da - base), static_cast<std::size_t>(a - da));
    }

    // Both ends of an excluded area belong to it.
    bool Esclusa(int64_t r, int64_t c) const {
        for (const Area& e : regole.escluse) {
            if (r >= e.riga1 && r <= e.riga2 && c >= e.colonna1 && c <= e.colonna2) return true;
        }
        return false;
    }

    // Cuts the finished cell out of the window and, if it has a formula text, splits it into the
    // bytes before, the formula and the bytes after, so that the formula can be replaced alone. An
    // excluded cell is dropped here and reaches neither the row nor the names.
    void FineCella(uint64_t fine) {
        inCella = false;
        if (colonna <= 0 || Esclusa(riga, colonna)) return;
        CellaTenuta c;
        c.colonna = colonna;
        c.valore = conValore;
        std::string testo = Pezzo(cellaDa, fine);
        uint64_t da = fDa, a = fA;
        if (conF && vA > vDa) {
            // The cached result goes: the reader computes the formula.
            testo.erase(static_cast<std::size_t>(vDa - cellaDa), static_cast<std::size_t>(vA - vDa));
            // A <v> ahead of the <f> was just erased, so the formula's positions move back by its
            // length.
            if (vDa < fDa) {
                da -= vA - vDa;
                a -= vA - vDa;
            }
        }
        // An empty <f/>, as a cell that shares another's formula can have, leaves no text to
        // split, and the cell is kept whole in prima.
        if (conF && a > da) {
            c.conFormula = true;
            c.prima = testo.substr(0, static_cast<std::size_t>(da - cellaDa));
            c.formula = formula;
            c.dopo = testo.substr(static_cast<std::size_t>(a - cellaDa));
        } else {
            c.prima = testo;
        }
        if (riga == b.intestazione) {
            // A shared string's cell holds only an index, so the name is kept as that number,
            // apart from the names written in the cell.
            if (condiviso && !testoCella.empty()) {
                b.nomiCondivisi[colonna] = std::atoll(testoCella.c_str());
            } else {
                b.nomi[colonna] = testoCella;
            }
        }
        corrente.celle.push_back(std::move(c));
        // Pushed together with the cell: Divide reads both lists by the same index.
        formulaCella.push_back(conF);
    }

    // Rows left without cells are not stored.
    void Tiene(int64_t r, RigaTenuta&& riga) {
        if (riga.celle.empty()) return;
        b.tenute[r] = std::move(riga);
    }

    // The cells of the row split between the block and what stays.
    void Divide(RigaTenuta& nelBlocco, RigaTenuta& fuori, bool* conFormula, bool* conValore) {
        // Both halves carry the row's tags, so either can be written as a row by itself.
        nelBlocco.tag = fuori.tag = corrente.tag;
        nelBlocco.fine = fuori.fine = corrente.fine;
        for (std::size_t i = 0; i < corrente.celle.size(); ++i) {
            CellaTenuta& c = corrente.celle[i];
            if (c.colonna <= b.colonne) {
                if (conValore && c.valore) *conValore = true;
                // Formulas in the columns of regole.calcolate do not count: data rows have them
                // too, and they must not make a row look like the total line.
                if (conFormula && formulaCella[i] && regole.calcolate.count(c.colonna) == 0) {
                    *conFormula = true;
                }
                nelBlocco.celle.push_back(std::move(c));
            } else {
                fuori.celle.push_back(std::move(c));
            }
        }
    }

    // Decides, once, where the run of rows ended. With the names in row 1 and rows 2 to 6 in the
    // run, a formula in row 6 makes it the total line and fine 5; without one, fine is 6. With no
    // rows at all, fine is the names' row.
    void ChiudeCorsa() {
        if (corsaFinita) return;
        corsaFinita = true;
        if (ultimaCorsa > b.intestazione && sospesaConFormula) {
            b.rigaTotale = ultimaCorsa;
            b.fine = ultimaCorsa - 1;
            b.totale = std::move(sospesa);
        } else {
            b.fine = std::max(ultimaCorsa, b.intestazione);
        }
    }

    // Sorts the finished row by its place: above the names it is kept whole, on them it fixes the
    // number of columns, and below them it goes by the given end or, without one, by the run found
    // so far. Block cells of data rows are not stored in tenute. Rows must come in ascending
    // order.
    void FineRiga() {
        const int64_t h = b.intestazione;
        const int64_t r = riga;
        RigaTenuta nelBlocco, fuori;
        // Copied before Divide moves the cells out of corrente.
        if (r == h + 1 && b.colonne > 0) {
            for (const CellaTenuta& c : corrente.celle) {
                if (c.colonna <= b.colonne) b.primaRiga[c.colonna] = c;
            }
        }
        if (r < h) {
            Tiene(r, std::move(corrente));
        } else if (r == h) {
            if (b.colonne == 0) {
                // With no width given, it is the unbroken stretch of filled cells from column 1:
                // values in columns 1, 2 and 4 give 2. Sorting makes the result independent of the
                // cells' order.
                std::vector<int64_t> piene;
                for (const CellaTenuta& c : corrente.celle) {
                    if (c.valore) piene.push_back(c.colonna);
                }
                std::sort(piene.begin(), piene.end());
                for (int64_t c : piene) {
                    if (c == b.colonne + 1) b.colonne = c;
                }
            }
            Divide(nelBlocco, fuori, nullptr, nullptr);
            Tiene(r, std::move(fuori));
            ultimaCorsa = h;
        } else if (regole.fine > 0) {
            if (r <= b.fine) {
                Divide(nelBlocco, fuori, nullptr, nullptr);
                Tiene(r, std::move(fuori));
            } else if (r == b.fine + 1 && b.rigaTotale == 0) {
                bool formula = false;
                Divide(nelBlocco, fuori, &formula, nullptr);
                // The row after the given end is the total line if the rules say so or if it has a
                // formula of its own; otherwise it lies outside the block and stays whole.
                if (formula || regole.rigaTotale == r) {
                    b.rigaTotale = r;
                    b.totale = std::move(nelBlocco);
                    Tiene(r, std::move(fuori));
                } else {
                    for (CellaTenuta& c : nelBlocco.celle) fuori.celle.push_back(std::move(c));
                    // Divide put the block's cells apart and they were appended after the others,
                    // so the order by column has to be restored.
                    std::sort(fuori.celle.begin(), fuori.celle.end(),
                              [](const CellaTenuta& x, const CellaTenuta& y) {
                                  return x.colonna < y.colonna;
                              });
                    Tiene(r, std::move(fuori));
                }
            } else {
                Tiene(r, std::move(corrente));
            }
        } else if (!corsaFinita) {
            bool formula = false, valore = false;
            // Divide empties corrente, and a row that ends the run must still be kept whole, hence
            // the copy.
            RigaTenuta copia = corrente;
            std::vector<bool> formule = formulaCella;
            Divide(nelBlocco, fuori, &formula, &valore);
            // A gap in the row numbers or a row without a value in the block's columns ends the
            // run.
            if (r == ultimaCorsa + 1 && valore) {
                ultimaCorsa = r;
                // Replaces the row held before: since another row follows it, that one was data,
                // formulas or not.
                sospesa = std::move(nelBlocco);
                sospesaConFormula = formula;
                Tiene(r, std::move(fuori));
            } else {
                ChiudeCorsa();
                Tiene(r, std::move(copia));
            }
        } else {
            Tiene(r, std::move(corrente));
        }
        corrente = RigaTenuta();
        formulaCella.clear();
    }

    // Called at each start tag with its position and length. It sets the state by depth and name,
    // and slices at once the tags it needs, since their bytes may leave the window after this
    // chunk.
    void Inizio(const char* q, const char** a, uint64_t da, uint64_t n) {
        ++profondita;
        sicuro = da + n;
        const char* locale = NomeLocale(q);
        if (profondita == 2) {
            if (std::strcmp(locale, "sheetData") == 0) {
                inDati = true;
            } else if (std::strcmp(locale, "mergeCells") == 0 ||
                       std::strcmp(locale, "hyperlinks") == 0) {
                elenco = std::strcmp(locale, "mergeCells") == 0 ? &b.unioni : &b.collegamenti;
                elenco->trovato = true;
                elenco->da = da;
                elenco->lunghezza = n;
                elenco->tag = Pezzo(da, da + n);
            }
            return;
        }
        if (profondita == 3 && elenco != nullptr) {
            const char* ref = Attributo(a, "ref");
            ElementoArea e;
            if (ref != nullptr && LeggeArea(ref, e.area)) {
                e.da = da;
                e.a = da + n;
                elenco->elementi.push_back(e);
            }
            return;
        }
        if (!inDati) return;
        if (profondita == 3 && std::strcmp(locale, "row") == 0) {
            const char* r = Attributo(a, "r");
            // The row number is optional in the format; a row without one follows the previous
            // row.
            riga = r != nullptr ? std::atoll(r) : riga + 1;
            corrente.tag = Pezzo(da, da + n);
            corrente.fine = std::string("</") + q + ">";
        } else if (profondita == 4 && std::strcmp(locale, "c") == 0) {
            inCella = true;
            cellaDa = da;
            conF = inF = conValore = false;
            fDa = fA = vDa = vA = 0;
            formula.clear();
            testoCella.clear();
            const char* tipo = Attributo(a, "t");
            condiviso = tipo != nullptr && std::strcmp(tipo, "s") == 0;
            const char* r = Attributo(a, "r");
            Area cella;
            colonna = r != nullptr && LeggeArea(r, cella) ? cella.colonna1
                                                          : (corrente.celle.empty()
                                                                 ? 1
                                                                 : corrente.celle.back().colonna + 1);
            sicuro = da;  // the cell's bytes are kept until its end
        } else if (inCella && std::strcmp(locale, "f") == 0) {
            // A formula counts as a value even with no cached result, so its row still continues
            // the run.
            conF = inF = conValore = true;
            // Both ends start after the tag; Fine moves fA to where the closing tag begins, and an
            // empty element keeps zero length.
            fDa = fA = da + n;
        } else if (inCella && std::strcmp(locale, "v") == 0) {
            conValore = true;
            vDa = da;
            vA = da + n;
            inTesto = riga == b.intestazione;
        } else if (inCella && std::strcmp(locale, "is") == 0) {
            conValore = true;
        } else if (inCella && std::strcmp(locale, "t") == 0) {
            inTesto = riga == b.intestazione && !fonetica;
        } else if (inCella && std::strcmp(locale, "rPh") == 0) {
            fonetica = true;
        }
        if (inCella) sicuro = cellaDa;
    }

    // Called at each end tag, with n 0 for an empty element. The depth is lowered last, so the
    // tests here see the same depth as at the element's start.
    void Fine(const char* q, uint64_t da, uint64_t n) {
        const char* locale = NomeLocale(q);
        // Inside a cell the mark must not move, or the cell's first bytes would be lost before
        // FineCella cuts them out.
        if (!inCella) sicuro = std::max(sicuro, da + n);
        if (profondita == 2 && std::strcmp(locale, "sheetData") == 0) {
            inDati = false;
            // A given end is final; otherwise the data may have ended with the run still open, and
            // its last row is judged now.
            if (regole.fine > 0) {
                b.fine = regole.fine;
            } else {
                ChiudeCorsa();
            }
            // A first row that is no data row (the total line right below the names).
            if (b.fine <= b.intestazione) b.primaRiga.clear();
        } else if (profondita == 2 && elenco != nullptr) {
            // An empty list ends where its own start tag ends.
            elenco->fine = n > 0 ? da + n : elenco->da + elenco->lunghezza;
            elenco = nullptr;
        } else if (profondita == 3 && elenco != nullptr && !elenco->elementi.empty() && n > 0) {
            elenco->elementi.back().a = da + n;
        } else if (inDati && profondita == 3 && std::strcmp(locale, "row") == 0) {
            FineRiga();
        } else if (inCella && std::strcmp(locale, "c") == 0) {
            // The end of an empty element is told at its start.
            const uint64_t fine = n > 0 ? da + n : finestra.find('>', cellaDa - base) + base + 1;
            FineCella(fine);
            sicuro = fine;
        } else if (inF && std::strcmp(locale, "f") == 0) {
            inF = false;
            if (n > 0) fA = da;
        } else if (inCella && std::strcmp(locale, "v") == 0 && n > 0) {
            vA = da + n;
        }
        if (inCella && (std::strcmp(locale, "v") == 0 || std::strcmp(locale, "t") == 0)) {
            inTesto = false;
        }
        if (inCella && std::strcmp(locale, "rPh") == 0) fonetica = false;
        --profondita;
    }
};

// Clears the caller's BloccoDati, takes over the rules and ties the parser's callbacks to the
// state.
LettoreBlocco::LettoreBlocco(const RegoleBlocco& regole, BloccoDati& blocco)
    : S(std::make_unique<Stato>(regole, blocco)) {
    BloccoDati& b = S->b;
    b = BloccoDati();
    b.intestazione = regole.intestazione;
    b.colonne = regole.colonne;
    // A given total line fixes the end just above it, whatever fine the rules had: total 8 gives
    // fine 7.
    if (regole.rigaTotale > 0) S->regole.fine = regole.rigaTotale - 1;
    b.fine = S->regole.fine;
    // The callbacks hold the bare pointer: the state lives on the heap and owns the parser, so the
    // address stays good as long as they can be called.
    Stato* s = S.get();
    s->lettore.Inizio = [s](const char* q, const char** a, uint64_t da, uint64_t n) {
        s->Inizio(q, a, da, n);
    };
    s->lettore.Fine = [s](const char* q, uint64_t da, uint64_t n) { s->Fine(q, da, n); };
    s->lettore.Testo = [s](const char* t, int n, uint64_t da, uint64_t lunghezza) {
        // Appended, so text told in pieces, or in several <t> runs, adds up to one string.
        if (s->inF) s->formula.append(t, static_cast<std::size_t>(n));
        if (s->inTesto) s->testoCella.append(t, static_cast<std::size_t>(n));
        if (!s->inCella) s->sicuro = da + lunghezza;
    };
}

LettoreBlocco::~LettoreBlocco() = default;

// Takes the next chunk, with ultimo true on the last, and returns false when the parser fails;
// Errore then gives its message.
bool LettoreBlocco::Legge(const char* dati, std::size_t n, bool ultimo) {
    Stato& s = *S;
    // The window must hold the chunk before the parser runs, because the callbacks slice it by
    // position.
    s.finestra.append(dati, n);
    if (!s.lettore.Legge(dati, n, ultimo)) return false;
    // Bytes before what may still be needed go.
    const uint64_t tieni = s.inCella ? s.cellaDa : s.sicuro;
    if (tieni > s.base) {
        const uint64_t via = std::min<uint64_t>(tieni - s.base, s.finestra.size());
        s.finestra.erase(0, static_cast<std::size_t>(via));
        // base moves by just the bytes erased, which keeps stream positions and window in step.
        s.base += via;
    }
    return true;
}

std::string LettoreBlocco::Errore() const { return S->lettore.Errore(); }
