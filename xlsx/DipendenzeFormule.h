// The dependence of formulas on the refreshed worksheets: which worksheets, defined names and
// tables may read one (a formula that builds references from text may read anything), so that
// their formulas lose their cached results and the workbook is calculated when opened; and
// which part still reads a continuation worksheet that would go.
#pragma once

#include "ParteWorkbook.h"
#include "ScansioneFoglio.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class RigheAggiornate;

// The workbook's worksheets' scans, by part.
using ScansioniFogli = std::map<std::string, ScansioneFoglio>;
// The scan of a part, or an empty one when the part was not scanned.
const ScansioneFoglio& ScansioneDi(const ScansioniFogli& scansioni, const std::string& parte);

// What may read a refreshed worksheet.
struct Dipendenze {
    std::set<std::string> fogli;  // worksheet keys, the refreshed ones too
    std::set<std::string> nomi;   // defined names, in upper case
    std::map<std::string, std::string> tabelle;  // every table's name (upper) -> worksheet key
    // Whether a formula that reads those worksheets and names, or builds references from text,
    // may read a refreshed worksheet.
    bool Legge(const std::vector<std::string>& fogli, const std::vector<std::string>& nomi,
               bool indiretta) const;
};
// aggiornati: the refreshed worksheets' keys; ordine: the workbook's worksheets in their order.
Dipendenze TrovaDipendenze(const PacchettoXlsx& p, const ScansioniFogli& scansioni,
                           const std::set<std::string>& aggiornati,
                           const std::vector<std::string>& ordine);

// Why the continuation worksheets that go cannot go: the first worksheet's formula, defined
// name, chart series or pivot cache found to read one, as the refusal says it; empty when none
// does. sorgente: the workbook's file, as the refusal names it.
std::string LettoreDeiTolti(const PacchettoXlsx& p, const ScansioniFogli& scansioni,
                            const std::vector<std::string>& ordine, const FogliTolti& tolti,
                            const std::string& sorgente);

// The changes of a worksheet whose formulas may read a refreshed one: their cached results go,
// and ranges written over a refreshed worksheet's data rows follow them. Empty when nothing
// changes.
std::vector<Modifica> FormuleSenzaRisultati(const ScansioneFoglio& s, const std::string& foglio,
                                            const RigheAggiornate& righe);
