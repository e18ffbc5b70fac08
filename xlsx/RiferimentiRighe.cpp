/*
 * Carries the references to a refreshed worksheet's data rows over to their new last row: in
 * formulas, tables, pivot caches, charts, filters, merged cells, links and the ranges of formats
 * and validations. RigheAggiornate::Aggiunge must record a worksheet first; NuovaRiga and
 * CambiaFormula then answer from those records, and a worksheet with no record is left alone. The
 * functions for whole parts let the handlers of LettoreXml collect byte positions in the old text,
 * and make the replacements with ApplicaModifiche once the reading is over. AreeDelBlocco and
 * RiferimentiFoglio only return their replacements, for the caller to apply.
 */
#include "RiferimentiRighe.h"

#include "xlsExcel.h"

#include <algorithm>
#include <cstring>

namespace {

// The new last row of an area of a refreshed worksheet that covered its data rows.
// The old data's last row is the last with a value, or the end of the rows that follow the
// column names without a gap.
int64_t NuovaUltimaRiga(const Area& area, int64_t intestazione, const ScansioneFoglio& vecchia,
                        int64_t nuovaUltima) {
    // A known end of the block decides alone, and the two ends tried further down are not looked
    // at. With the heading in row 1, fineBlocco 10 and 25 as the new last row, A2:C10 and A1:C10
    // give 25, while A2:C9 gives 0 and stays.
    if (vecchia.fineBlocco > 0) {
        if (vecchia.fineBlocco <= intestazione || area.riga2 != vecchia.fineBlocco) return 0;
        if (area.riga1 != intestazione && area.riga1 != intestazione + 1) return 0;
        // The result never falls above the area's first row, and an area that starts at the
        // heading keeps one row under it: with no data rows left (nuovaUltima 1), both A1:C10 and
        // A2:C10 end at row 2.
        return std::max(nuovaUltima, area.riga1 == intestazione ? intestazione + 1 : area.riga1);
    }
    // Where the old data had a gap, either end counts: with the heading in row 1, an unbroken run
    // to row 8 and a last value in row 12, areas ending at 8 or 12 follow and one ending at 10
    // does not. Both ends must lie below the heading, or an area of the heading alone would match.
    const bool finiva = (vecchia.ultimaRiga > intestazione && area.riga2 == vecchia.ultimaRiga) ||
                        (vecchia.ultimaContigua > intestazione &&
                         area.riga2 == vecchia.ultimaContigua);
    if (!finiva) return 0;
    if (area.riga1 != intestazione && area.riga1 != intestazione + 1) return 0;
    return std::max(nuovaUltima, area.riga1 == intestazione ? intestazione + 1 : area.riga1);
}

// A table's column as its part holds it.
struct ColonnaTabella {
    // Byte positions in the table's part: da is where the start tag begins, lunghezza is the
    // length of that tag alone, and fine is just past the whole element.
    uint64_t da, lunghezza, fine;
    std::string nome;
    Attributi attributi;
    bool vuota;
};

// The table's new <tableColumns>: a column keeps its definition (its formula, its total) by
// name, never by place.
std::string ColonneNuove(const std::string& testo, const DatiTabella& dati,
                         std::vector<ColonnaTabella>& vecchie, const std::string& nomeColonne,
                         int64_t idMassimo) {
    std::string nuove = "<" + nomeColonne + " count=\"" + std::to_string(dati.colonne) + "\">";
    // New elements take the prefix the part already uses: "x:tableColumns" gives "x:", a plain
    // name gives nothing. Another prefix could be undeclared in the part.
    const std::string prefissoColonna =
        nomeColonne.find(':') != std::string::npos ? nomeColonne.substr(0, nomeColonne.find(':') + 1)
                                                   : "";
    // An old definition serves one new column at most, so its id is not written twice when two
    // columns of the result have the same name.
    std::vector<bool> usate(vecchie.size(), false);
    for (int64_t c = 0; c < dati.colonne; ++c) {
        // A column without a name gets one from its place, counted from 1: the third becomes
        // "Colonna3".
        const std::string nome = static_cast<std::size_t>(c) < dati.nomiColonne.size() &&
                                         !dati.nomiColonne[static_cast<std::size_t>(c)].empty()
                                     ? dati.nomiColonne[static_cast<std::size_t>(c)]
                                     : "Colonna" + std::to_string(c + 1);
        std::size_t v = 0;
        for (; v < vecchie.size(); ++v) {
            const char* vecchio = Attributo(vecchie[v].attributi.get(), "name");
            // Names match without regard to ASCII case only, so "Totale" finds "TOTALE" but "é"
            // does not find "É".
            if (!usate[v] && vecchio != nullptr && Maiuscole(vecchio) == Maiuscole(nome)) break;
        }
        if (v < vecchie.size()) {
            usate[v] = true;
            ColonnaTabella& vecchia = vecchie[v];
            // What follows the start tag, up to and including the end tag. The branch that keeps
            // the definition therefore only writes a new start tag before it and needs no closing
            // of its own.
            const std::string contenuto =
                vecchia.vuota ? std::string()
                              : testo.substr(vecchia.da + vecchia.lunghezza,
                                             vecchia.fine - vecchia.da - vecchia.lunghezza);
            // A calculated column the query now returns holds the query's values.
            const bool calcolata = contenuto.find("calculatedColumnFormula") != std::string::npos;
            if (calcolata && c < dati.colonneNomi) {
                const char* id = Attributo(vecchia.attributi.get(), "id");
                // The column keeps its id but loses its formula and its other attributes. A new
                // number is drawn from idMassimo only when the old element had no id.
                nuove += "<" + prefissoColonna + "tableColumn id=\"" +
                         ValoreXml(id != nullptr ? id : std::to_string(++idMassimo)) +
                         "\" name=\"" + ValoreXml(nome) + "\"/>";
            } else {
                // The old attributes stay, the id among them, while the name takes the spelling of
                // the new result.
                nuove += TagInizio(vecchia.nome.c_str(), vecchia.attributi.get(), "name", nome,
                                   vecchia.vuota);
                nuove += contenuto;
            }
        } else {
            // Ids go on from the highest one in the old table, including those of columns now
            // dropped: after 1, 2 and 5 the next is 6.
            nuove += "<" + prefissoColonna + "tableColumn id=\"" + std::to_string(++idMassimo) +
                     "\" name=\"" + ValoreXml(nome) + "\"/>";
        }
    }
    nuove += "</" + nomeColonne + ">";
    return nuove;
}

// A pivot cache's definition, refreshed when the workbook is opened and its range following the
// rows; false when it reads nothing that may read a refreshed worksheet.
bool CacheAggiornata(const std::string& testo, const Dipendenze& dipendenze,
                     const RigheAggiornate& righe, std::string& nuovo) {
    std::vector<Modifica> modifiche;
    Elemento radice;
    bool segue = false;
    LettoreXml lettore;
    lettore.Inizio = [&](const char* q, const char** a, uint64_t da, uint64_t n) {
        const std::string locale = NomeLocale(q);
        // The last two bytes of the start tag tell whether the element was written as empty, so
        // that TagInizio closes it the same way and the tags stay balanced.
        const bool vuoto = testo.compare(da + n - 2, 2, "/>") == 0;
        if (locale == "pivotCacheDefinition") {
            radice.trovato = true;
            radice.da = da;
            radice.lunghezza = n;
            radice.nome = q;
            // The attributes are needed after the reading, when the root's tag is written again,
            // and expat's own array lasts only for the call.
            radice.attributi = Attributi(a);
        } else if (locale == "worksheetSource") {
            if (Attributo(a, "id") != nullptr) return;  // another workbook's
            const char* foglio = Attributo(a, "sheet");
            const char* nome = Attributo(a, "name");
            if (foglio != nullptr && dipendenze.fogli.count(SheetNameKey(foglio))) {
                // Set before the range is looked at: a cache whose rows stay the same still has to
                // be refreshed, because the values in them may have changed.
                segue = true;
                Area area;
                const char* ref = Attributo(a, "ref");
                int64_t riga = 0;
                if (ref != nullptr && LeggeArea(ref, area) &&
                    (riga = righe.NuovaRiga(foglio, area)) > 0) {
                    modifiche.push_back(
                        {da, da + n,
                         TagInizio(q, a, "ref",
                                   RiferimentoArea(area.riga1, area.colonna1, riga,
                                                   area.colonna2),
                                   vuoto)});
                }
            } else if (nome != nullptr) {
                // A source given by name is either a defined name or a table, and a table counts
                // only when its worksheet is among the refreshed ones. No range is written here:
                // the name itself leads to the cells.
                const std::string chiave = Maiuscole(nome);
                const auto t = dipendenze.tabelle.find(chiave);
                segue = dipendenze.nomi.count(chiave) != 0 ||
                        (t != dipendenze.tabelle.end() && dipendenze.fogli.count(t->second) != 0);
            }
        }
    };
    if (!LeggeTutto(lettore, testo) || !radice.trovato || !segue) return false;
    // Only the root's start tag is replaced, so this does not overlap the change to the source
    // inside it. The tag is written as not empty, since segue is true only if a worksheetSource
    // was found.
    modifiche.push_back({radice.da, radice.da + radice.lunghezza,
                         TagInizio(radice.nome.c_str(), radice.attributi.get(),
                                   "refreshOnLoad", "1", false)});
    nuovo = ApplicaModifiche(testo, modifiche);
    return true;
}

// A chart's part with its series' ranges following the rows; false when none changes.
bool GraficoAggiornato(const std::string& testo, const RigheAggiornate& righe, std::string& nuovo) {
    std::vector<Modifica> modifiche;
    bool inF = false;
    uint64_t da = 0;
    std::string formula;
    LettoreXml lettore;
    lettore.Inizio = [&](const char* q, const char**, uint64_t inizio, uint64_t n) {
        if (std::strcmp(NomeLocale(q), "f") == 0) {
            inF = true;
            // The content runs from the end of the start tag to the beginning of the end tag,
            // which is the position Fine receives; those are the bytes replaced.
            da = inizio + n;
            formula.clear();
        }
    };
    lettore.Fine = [&](const char* q, uint64_t fine, uint64_t n) {
        if (inF && std::strcmp(NomeLocale(q), "f") == 0) {
            inF = false;
            // An end of length 0 belongs to an element written as empty, which has no text to
            // change.
            if (n == 0) return;
            const std::string nuova = CambiaAree(formula, righe.Funzione());
            // The parser gave the formula with its entities resolved, so it is escaped again: a
            // worksheet named A&B arrives as "A&B" and must go back as "A&amp;B".
            if (nuova != formula) modifiche.push_back({da, fine, TestoXml(nuova)});
        }
    };
    lettore.Testo = [&](const char* t, int n, uint64_t, uint64_t) {
        if (inF) formula.append(t, static_cast<std::size_t>(n));
    };
    if (!LeggeTutto(lettore, testo) || modifiche.empty()) return false;
    nuovo = ApplicaModifiche(testo, modifiche);
    return true;
}

}  // namespace

void RigheAggiornate::Aggiunge(const std::string& foglio, const ScansioneFoglio& vecchia,
                               const BloccoDati* blocco, int64_t ultimaRiga) {
    const std::string chiave = SheetNameKey(foglio);
    // The record keeps a pointer to the caller's scan, which must stay alive and in place as long
    // as NuovaRiga may be called. The new end is never above the heading.
    Fini[chiave] = {&vecchia, std::max<int64_t>(ultimaRiga, Intestazione)};
    // Without a block the worksheet has only its end recorded, which serves NuovaRiga; no shift is
    // set up for CambiaFormula.
    if (blocco == nullptr) return;
    SpostamentoBlocco& s = Spostamenti[chiave];
    s.intestazione = Intestazione;
    s.vecchiaFine = blocco->fine;
    s.vecchioTotale = blocco->rigaTotale;
    // At least one row is counted under the heading even when the result is empty: with the
    // heading in row 1 and ultimaRiga 1 this is 2, while the end kept in Fini is 1.
    s.nuovaFine = std::max<int64_t>(ultimaRiga, Intestazione + 1);
}

int64_t RigheAggiornate::NuovaRiga(const std::string& foglio, const Area& area) const {
    const auto f = Fini.find(SheetNameKey(foglio));
    if (f == Fini.end()) return 0;
    return NuovaUltimaRiga(area, Intestazione, *f->second.vecchia, f->second.nuova);
}

std::string RigheAggiornate::CambiaFormula(const std::string& formula,
                                           const std::string& proprio) const {
    return CambiaRighe(formula, [&](const std::string& foglio, Area& area) {
        if (foglio == "[") return false;  // another workbook's, or a span of worksheets
        // A reference that names no worksheet belongs to the one holding the formula, so it is
        // looked up under proprio.
        const auto s = Spostamenti.find(SheetNameKey(foglio.empty() ? proprio : foglio));
        return s != Spostamenti.end() && s->second.Cambia(area);
    });
}

std::string NuovoSqref(const std::string& sqref, const std::string& foglio,
                       const std::function<int64_t(const std::string&, const Area&)>& nuovaRiga) {
    std::string nuovo;
    std::size_t inizio = 0;
    // A sqref is a list of ranges parted by spaces. Pieces that don't follow are copied as
    // written, with their spaces, so an unchanged list comes back identical and callers can
    // compare it with the old one. If nuovaRiga gives 20 for the first piece and 0 for the second,
    // "A2:A9 C5" becomes "A2:A20 C5".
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

bool TabellaAggiornata(const std::string& testo, const DatiTabella& dati, bool totali,
                       std::string& nuovo) {
    const int64_t h = dati.intestazione;
    // A totals row stays right below the rows, in the table's range; its filter does not.
    const std::string ref = RiferimentoArea(h, 1, dati.ultima + (totali ? 1 : 0), dati.colonne);
    const std::string refFiltro = RiferimentoArea(h, 1, dati.ultima, dati.colonne);
    std::vector<Modifica> modifiche;
    std::vector<ColonnaTabella> vecchie;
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
            // Sorting covers the data rows without the heading, hence the start one row lower.
            modifiche.push_back(
                {da, da + n,
                 TagInizio(q, a, "ref", RiferimentoArea(h + 1, 1, dati.ultima, dati.colonne),
                           vuoto)});
        } else if (locale == "tableColumns") {
            // Only noted here, with the columns inside it: the new list needs every old column and
            // the highest id, which are known at the end of the reading.
            colonneTag.trovato = true;
            colonneTag.da = da;
            colonneTag.nome = q;
        } else if (locale == "tableColumn") {
            // The end is first set to that of the start tag, which is right for an empty element;
            // Fine moves it past the end tag when there is one.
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
    if (!LeggeTutto(lettore, testo) || !colonneTag.trovato) return false;
    // The whole element is replaced, from its start tag past its end tag. The handlers record no
    // change inside it, so nothing overlaps.
    modifiche.push_back({colonneTag.da, fineColonne,
                         ColonneNuove(testo, dati, vecchie, colonneTag.nome, idMassimo)});
    nuovo = ApplicaModifiche(testo, modifiche);
    return true;
}

std::vector<Modifica> AreeDelBlocco(const BloccoDati& b, int64_t intestazione, int64_t ultimaRiga) {
    const int64_t h = intestazione;
    std::vector<Modifica> aree;
    // The old block reaches down to its totals row when that lies below the data.
    const int64_t fineVecchia = std::max(b.fine, b.rigaTotale);
    // The totals go right under the rows, with one row kept for data: with the heading in row 1,
    // last row 25 gives 26, and an empty result gives 3.
    const int64_t nuovoTotale = std::max<int64_t>(ultimaRiga, h + 1) + 1;
    for (const ElencoAree* e : {&b.unioni, &b.collegamenti}) {
        if (!e->trovato) continue;
        const bool unione = e == &b.unioni;
        const std::string nome = e->tag.substr(1, e->tag.find_first_of(" \t\r\n/>") - 1);
        const std::string prefisso =
            nome.find(':') != std::string::npos ? nome.substr(0, nome.find(':') + 1) : "";
        std::size_t restano = 0;
        // Held apart until the list has been gone through: if nothing remains, one removal of the
        // whole list takes the place of these, which would lie inside it.
        std::vector<Modifica> proprie;
        for (const ElementoArea& x : e->elementi) {
            const Area& a = x.area;
            // An area that reaches outside the old block is not the block's own and stays. For a
            // block of rows 1 to 10 and four columns, C3:E3 stays because E is the fifth.
            if (a.riga1 < h || a.riga2 > fineVecchia || a.colonna2 > b.colonne) {
                ++restano;
            } else if (unione && b.rigaTotale > 0 && a.riga1 == b.rigaTotale &&
                       a.riga2 == b.rigaTotale) {
                // A merge lying wholly in the totals row moves with it: A11:B11 becomes A26:B26
                // when the totals go from row 11 to 26. Links in that row are removed like those
                // of the data rows.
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
        // The format wants at least one element in such a list, so an emptied one goes altogether.
        if (restano == 0) {
            aree.push_back({e->da, e->fine, ""});
            continue;
        }
        aree.insert(aree.end(), proprie.begin(), proprie.end());
        std::string tag = e->tag;
        const std::size_t k = tag.find(" count=");
        if (k != std::string::npos && k + 8 < tag.size()) {
            // The search text is 7 characters long, so k + 7 is the opening quote and k + 8 the
            // first digit; the same kind of quote ends the value. With 3 elements left, count="12"
            // becomes count="3". A tag without a count stays as it is.
            const std::size_t fine = tag.find(tag[k + 7], k + 8);
            if (fine != std::string::npos) {
                tag = tag.substr(0, k + 8) + std::to_string(restano) + tag.substr(fine);
                aree.push_back({e->da, e->da + e->lunghezza, tag});
            }
        }
    }
    return aree;
}

std::vector<Modifica> RiferimentiFoglio(const ScansioneFoglio& s, const std::string& foglio,
                                        int64_t intestazione, int64_t ultimaRiga,
                                        const RigheAggiornate& righe) {
    const int64_t h = intestazione;
    std::vector<Modifica> modifiche;
    if (s.filtro.trovato) {
        Area area;
        Attributi a = s.filtro.attributi;
        const char* ref = Attributo(a.get(), "ref");
        // Only a filter that starts at the heading row belongs to the data. It keeps its columns,
        // and shrinks to the heading alone when there are no rows.
        if (ref != nullptr && LeggeArea(ref, area) && area.riga1 == h) {
            modifiche.push_back({s.filtro.da, s.filtro.da + s.filtro.lunghezza,
                                 TagInizio(s.filtro.nome.c_str(), a.get(), "ref",
                                           RiferimentoArea(h, area.colonna1,
                                                           std::max<int64_t>(ultimaRiga, h),
                                                           area.colonna2),
                                           s.filtro.vuoto)});
        }
    }
    // Conditional formats and validations over the data rows follow them too.
    for (const Elemento& e : s.intervalli) {
        Attributi a = e.attributi;
        const std::string sqref = Attributo(a.get(), "sqref");
        const std::string nuovo = NuovoSqref(sqref, foglio, righe.Funzione());
        if (nuovo != sqref) {
            modifiche.push_back({e.da, e.da + e.lunghezza,
                                 TagInizio(e.nome.c_str(), a.get(), "sqref", nuovo, e.vuoto)});
        }
    }
    // And so do those of the Excel 2010 extensions.
    for (const ScansioneFoglio::TestoEsteso& e : s.estesi) {
        // Here the ranges are an element's text, not an attribute: either a formula, whose areas
        // name their worksheet, or a list like a sqref. The result is therefore escaped as
        // content.
        const std::string nuovo = e.formula ? CambiaAree(e.testo, righe.Funzione())
                                            : NuovoSqref(e.testo, foglio, righe.Funzione());
        if (nuovo != e.testo) modifiche.push_back({e.da, e.a, TestoXml(nuovo)});
    }
    return modifiche;
}

void CacheAggiornate(const PacchettoXlsx& p, const Dipendenze& dipendenze,
                     const RigheAggiornate& righe, std::map<std::string, std::string>& testi) {
    for (const Relazione& r : p.RelazioniWorkbook) {
        if (!FinisceCon(r.tipo, "/pivotCacheDefinition") || r.parte.empty()) continue;
        std::string testo, nuovo;
        if (!p.Legge(r.parte, testo)) continue;
        // Only changed parts get an entry. The text comes from the package and not from testi, so
        // an entry already there for the same part is replaced, not built upon.
        if (CacheAggiornata(testo, dipendenze, righe, nuovo)) testi[r.parte] = nuovo;
    }
}

void GraficiAggiornati(const PacchettoXlsx& p, const RigheAggiornate& righe,
                       std::map<std::string, std::string>& testi) {
    for (const auto& [parte, tipo] : p.Sostituiti) {
        // The ending "chart+xml" matters: it keeps out related types such as
        // drawingml.chartshapes+xml, which are not charts.
        if (tipo.find("drawingml.chart+xml") == std::string::npos) continue;
        std::string testo, nuovo;
        if (!p.Legge(parte, testo)) continue;
        if (GraficoAggiornato(testo, righe, nuovo)) testi[parte] = nuovo;
    }
}
