/*
 * Turns a refresh's outcome into new text for the workbook part, its relationships, the content
 * types and the document's properties. TrovaFogliTolti comes first, since the other functions take
 * its result to drop and renumber worksheets. WorkbookAggiornato has its helpers collect Modifica
 * records, byte ranges of the source text with what replaces them, and applies them together at
 * the end, so offsets stay those of the source throughout. On the way it names the new worksheets'
 * parts and fills aggiunte, so it has to run before RelazioniETipi, which writes those additions
 * out. ProprietaSenzaTolti works apart from these, on the text of the properties part.
 */
#include "ParteWorkbook.h"

#include "RiferimentiRighe.h"
#include "xlsExcel.h"

#include <algorithm>
#include <cstring>

namespace {

const char* const kTipoFoglio =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
const char* const kRelFoglio =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

// The defined names: a name of a worksheet that goes goes too, one of a worksheet that moves
// follows its number, and one over a refreshed worksheet's data rows takes their new last row
// (the names of the data's extent are written again by NomiEstensione).
void CambiaNomi(const PacchettoXlsx& p, const FogliTolti& tolti, const RigheAggiornate& righe,
                const std::vector<FoglioScritto>& fogli, std::vector<Modifica>& workbook) {
    // These names get their formula from NomiEstensione; changing it here as well would put two
    // edits on the same range.
    std::set<int64_t> estensioni;  // the names that hold the data's extent
    for (const FoglioScritto& f : fogli) {
        if (f.nomeEstensione >= 0) estensioni.insert(f.nomeEstensione);
    }
    for (std::size_t i = 0; i < p.NomiDefiniti.size(); ++i) {
        const PacchettoXlsx::NomeDefinito& n = p.NomiDefiniti[i];
        if (n.foglioLocale >= 0 && tolti.indici.count(static_cast<std::size_t>(n.foglioLocale))) {
            // A name of a worksheet that goes (its print area, its filter, our extent) goes too.
            workbook.push_back({n.elementoDa, n.elementoA, ""});
            // The whole element is already cut, so a further edit inside it would overlap that
            // one.
            continue;
        }
        // With worksheet 1 gone, a name local to worksheet 3 becomes local to 2. The start tag is
        // rewritten alone, so a change to the formula after it remains a separate edit.
        if (n.foglioLocale >= 0 && tolti.NuovoIndice(n.foglioLocale) != n.foglioLocale) {
            Attributi a = n.attributi;
            workbook.push_back({n.elementoDa, n.elementoDa + n.tagLunghezza,
                                TagInizio(n.tag.c_str(), a.get(), "localSheetId",
                                          std::to_string(tolti.NuovoIndice(n.foglioLocale)),
                                          n.elementoA == n.elementoDa + n.tagLunghezza)});
        }
        // This test comes after the renumbering because an extent's name still has to follow its
        // worksheet's number.
        if (estensioni.count(static_cast<int64_t>(i))) continue;
        // A formula with no area to change comes back equal, and then no edit is made.
        const std::string nuova = CambiaAree(n.formula, righe.Funzione());
        if (nuova != n.formula) workbook.push_back({n.da, n.a, TestoXml(nuova)});
    }
}

// The worksheet shown first and the first tab, which may have gone or moved.
void CambiaVista(const PacchettoXlsx& p, const FogliTolti& tolti,
                 std::vector<Modifica>& workbook) {
    // With no worksheet gone the tab numbers still hold.
    if (tolti.indici.empty() || !p.Vista.trovato) return;
    Attributi a = p.Vista.attributi;
    std::string cambiato, valore;
    // testi holds names and values in turn, hence the step of two.
    for (std::size_t k = 0; k + 1 < a.testi.size(); k += 2) {
        if (a.testi[k] != "activeTab" && a.testi[k] != "firstSheet") continue;
        const int64_t indice = std::atoll(a.testi[k + 1].c_str());
        // A tab that went falls back to the first worksheet, the others move down: with worksheet
        // 1 gone, activeTab 1 becomes 0 and 3 becomes 2. A number below zero becomes 0.
        const int64_t nuovo = indice >= 0 && tolti.indici.count(static_cast<std::size_t>(indice))
                                  ? 0
                                  : std::max<int64_t>(tolti.NuovoIndice(indice), 0);
        if (nuovo == indice) continue;
        a.testi[k + 1] = std::to_string(nuovo);
        // TagInizio takes a single attribute to set, while both may change here. Both new values
        // are already in testi, so passing the last one changed is enough; a non-empty cambiato
        // also tells that the tag needs rewriting.
        cambiato = a.testi[k];
        valore = a.testi[k + 1];
    }
    // Assigning to a string in testi can move its characters, so this comes after the loop and
    // before get().
    a.Punta();
    if (!cambiato.empty()) {
        workbook.push_back({p.Vista.da, p.Vista.da + p.Vista.lunghezza,
                            TagInizio(p.Vista.nome.c_str(), a.get(), cambiato, valore,
                                      p.Vista.vuoto)});
    }
}

// Each worksheet written records its data's extent for the next refresh.
void NomiEstensione(const PacchettoXlsx& p, const FogliTolti& tolti, int64_t intestazione,
                    const std::vector<FoglioScritto>& fogli, std::vector<Modifica>& workbook) {
    // "x:sheets" gives "x:", which the new elements take too; a name without a colon gives no
    // prefix.
    const std::string prefissoNomi =
        p.NomeSheets.find(':') != std::string::npos
            ? p.NomeSheets.substr(0, p.NomeSheets.find(':') + 1)
            : std::string();
    std::string nuoviNomi;
    // New worksheets are numbered after those that stay: of 5 with 2 gone, the first new one is 3
    // and the next 4. This holds because NuoviFogli goes through fogli in the same order and
    // appends its elements after the existing ones.
    int64_t nuovo = static_cast<int64_t>(p.Fogli.size());
    nuovo -= static_cast<int64_t>(tolti.indici.size());
    for (const FoglioScritto& f : fogli) {
        const int64_t indice = !f.nuovo ? tolti.NuovoIndice(f.indice) : nuovo++;
        // A worksheet marked as existing but left with index -1 has no place in the workbook, so
        // it gets no name.
        if (indice < 0) continue;
        std::string foglio;
        // Inside a quoted worksheet name an apostrophe is doubled: L'anno is written 'L''anno'.
        for (char c : f.nome) foglio += c == '\'' ? std::string("''") : std::string(1, c);
        // Names in row 3, five columns and data down to row 40 give 'Dati'!$A$3:$E$40. With no
        // columns and no rows the block is still $A$3:$A$4, so it spans at least the names' row
        // and the one below.
        const std::string formula =
            "'" + foglio + "'!$A$" + std::to_string(intestazione) + ":$" +
            LettereColonna(std::max<int64_t>(f.ultimaColonna, 1)) + "$" +
            std::to_string(std::max<int64_t>(f.ultimaRiga, intestazione + 1));
        // A worksheet that has the name already keeps its element and gets a new formula; the
        // others get a new hidden name, gathered in one string so that they go in together.
        if (f.nomeEstensione >= 0) {
            const auto& n = p.NomiDefiniti[static_cast<std::size_t>(f.nomeEstensione)];
            workbook.push_back({n.da, n.a, TestoXml(formula)});
        } else {
            nuoviNomi += "<" + prefissoNomi + "definedName name=\"" + kNomeEstensione +
                         "\" localSheetId=\"" + std::to_string(indice) +
                         "\" hidden=\"1\">" + TestoXml(formula) + "</" + prefissoNomi +
                         "definedName>";
        }
    }
    if (nuoviNomi.empty()) return;
    // The new names go into the list that is there, or replace an empty list element with an
    // opened one around them, or bring a list of their own, placed after the worksheets.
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

// The workbook is calculated in full when it is opened.
void CalcoloAllApertura(const PacchettoXlsx& p, std::vector<Modifica>& workbook) {
    if (p.CalcPr.trovato) {
        Elemento c = p.CalcPr;
        // TagInizio replaces fullCalcOnLoad if the tag has it and appends it otherwise. The tag's
        // last two characters tell whether it closes itself, which must stay as it was or the
        // element would lose its end.
        workbook.push_back({c.da, c.da + c.lunghezza,
                            TagInizio(c.nome.c_str(), c.attributi.get(), "fullCalcOnLoad", "1",
                                      p.WorkbookXml.compare(c.da + c.lunghezza - 2, 2, "/>") == 0)});
    } else {
        workbook.push_back({p.DopoCalcPr, p.DopoCalcPr,
                            "<" + p.PrefissoWorkbook + "calcPr fullCalcOnLoad=\"1\"/>"});
    }
}

// The new worksheets' <sheet> elements; each gets its part's name, a relationship and a content
// type.
std::string NuoviFogli(const PacchettoXlsx& p, std::vector<FoglioScritto>& fogli,
                       AggiunteRelazioni& aggiunte) {
    std::string nuoviFogli;
    int64_t sheetId = 0;
    // New ids go on from the highest in use, whatever the order of the worksheets: with 1, 7 and 4
    // the next is 8.
    for (const auto& f : p.Fogli) sheetId = std::max(sheetId, f.sheetId);
    int numeroParte = 1;
    int numeroRelazione = 1;
    const std::string prefisso = p.PrefissoRelazioni;
    for (FoglioScritto& f : fogli) {
        if (!f.nuovo) continue;
        // The package alone is not enough: names given earlier in this loop are not in it, so
        // fogli is searched too. With sheet1 and sheet2 taken, two new worksheets get sheet3 and
        // sheet4. The part of a worksheet that goes still counts as taken, since p describes the
        // source.
        while (p.Indice("xl/worksheets/sheet" + std::to_string(numeroParte) + ".xml") >= 0 ||
               std::any_of(fogli.begin(), fogli.end(), [&](const FoglioScritto& altro) {
                   return altro.parte ==
                          "xl/worksheets/sheet" + std::to_string(numeroParte) + ".xml";
               })) {
            ++numeroParte;
        }
        f.parte = "xl/worksheets/sheet" + std::to_string(numeroParte) + ".xml";
        std::string id;
        // The number goes up at each try, so ids given in this loop differ from one another; the
        // test keeps them apart from those the workbook already has.
        do {
            id = "rIdCartavo" + std::to_string(numeroRelazione++);
        } while (std::any_of(p.RelazioniWorkbook.begin(), p.RelazioniWorkbook.end(),
                             [&](const Relazione& r) { return r.id == id; }));
        const std::string target = Risolve("", f.parte);
        const std::string base = Cartella(p.Workbook);
        // A target under the workbook's folder is written relative to it: with base "xl/",
        // "xl/worksheets/sheet3.xml" becomes "worksheets/sheet3.xml". Elsewhere it is written from
        // the package's root, with a leading slash.
        const std::string relativo =
            target.compare(0, base.size(), base) == 0 ? target.substr(base.size()) : "/" + target;
        // PrefissoWorkbook carries its colon, while the relationships' prefix does not, as ":id"
        // follows it. When the workbook declares no such prefix, the element declares r for
        // itself.
        nuoviFogli += "<" + p.PrefissoWorkbook + "sheet name=\"" + ValoreXml(f.nome) +
                      "\" sheetId=\"" + std::to_string(++sheetId) + "\" " +
                      (prefisso.empty() ? std::string("xmlns:r=\"") + kNsRelazioni + "\" r"
                                        : prefisso) +
                      ":id=\"" + id + "\"/>";
        // The relationship and the content type are only gathered here; RelazioniETipi puts them
        // into their parts.
        aggiunte.relazioni += "<" + p.PrefissoRelazioniWorkbook + "Relationship Id=\"" + id +
                              "\" Type=\"" + kRelFoglio + "\" Target=\"" + ValoreXml(relativo) +
                              "\"/>";
        aggiunte.tipi += "<" + p.PrefissoTipi + "Override PartName=\"/" + ValoreXml(f.parte) +
                         "\" ContentType=\"" + kTipoFoglio + "\"/>";
    }
    return nuoviFogli;
}

}  // namespace

// Takes off one for each removed worksheet that came before: with 1 and 3 gone, 4 becomes 2 and 0
// stays 0. For a worksheet that goes the result means nothing, so callers look in indici first. A
// negative index comes back unchanged.
int64_t FogliTolti::NuovoIndice(int64_t indice) const {
    int64_t prima = 0;
    for (std::size_t t : indici) prima += static_cast<int64_t>(t) < indice ? 1 : 0;
    return indice - prima;
}

// A worksheet goes when its name is that of a written one followed by " (n)", n being 2 or more,
// and it was not itself written in this run.
FogliTolti TrovaFogliTolti(const PacchettoXlsx& p, const std::vector<std::string>& scritti) {
    FogliTolti tolti;
    for (std::size_t i = 0; i < p.Fogli.size(); ++i) {
        const PacchettoXlsx::FoglioCartella& f = p.Fogli[i];
        if (!f.foglioDiLavoro) continue;
        // The last " (" is the one that counts: "Dati (a) (2)" continues "Dati (a)".
        const std::size_t aperta = f.nome.rfind(" (");
        // Four characters from the blank on are the least that fit, as in " (2)"; this also
        // ensures that cifre below is not empty.
        if (aperta == std::string::npos || f.nome.size() < aperta + 4 || f.nome.back() != ')') {
            continue;
        }
        const std::string cifre = f.nome.substr(aperta + 2, f.nome.size() - aperta - 3);
        // The checks on length and digits come before stol, which would otherwise throw on text or
        // on a number too large. A leading zero or a number under 2 is no continuation: "Dati (1)"
        // and "Dati (02)" stay.
        if (cifre.size() > 9 || cifre.find_first_not_of("0123456789") != std::string::npos ||
            cifre[0] == '0' || std::stol(cifre) < 2) {
            continue;
        }
        // Names are compared by key on both sides, not as they are spelled.
        const std::string chiave = SheetNameKey(f.nome);
        const std::string base = SheetNameKey(f.nome.substr(0, aperta));
        bool scritto = false;
        std::string seguito;
        for (const std::string& w : scritti) {
            scritto = scritto || SheetNameKey(w) == chiave;
            if (SheetNameKey(w) == base) seguito = w;
        }
        // If "Dati" alone was written, "Dati (2)" goes and its key leads to "Dati". If "Dati (2)"
        // was written too it stays, and so does "Altro (2)" when "Altro" was not written.
        if (scritto || seguito.empty()) continue;
        tolti.indici.insert(i);
        tolti.chiavi[chiave] = seguito;
    }
    return tolti;
}

std::string WorkbookAggiornato(const PacchettoXlsx& p, const FogliTolti& tolti,
                               const RigheAggiornate& righe, int64_t intestazione,
                               std::vector<FoglioScritto>& fogli, AggiunteRelazioni& aggiunte) {
    std::vector<Modifica> workbook;
    CambiaNomi(p, tolti, righe, fogli, workbook);
    // The <sheet> element is cut here; its relationship, content type and part are dropped by
    // RelazioniETipi.
    for (std::size_t i : tolti.indici) workbook.push_back({p.Fogli[i].da, p.Fogli[i].a, ""});
    CambiaVista(p, tolti, workbook);
    NomiEstensione(p, tolti, intestazione, fogli, workbook);
    CalcoloAllApertura(p, workbook);
    // Besides the elements returned, this call sets parte in fogli and fills aggiunte, which the
    // caller needs afterwards.
    const std::string nuoviFogli = NuoviFogli(p, fogli, aggiunte);
    workbook.push_back({p.FineSheets, p.FineSheets, nuoviFogli});
    return ApplicaModifiche(p.WorkbookXml, workbook);
}

void RelazioniETipi(const PacchettoXlsx& p, const FogliTolti& tolti,
                    const AggiunteRelazioni& aggiunte, std::map<std::string, std::string>& testi,
                    std::set<std::string>& tolte) {
    std::string calcChain;
    for (const Relazione& r : p.RelazioniWorkbook) {
        if (FinisceCon(r.tipo, "/calcChain")) calcChain = r.parte;
    }
    // The worksheets that go go with their relationships.
    std::set<std::string> idTolti, partiTolte;
    // The relationships are found by id and the content types by part name, hence two sets. The
    // worksheet's own relationships part is left out with it.
    for (std::size_t i : tolti.indici) {
        idTolti.insert(p.Fogli[i].idRelazione);
        partiTolte.insert(p.Fogli[i].parte);
        tolte.insert(p.Fogli[i].parte);
        tolte.insert(ParteRelazioni(p.Fogli[i].parte));
    }
    // With nothing to take out or add, testi gets no entry for these two parts.
    if (calcChain.empty() && aggiunte.relazioni.empty() && tolti.indici.empty()) return;
    // The calculation chain goes, with its relationship and its type.
    std::vector<Modifica> tipi, relazioni;
    TogliElementi(
        p.WorkbookRelsXml, "Relationship",
        [&](const char** a) {
            const char* tipo = Attributo(a, "Type");
            const char* id = Attributo(a, "Id");
            return (tipo != nullptr && FinisceCon(tipo, "/calcChain")) ||
                   (id != nullptr && idTolti.count(id) != 0);
        },
        relazioni, aggiunte.relazioni);
    testi[ParteRelazioni(p.Workbook)] = ApplicaModifiche(p.WorkbookRelsXml, relazioni);
    TogliElementi(
        p.ContentTypesXml, "Override",
        [&](const char** a) {
            // PartName is resolved before it is compared, to bring it to the form of the package's
            // part names.
            const char* parte = Attributo(a, "PartName");
            return parte != nullptr && ((!calcChain.empty() && Risolve("", parte) == calcChain) ||
                                        partiTolte.count(Risolve("", parte)) != 0);
        },
        tipi, aggiunte.tipi);
    testi["[Content_Types].xml"] = ApplicaModifiche(p.ContentTypesXml, tipi);
    if (!calcChain.empty()) tolte.insert(calcChain);
}

bool ProprietaSenzaTolti(const std::string& app, const PacchettoXlsx& p, const FogliTolti& tolti,
                         std::string& nuovo) {
    struct Voce {
        uint64_t da, a;
        std::string testo;
    };
    // The two lists hold different ranges: a count's covers its text alone, to be replaced, while
    // a title's covers the whole element, to be cut.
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
        // The same element names outside their section are not collected.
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
        // expat reports the end of a self-closing element with a length of zero; such a count has
        // no text to replace.
        if (sezione == 1 && n > 0) conteggi.push_back({testoDa, da, testo});
        if (sezione == 2) {
            // For a self-closing title the range ends at the first '>' after its start.
            titoli.push_back({elementoDa, n > 0 ? da + n : app.find('>', elementoDa) + 1, testo});
        }
    };
    // The text of one element can arrive in several pieces, so they are joined.
    lettore.Testo = [&](const char* t, int n, uint64_t, uint64_t) {
        if (inTesto) testo.append(t, static_cast<std::size_t>(n));
    };
    // A title belongs to a worksheet that goes when it is its name or a defined name local to it,
    // such as 'Dati (2)'!Print_Area, with or without quotes.
    const auto titoloTolto = [&](const std::string& titolo) {
        for (std::size_t i : tolti.indici) {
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
        // prima keeps the groups' old sizes, which tell where each group of titles ends; the
        // reductions go to dopo so that those limits do not shift during the loop.
        dopo = prima;
        std::size_t gruppo = 0;
        int64_t nelGruppo = 0;
        std::size_t restano = 0;
        for (const Voce& t : titoli) {
            // The titles stand one group after another. With counts 3 and 2, the fourth title
            // finds the first group full and opens the second. Being a loop, it also passes groups
            // with a count of zero.
            while (gruppo < prima.size() && nelGruppo >= prima[gruppo]) {
                ++gruppo;
                nelGruppo = 0;
            }
            ++nelGruppo;
            if (titoloTolto(t.testo)) {
                modifiche.push_back({t.da, t.a, ""});
                // Titles beyond the counted groups have no count to lower.
                if (gruppo < dopo.size()) --dopo[gruppo];
            } else {
                ++restano;
            }
        }
        if (!modifiche.empty()) {
            // With counts 3 and 2, losing a worksheet and its print area leaves 2 and 1, and the
            // vector's size goes from 5 to 3.
            for (std::size_t g = 0; g < conteggi.size(); ++g) {
                if (dopo[g] != prima[g]) {
                    modifiche.push_back({conteggi[g].da, conteggi[g].a, std::to_string(dopo[g])});
                }
            }
            modifiche.push_back({vettore.da, vettore.da + vettore.lunghezza,
                                 TagInizio(vettore.nome.c_str(), vettore.attributi.get(), "size",
                                           std::to_string(restano), vettore.vuoto)});
            nuovo = ApplicaModifiche(app, modifiche);
            return true;
        }
    }
    return false;
}
