#include "EsportaRisultato.h"

#include "Esportazione.h"
#include "LetturaABlocchi.h"
#include "LetturaAnticipata.h"
#include "NomiCartella.h"
#include "ScrittoreCartella.h"
#include "Tipizzazione.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

namespace {

const char* const kStileNomiColonne = "bold";

// The writers give widths and filters to the first 256 columns.
constexpr short kColonneConVista = 256;

// For the xlsx format a long value is read whole up to the bytes its cell's 32,767 characters
// can take (four bytes a character at most), so that its cut is the writer's, at the cell's limit
// and between characters; only a longer value is cut in the reading, and counted all the same.
constexpr std::size_t kByteValoreXlsx = std::size_t{4} * 32767;

// The worksheet name field holds 31 bytes.
constexpr std::size_t kNomeFoglioPiuLungo = sizeof(xlsSheetStruct::Name) - 1;

// The rows written whose bytes the file holds. The writer keeps the document's last piece in
// its own buffer: after each row the document's length is noted, and a row counts once the
// file holds that many bytes.
class RigheNelFile {
public:
    void Scritta(const ScrittoreCartella& xls) { fini_.push_back(xls.ByteDocumento()); }
    int64_t Contate(const ScrittoreCartella& xls) {
        while (!fini_.empty() && fini_.front() <= xls.ByteNelFile()) {
            fini_.pop_front();
            ++contate_;
        }
        return contate_;
    }

private:
    std::deque<std::uint64_t> fini_;
    int64_t contate_ = 0;
};


// The longest start of text within limit bytes that ends between characters: a well-formed
// UTF-8 sequence counts as one, any other byte as one.
std::size_t TagliaTraCaratteri(const std::string& testo, std::size_t limite) {
    const auto* byte = reinterpret_cast<const unsigned char*>(testo.data());
    std::size_t fine = 0;
    while (fine < testo.size()) {
        std::size_t carattere = 1;
        if (byte[fine] >= 0x80) {
            const std::size_t sequenza = Utf8SequenceLength(byte + fine, testo.size() - fine);
            if (sequenza != 0) carattere = sequenza;
        }
        if (fine + carattere > limite) break;
        fine += carattere;
    }
    return fine;
}

// Whether a worksheet of that name is one that an export whose first worksheet is foglio
// writes: foglio itself or one of its continuations.
// Names are compared as readers compare them (SheetNameKey): without regard to case, cut.
bool FoglioDellEsportazione(const std::string& nome, const std::string& foglio) {
    if (SheetNameKey(nome) == SheetNameKey(NomeFoglio(foglio, 1))) return true;
    const std::size_t aperta = nome.rfind(" (");
    if (aperta == std::string::npos || nome.size() < aperta + 4 || nome.back() != ')') {
        return false;
    }
    const std::string cifre = nome.substr(aperta + 2, nome.size() - aperta - 3);
    if (cifre.size() > 9 || cifre.find_first_not_of("0123456789") != std::string::npos ||
        cifre[0] == '0') {
        return false;
    }
    const int32_t numero = static_cast<int32_t>(std::stol(cifre));
    return numero >= 2 && SheetNameKey(nome) == SheetNameKey(NomeFoglio(foglio, numero));
}

// The writer and what every worksheet of the export repeats.
class Cartella {
public:
    Cartella(const OpzioniEsportazione& opzioni, const wxDbColInf* colonne, short numeroColonne)
        : Opzioni(opzioni),
          Xls(CreaScrittore(opzioni.formato, opzioni.file, opzioni.sorgente)),
          Colonne(colonne),
          NumeroColonne(numeroColonne),
          Titolo(kTitoloEsportazione + opzioni.titolo) {
        Foglio = Xls->FoglioPredefinito();
        const std::string intestazione = IntestazioneEsportazione(opzioni.titolo);
        std::memcpy(Foglio.Header, intestazione.c_str(), intestazione.size() + 1);

        NomiCartella nomi;
        if (!opzioni.sorgente.empty()) nomi = LeggeNomiCartella(opzioni.sorgente);
        const auto haStile = [&nomi](const char* id) {
            return std::find(nomi.stili.begin(), nomi.stili.end(), id) != nomi.stili.end();
        };
        // Every worksheet declares the result's columns.
        Xls->xlsColumnCount(numeroColonne);
        bool stileTrovato = false;
        if (!opzioni.sorgente.empty()) {
            // The worksheets of an earlier export of ours go: those of the same names as ours,
            // the continuations included.
            for (const std::string& foglio : nomi.fogli) {
                if (FoglioDellEsportazione(foglio, opzioni.foglio)) Xls->xlsSheetDelete(foglio);
            }
            // A workbook written by this export already has the column names' style.
            stileTrovato = haStile(kStileNomiColonne);
        }
        // Bold italic on no fill: the writer's default record asks for a solid fill of no
        // colour, which LibreOffice paints black.
        if (!stileTrovato) {
            xlsStyleStruct stile = Xls->StilePredefinito();
            std::strcpy(stile.ID, kStileNomiColonne);
            stile.Bold = '1';
            stile.Italic = '1';
            std::memset(stile.Pattern, 0, sizeof stile.Pattern);
            Xls->xlsAddStyle(stile, "");
        }
        // The styles of dates and times have a fill of their own: a reader that takes a
        // style's fill over onto a style after it that has none (LibreOffice) would otherwise
        // paint them with the fill of a style before them, a source's among them.
        if (opzioni.tipizzate) {
            for (const StileTipizzato* stile : kStiliTipizzati) {
                if (!haStile(stile->id)) {
                    Xls->xlsAddStyle(RecordStileTipizzato(Xls->StilePredefinito(), *stile), "");
                }
            }
        }
    }

    ScrittoreCartella& Writer() { return *Xls; }
    bool Guasta() const { return !Xls->xlsGetLastError().empty(); }
    int32_t Fogli() const { return NumeroFogli; }
    const std::string& NomeFoglioCorrente() const { return NomeCorrente; }

    // The widths of the columns of every worksheet to come, typed.
    void Larghezze(std::vector<int32_t> larghezze) { LarghezzeColonne = std::move(larghezze); }

    // A new worksheet with the title, the blank row and the column names; typed, with the
    // columns' widths and the rows down to the column names frozen.
    void NuovoFoglio() {
        ++NumeroFogli;
        NomeCorrente = NomeFoglio(Opzioni.foglio, NumeroFogli);
        Xls->xlsAddSheet(NomeCorrente, Foglio);
        if (Opzioni.tipizzate) {
            for (std::size_t c = 0; c < LarghezzeColonne.size() && c < kColonneConVista; ++c) {
                Xls->xlsColumn(static_cast<int32_t>(c + 1), LarghezzeColonne[c]);
            }
            Xls->xlsFreezeRows(kRigheIntestazioneFoglio);
        }
        Xls->xlsWriteCell(Titolo, 'S', "");
        Xls->xlsNewLine(1);
        for (short c = 0; c < NumeroColonne; ++c) {
            Xls->xlsWriteCell(Colonne[c].colName, 'S', kStileNomiColonne);
        }
        Xls->xlsNewLine(0);
    }

    // The end of a worksheet that holds that many result rows: typed, the filter over the
    // column names and those rows.
    void FineFoglio(int64_t righe) {
        if (!Opzioni.tipizzate || NumeroFogli == 0 || NumeroColonne <= 0) return;
        const auto intestazione = static_cast<int32_t>(kRigheIntestazioneFoglio);
        Xls->xlsAutoFilter(intestazione, 1, intestazione + static_cast<int32_t>(righe),
                           std::min(NumeroColonne, kColonneConVista));
    }

private:
    const OpzioniEsportazione& Opzioni;
    std::unique_ptr<ScrittoreCartella> Xls;
    const wxDbColInf* Colonne;
    short NumeroColonne;
    std::string Titolo;
    xlsSheetStruct Foglio;
    int32_t NumeroFogli = 0;
    std::string NomeCorrente;
    std::vector<int32_t> LarghezzeColonne;  // widths, typed
};

// The cells of a typed row, and which of its values were cut in the reading.
struct RigaTipizzata {
    explicit RigaTipizzata(std::size_t colonne) : celle(colonne), troncate(colonne, false) {}
    std::vector<CellaTipizzata> celle;
    std::vector<bool> troncate;
};

// The data source's own name of a result column's type (SQL_DESC_TYPE_NAME); empty when the
// driver gives none, which fails nothing: the name only refines the typing.
std::string NomeDelTipo(const wxDb& db, short colonna) {
    char nome[256] = "";
    SQLSMALLINT lunghezza = 0;
    if (!SQL_SUCCEEDED(SQLColAttribute(db.GetHSTMT(), static_cast<SQLUSMALLINT>(colonna + 1),
                                       SQL_DESC_TYPE_NAME, nome, sizeof nome, &lunghezza,
                                       nullptr))) {
        return std::string();
    }
    nome[sizeof nome - 1] = '\0';
    return nome;
}

// The driver's records of the failure, to the standard error stream and into the outcome.
void Diagnostica(const wxDb& db, RisultatoEsportazione& esito) {
    esito.diagnostica = db.GetDiagnostics();
    ScriveDiagnostica(esito.diagnostica);
}

}  // namespace

std::string NomeFoglio(const std::string& foglio, int32_t numero) {
    const std::string seguito = numero <= 1 ? "" : " (" + std::to_string(numero) + ")";
    const std::size_t spazio = kNomeFoglioPiuLungo - seguito.size();
    return foglio.substr(0, TagliaTraCaratteri(foglio, spazio)) + seguito;
}

RisultatoEsportazione EsportaRisultato(wxDb& db, const std::string& sql,
                                       const OpzioniEsportazione& opzioni,
                                       std::unique_ptr<wxDbColInf[]>& colonne) {
    RisultatoEsportazione esito;
    const auto richiesta = [&opzioni] { return opzioni.interrotta && opzioni.interrotta(); };
    if (richiesta()) {
        esito.stato = RisultatoEsportazione::Interrotta;
        return esito;
    }
    // With the limit on the statement, a driver that builds the whole result at execution
    // builds no more than will be written, and one row more, which tells whether the limit
    // left a row out; it is lifted when the export ends.
    const int64_t righeDaLeggere =
        opzioni.massimoRighe > 0 && opzioni.massimoRighe < INT64_MAX ? opzioni.massimoRighe + 1
                                                                     : opzioni.massimoRighe;
    std::optional<LimiteRighe> limite;
    if (righeDaLeggere > 0) limite.emplace(db, static_cast<SQLULEN>(righeDaLeggere));
    short numeroColonne = 0;
    if (!db.ExecSql(sql, &colonne, numeroColonne)) {
        Diagnostica(db, esito);
        return esito;
    }

    esito.file = opzioni.file;
    Cartella cartella(opzioni, colonne.get(), numeroColonne);
    ScrittoreCartella& xls = cartella.Writer();
    const auto numero = static_cast<std::size_t>(numeroColonne);

    std::vector<char> tipi(numero);
    std::vector<GenereColonna> generi(numero);
    for (std::size_t c = 0; c < numero; ++c) {
        tipi[c] = colonne[c].dbDataType == DB_DATA_TYPE_INTEGER ? 'N' : 'S';
        if (opzioni.tipizzate) {
            generi[c] = GenereDellaColonna(colonne[c].sqlDataType,
                                           NomeDelTipo(db, static_cast<short>(c)).c_str());
        }
    }
    const int64_t righePerFoglio =
        std::max<int64_t>(opzioni.righePerFoglio, kRigheIntestazioneFoglio + 1) -
        kRigheIntestazioneFoglio;

    // Until it ends, the reading is the only user of the connection, but for its records after
    // it failed.
    // The xml format keeps the button's buffer; the xlsx format takes long values whole.
    const std::size_t byteValoreLungo =
        opzioni.formato == FormatoCartella::Xlsx ? kByteValoreXlsx : 0;
    std::unique_ptr<LetturaRighe> letturaScelta;
    if (opzioni.letturaAnticipata) {
        letturaScelta = std::make_unique<LetturaAnticipata>(
            db, numeroColonne, kLunghezzaValoreEsportato, righeDaLeggere,
            static_cast<SQLULEN>(opzioni.righePerBlocco), byteValoreLungo);
    } else {
        letturaScelta = std::make_unique<LetturaABlocchi>(
            db, numeroColonne, kLunghezzaValoreEsportato, righeDaLeggere,
            static_cast<SQLULEN>(opzioni.righePerBlocco), byteValoreLungo);
    }
    LetturaRighe& lettura = *letturaScelta;
    AvanzamentoEsportazione avanzamento;
    RigheNelFile nelFile;
    int64_t righeNelFoglio = 0;
    bool letturaFallita = false;
    bool interrotta = false;
    // A row comes with all its values, or not at all: a value that cannot be fetched leaves no
    // half row behind.
    const auto leggi = [&]() {
        const LetturaRighe::Esito letta = lettura.Prossima();
        if (letta == LetturaRighe::Errore) {
            letturaFallita = true;
            Diagnostica(db, esito);
        }
        return letta;
    };

    // Typed: the cells of a row, and the rows held back to measure the columns before the
    // first worksheet, with how their reading ended when it ended there.
    RigaTipizzata tipizzata(numero);
    const auto tipizza = [&](RigaTipizzata& riga) {
        for (std::size_t c = 0; c < numero; ++c) {
            const LetturaRighe::Valore& valore = lettura.Colonna(static_cast<short>(c));
            TipizzaValore(valore.testo, valore.lunghezza, valore.nullo, generi[c],
                          riga.celle[c]);
            riga.troncate[c] = valore.troncato;
        }
    };
    std::deque<RigaTipizzata> trattenute;
    std::optional<LetturaRighe::Esito> fineTrattenute;
    if (opzioni.tipizzate) {
        std::vector<std::string> nomi;
        for (std::size_t c = 0; c < numero; ++c) nomi.emplace_back(colonne[c].colName);
        MisuraColonne misura(nomi);
        // No row beyond the limit is held: the row after it is only looked at.
        const int64_t daTrattenere = opzioni.massimoRighe > 0
                                         ? std::min(kRigheMisurate, opzioni.massimoRighe)
                                         : kRigheMisurate;
        while (static_cast<int64_t>(trattenute.size()) < daTrattenere && !cartella.Guasta()) {
            if (richiesta()) {
                interrotta = true;
                break;
            }
            const LetturaRighe::Esito letta = leggi();
            if (letta != LetturaRighe::Riga) {
                fineTrattenute = letta;
                break;
            }
            trattenute.emplace_back(numero);
            tipizza(trattenute.back());
            for (std::size_t c = 0; c < numero; ++c) misura.Misura(c, trattenute.back().celle[c]);
        }
        cartella.Larghezze(misura.Larghezze());
    }
    cartella.NuovoFoglio();

    // One text for every value, so that a long value costs no allocation; the writer takes its
    // texts by reference.
    std::string testo;
    testo.reserve(static_cast<std::size_t>(kLunghezzaValoreEsportato));
    const std::string nessuno;
    std::string stile;
    // Counts a value that reaches its cell cut.
    const auto contaTagliato = [&](const std::string& dati, bool troncato) {
        const ValoreNelFoglio nelFoglio = xls.NelFoglio(dati);
        if (troncato || !nelFoglio.intero) {
            ++esito.valoriTroncati;
            esito.byteTroncati = std::max(esito.byteTroncati, nelFoglio.byte);
        }
    };
    // A writer that could not create the file or refused a call writes nothing more: the rows
    // are not fetched for nothing.
    while (!interrotta && !cartella.Guasta()) {
        if (richiesta()) {
            interrotta = true;
            break;
        }
        LetturaRighe::Esito letta = LetturaRighe::Riga;
        const RigaTipizzata* riga = &tipizzata;
        if (!trattenute.empty()) {
            riga = &trattenute.front();
        } else if (fineTrattenute) {
            letta = *fineTrattenute;
        } else {
            letta = leggi();
            if (letta == LetturaRighe::Riga && opzioni.tipizzate) tipizza(tipizzata);
        }
        if (letta != LetturaRighe::Riga) break;
        if (righeNelFoglio == righePerFoglio) {
            cartella.FineFoglio(righeNelFoglio);
            cartella.NuovoFoglio();
            righeNelFoglio = 0;
        }
        if (opzioni.tipizzate) {
            for (std::size_t c = 0; c < numero; ++c) {
                const CellaTipizzata& cella = riga->celle[c];
                // A NULL is an empty String cell, the one cell that holds nothing.
                if (cella.tipo != 'S' || !cella.dati.empty()) {
                    contaTagliato(cella.dati, riga->troncate[c]);
                }
                stile = cella.stile;
                xls.xlsWriteCell(cella.dati, cella.tipo, stile);
            }
            if (!trattenute.empty()) trattenute.pop_front();
        } else {
            for (short c = 0; c < numeroColonne; ++c) {
                const LetturaRighe::Valore& valore = lettura.Colonna(c);
                testo.assign(valore.testo, valore.lunghezza);
                // An empty Number cell is no number, and a reader takes it for 0; nor is a
                // text that SQLite let into an integer column.
                char tipo = valore.nullo ? 'S' : tipi[static_cast<std::size_t>(c)];
                if (tipo == 'N' && !TestoIntero(valore.testo, valore.lunghezza)) tipo = 'S';
                if (!valore.nullo) contaTagliato(testo, valore.troncato);
                xls.xlsWriteCell(testo, tipo, nessuno);
            }
        }
        xls.xlsNewLine(0);
        if (cartella.Guasta()) break;
        ++esito.righe;
        ++righeNelFoglio;
        nelFile.Scritta(xls);
        nelFile.Contate(xls);
        if (opzioni.avanzamento) {
            avanzamento.righe = esito.righe;
            if (avanzamento.fogli != cartella.Fogli()) {
                avanzamento.fogli = cartella.Fogli();
                avanzamento.foglio = cartella.NomeFoglioCorrente();
            }
            opzioni.avanzamento(avanzamento);
        }
        if (opzioni.massimoRighe > 0 && esito.righe >= opzioni.massimoRighe) {
            esito.limiteRaggiunto = true;
            // A row after the limit, read and left out (or one that could not be read), says
            // the result had more; its failure is no failure of the export.
            esito.righeOltreLimite = lettura.Prossima() != LetturaRighe::Fine;
            if (opzioni.avvisoLimite) opzioni.avvisoLimite();
            break;
        }
    }
    cartella.FineFoglio(righeNelFoglio);
    esito.fogli = cartella.Fogli();

    // Without xlsClose the writer removes what it wrote.
    if (interrotta || richiesta()) {
        esito.stato = RisultatoEsportazione::Interrotta;
        return esito;
    }
    if (letturaFallita && !opzioni.chiudeDopoErroreLettura) {
        esito.stato = RisultatoEsportazione::LetturaFallita;
        return esito;
    }
    // A refusal, or a write the file did not take, leaves no workbook and stays pending.
    const bool chiuso = xls.xlsClose() == -1;
    esito.erroreScrittura = xls.xlsGetLastError();
    if (!chiuso) {
        // Only the rows whose bytes reached the file were written.
        esito.righe = nelFile.Contate(xls);
        esito.stato = RisultatoEsportazione::ScritturaFallita;
    } else if (letturaFallita) {
        esito.stato = RisultatoEsportazione::LetturaFallita;
    } else {
        esito.stato = RisultatoEsportazione::Completata;
    }
    return esito;
}
