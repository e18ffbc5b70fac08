/*
 * Two questions are answered here about formulas that read other worksheets, from scans of the
 * worksheets made beforehand. TrovaDipendenze starts from the refreshed worksheets and widens the
 * set through defined names, tables and formulas until nothing more joins; the result answers
 * through Dipendenze::Legge, and FormuleSenzaRisultati turns one worksheet's scan into text
 * changes. LettoreDeiTolti asks the reverse of worksheets about to go: whether something that
 * stays still reads them, and the answer is a refusal's text or an empty string. The package is
 * only read, and the changes are handed back for the caller to apply.
 */
#include "DipendenzeFormule.h"

#include "RiferimentiRighe.h"
#include "xlsExcel.h"

#include <algorithm>
#include <cstring>

namespace {

// Every table of the workbook's worksheets by its names, with the worksheet that holds it.
std::map<std::string, std::string> TabelleDeiFogli(const PacchettoXlsx& p) {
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
                // Both attributes lead to the same worksheet, since the two names of a table may
                // differ and either may turn up in a formula. Keys are in upper case because
                // Dipendenze::Legge looks them up that way.
                for (const char* attributo : {"name", "displayName"}) {
                    if (Attributo(a, attributo)) {
                        tabelleDi[Maiuscole(Attributo(a, attributo))] = SheetNameKey(f.nome);
                    }
                }
            };
            LeggeTutto(lettore, testo);
        }
    }
    return tabelleDi;
}

// Which continuation worksheet that goes something reads, as the refusal names it.
class ToltiLetti {
public:
    ToltiLetti(const PacchettoXlsx& p, const std::vector<std::string>& ordine,
               const FogliTolti& tolti, const std::string& sorgente)
        : P(p), Ordine(ordine), Tolti(tolti), Sorgente(sorgente) {}

    // The worksheet of those a formula names, or empty.
    std::string Legge(const std::string& formula) const {
        // The formula is parsed for the worksheets it names, then those that a range of worksheets
        // takes in are added by the workbook's order, so that one lying between the two ends is
        // found too.
        RiferimentiFormula r;
        LeggeRiferimenti(formula, r);
        AggiungeFogliIntervalli(r, Ordine);
        for (const std::string& f : r.fogli) {
            // Names are compared by key, but the answer is the name as the workbook spells it, or
            // as the formula wrote it when the workbook has no such worksheet.
            if (Tolti.chiavi.count(SheetNameKey(f))) return P.Foglio(f) ? P.Foglio(f)->nome : f;
        }
        return "";
    }

    // The value held for a key in Tolti.chiavi is the worksheet that the one going continues; chi
    // is the clause saying who reads it, set in the middle of the sentence.
    std::string Rifiuto(const std::string& foglio, const std::string& chi) const {
        const auto tolto = Tolti.chiavi.find(SheetNameKey(foglio));
        const std::string di = tolto != Tolti.chiavi.end() ? tolto->second : "";
        return "il foglio '" + foglio + "' della cartella '" + Sorgente +
               "', seguito del foglio '" + di +
               "', non serve piu' ai nuovi dati e andrebbe tolto, ma " + chi +
               ": togli quel riferimento, o aggiorna con piu' righe per foglio";
    }

    // The worksheets that stay and the defined names.
    std::string Formule(const ScansioniFogli& scansioni) const {
        for (std::size_t i = 0; i < P.Fogli.size(); ++i) {
            const PacchettoXlsx::FoglioCartella& f = P.Fogli[i];
            // The formulas of a worksheet that goes disappear with it, so two such worksheets may
            // read each other without blocking the removal.
            if (Tolti.indici.count(i) || !f.foglioDiLavoro) continue;
            const ScansioneFoglio& s = ScansioneDi(scansioni, f.parte);
            // The scan's worksheets are already keys and are matched as they are. This spares
            // parsing the formulas of a worksheet that names none of those going.
            if (std::none_of(s.fogli.begin(), s.fogli.end(),
                             [&](const std::string& k) { return Tolti.chiavi.count(k) != 0; })) {
                continue;
            }
            for (const ScansioneFoglio::TestoFormula& t : s.testiFormule) {
                const std::string foglio = Legge(t.formula);
                if (!foglio.empty()) {
                    return Rifiuto(foglio, "la formula " + t.formula + " del foglio '" + f.nome +
                                               "' (" + f.parte + ") lo legge");
                }
            }
            // The scan found a reading but no single formula text shows it: the removal is still
            // refused, without quoting a formula. The map has a first element here, because a key
            // of it has just matched.
            return Rifiuto(Tolti.chiavi.begin()->first, "le formule del foglio '" + f.nome +
                                                            "' (" + f.parte + ") lo leggono");
        }
        for (const PacchettoXlsx::NomeDefinito& n : P.NomiDefiniti) {
            // A name local to a worksheet that goes is dropped with it. The test for a negative
            // index, a name of the whole workbook, must come before the cast, which would make it
            // a huge number.
            if (n.foglioLocale >= 0 && Tolti.indici.count(static_cast<std::size_t>(n.foglioLocale))) {
                continue;
            }
            const std::string foglio = Legge(n.formula);
            if (!foglio.empty()) {
                return Rifiuto(foglio, "il nome '" + n.nome + "' (" + n.formula + ") lo legge");
            }
        }
        return "";
    }

    // The charts of the worksheets that go go with them; any other chart's series may not read
    // them.
    std::string Grafici() const {
        // Charts hang two steps from a worksheet: its relations give the drawing, and the
        // drawing's relations give the charts.
        std::set<std::string> graficiPropri;
        for (std::size_t i : Tolti.indici) {
            for (const Relazione& d : P.Relazioni(P.Fogli[i].parte)) {
                if (d.parte.empty()) continue;
                for (const Relazione& g : P.Relazioni(d.parte)) graficiPropri.insert(g.parte);
            }
        }
        for (const auto& [parte, tipo] : P.Sostituiti) {
            if (tipo.find("drawingml.chart+xml") == std::string::npos || graficiPropri.count(parte)) {
                continue;
            }
            std::string testo;
            if (!P.Legge(parte, testo)) continue;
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
                // The text may arrive in several pieces, so the formula is judged only at its end
                // tag. The first one that reads a worksheet going is kept for the refusal.
                if (letto.empty() && !Legge(formula).empty()) letto = formula;
            };
            lettore.Testo = [&](const char* t, int n, uint64_t, uint64_t) {
                if (inF) formula.append(t, static_cast<std::size_t>(n));
            };
            LeggeTutto(lettore, testo);
            if (!letto.empty()) {
                return Rifiuto(Legge(letto), "il grafico " + parte + " ne legge la serie " + letto);
            }
        }
        return "";
    }

    std::string CachePivot() const {
        for (const Relazione& r : P.RelazioniWorkbook) {
            if (!FinisceCon(r.tipo, "/pivotCacheDefinition") || r.parte.empty()) continue;
            std::string testo;
            if (!P.Legge(r.parte, testo)) continue;
            std::string letto;
            LettoreXml lettore;
            lettore.Inizio = [&](const char* q, const char** a, uint64_t, uint64_t) {
                const char* foglio = Attributo(a, "sheet");
                // With an id the source lies in another workbook, and a worksheet of the same name
                // there is not the one that goes.
                if (std::strcmp(NomeLocale(q), "worksheetSource") == 0 && foglio != nullptr &&
                    Attributo(a, "id") == nullptr && Tolti.chiavi.count(SheetNameKey(foglio))) {
                    // The opening quote is left to the refusal: for worksheet Dati 2 and ref A1:C9
                    // this holds Dati 2'!A1:C9, and the part before '! gives the name back.
                    letto = std::string(foglio) + "'!" +
                            (Attributo(a, "ref") ? Attributo(a, "ref") : "");
                }
            };
            LeggeTutto(lettore, testo);
            if (!letto.empty()) {
                return Rifiuto(letto.substr(0, letto.find("'!")),
                               "la cache della tabella pivot " + r.parte + " ne legge i dati ('" +
                                   letto + ")");
            }
        }
        return "";
    }

private:
    // Held by reference: the arguments must outlive the object, which LettoreDeiTolti keeps only
    // for its own call.
    const PacchettoXlsx& P;
    const std::vector<std::string>& Ordine;
    const FogliTolti& Tolti;
    const std::string& Sorgente;
};

}  // namespace

const ScansioneFoglio& ScansioneDi(const ScansioniFogli& scansioni, const std::string& parte) {
    // Static, so that the reference returned stays valid after the call.
    static const ScansioneFoglio kVuota;
    const auto trovata = scansioni.find(parte);
    return trovata != scansioni.end() ? trovata->second : kVuota;
}

bool Dipendenze::Legge(const std::vector<std::string>& fogliLetti,
                       const std::vector<std::string>& nomiLetti, bool indiretta) const {
    if (indiretta) return true;
    for (const std::string& f : fogliLetti) {
        if (fogli.count(SheetNameKey(f))) return true;
    }
    for (const std::string& n : nomiLetti) {
        const std::string chiave = Maiuscole(n);
        if (nomi.count(chiave)) return true;
        // A name may also be a table's, which counts only once its worksheet is in fogli. The same
        // table can thus answer no in one pass of TrovaDipendenze and yes in a later one.
        const auto t = tabelle.find(chiave);
        if (t != tabelle.end() && fogli.count(t->second)) return true;
    }
    return false;
}

Dipendenze TrovaDipendenze(const PacchettoXlsx& p, const ScansioniFogli& scansioni,
                           const std::set<std::string>& aggiornati,
                           const std::vector<std::string>& ordine) {
    Dipendenze d;
    d.fogli = aggiornati;
    d.tabelle = TabelleDeiFogli(p);
    // A name or a worksheet that reads one that may read a refreshed worksheet may too.
    for (bool cambiato = true; cambiato;) {
        // Say name N reads a refreshed worksheet, worksheet B reads N, and name M, listed before
        // N, reads B. The first pass adds N and then B, the second adds M, the third adds nothing
        // and ends the loop. It must end, since entries are only added and those already in are
        // skipped.
        cambiato = false;
        for (const PacchettoXlsx::NomeDefinito& n : p.NomiDefiniti) {
            if (d.nomi.count(Maiuscole(n.nome))) continue;
            RiferimentiFormula r;
            LeggeRiferimenti(n.formula, r);
            AggiungeFogliIntervalli(r, ordine);
            if (d.Legge(r.fogli, r.nomi, r.indiretta)) {
                // The name is kept without its scope: when one of several local names spelled
                // alike may read a refreshed worksheet, all of them count.
                d.nomi.insert(Maiuscole(n.nome));
                cambiato = true;
            }
        }
        for (const PacchettoXlsx::FoglioCartella& f : p.Fogli) {
            const std::string chiave = SheetNameKey(f.nome);
            if (!f.foglioDiLavoro || d.fogli.count(chiave)) continue;
            const ScansioneFoglio& s = ScansioneDi(scansioni, f.parte);
            if (!s.formule) continue;
            // No worksheets are passed to Legge, which expects names and makes keys of them; the
            // scan's are keys already and are looked up directly below.
            if (d.Legge(std::vector<std::string>(),
                        std::vector<std::string>(s.nomi.begin(), s.nomi.end()), s.indiretta) ||
                std::any_of(s.fogli.begin(), s.fogli.end(),
                            [&](const std::string& k) { return d.fogli.count(k) != 0; })) {
                d.fogli.insert(chiave);
                cambiato = true;
            }
        }
    }
    return d;
}

std::string LettoreDeiTolti(const PacchettoXlsx& p, const ScansioniFogli& scansioni,
                            const std::vector<std::string>& ordine, const FogliTolti& tolti,
                            const std::string& sorgente) {
    if (tolti.indici.empty()) return "";
    const ToltiLetti letti(p, ordine, tolti, sorgente);
    // Only the first reason found is told, and the charts' and pivot caches' parts are opened only
    // when the formulas and names gave none.
    std::string rifiuto = letti.Formule(scansioni);
    if (rifiuto.empty()) rifiuto = letti.Grafici();
    if (rifiuto.empty()) rifiuto = letti.CachePivot();
    return rifiuto;
}

std::vector<Modifica> FormuleSenzaRisultati(const ScansioneFoglio& s, const std::string& foglio,
                                            const RigheAggiornate& righe) {
    std::vector<Modifica> modifiche;
    // Ranges written over a refreshed worksheet's data rows follow them.
    for (const ScansioneFoglio::TestoFormula& t : s.testiFormule) {
        const std::string nuova = righe.CambiaFormula(t.formula, foglio);
        // Positions refer to the worksheet's text as scanned, and an unchanged formula keeps its
        // bytes. A changed one is escaped again, as it goes back into XML.
        if (nuova != t.formula) modifiche.push_back({t.da, t.a, TestoXml(nuova)});
    }
    // Every cached result listed goes, also where the formula's text stays the same, because the
    // cells it reads may have changed. These follow the formulas' changes, so the list is not in
    // order of position.
    for (const auto& [da, a] : s.valoriFormule) modifiche.push_back({da, a, ""});
    return modifiche;
}
