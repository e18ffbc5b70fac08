#include "EsportaRisultato.h"

#include "Esportazione.h"
#include "LetturaABlocchi.h"
#include "LetturaAnticipata.h"
#include "NomiCartella.h"
#include "ScrittoreCartella.h"
#include "Tipizzazione.h"

#include <algorithm>
#include <cstdint>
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
// file holds that many bytes. A writer whose file holds all or nothing needs only the count,
// so that memory does not grow with the rows.
class RigheNelFile {
public:
    void Scritta(const ScrittoreCartella& xls) {
        ++scritte_;
        if (!xls.TuttoAllaChiusura()) fini_.push_back(xls.ByteDocumento());
    }
    int64_t Contate(const ScrittoreCartella& xls) {
        if (xls.TuttoAllaChiusura()) return xls.ByteNelFile() == UINT64_MAX ? scritte_ : 0;
        while (!fini_.empty() && fini_.front() <= xls.ByteNelFile()) {
            fini_.pop_front();
            ++contate_;
        }
        return contate_;
    }

private:
    std::deque<std::uint64_t> fini_;
    int64_t scritte_ = 0;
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

// The rows a job reads at most: the limit and one more, which tells whether the limit left a
// row out; 0 for no limit.
int64_t RigheDaLeggere(const OpzioniEsportazione& opzioni) {
    return opzioni.massimoRighe > 0 && opzioni.massimoRighe < INT64_MAX ? opzioni.massimoRighe + 1
                                                                        : opzioni.massimoRighe;
}

// The rows above a worksheet's first result row: the title, the blank row and the column names,
// or the column names alone.
int64_t RigheIntestazioneFoglio(const OpzioniEsportazione& opzioni) {
    return opzioni.senzaTitolo ? 1 : kRigheIntestazioneFoglio;
}

// The writer and what every worksheet of the export repeats; the worksheets of one job (a
// statement and its name and title) are started by Inizia.
class Cartella {
public:
    Cartella(const OpzioniEsportazione& opzioni, const std::vector<LavoroFoglio>& lavori)
        : Opzioni(opzioni),
          Xls(CreaScrittore(opzioni.formato, opzioni.file, opzioni.sorgente,
                            static_cast<int32_t>(RigheIntestazioneFoglio(opzioni)),
                            opzioni.interrotta)),
          RigheIntestazione(RigheIntestazioneFoglio(opzioni)) {
        NomiCartella nomi;
        // A workbook of the xml format is merged: its worksheets of our names go, and its
        // styles of our IDs serve. A refreshed .xlsx workbook keeps its worksheets.
        const bool unione = !opzioni.sorgente.empty() && opzioni.formato == FormatoCartella::Xml;
        if (unione) nomi = LeggeNomiCartella(opzioni.sorgente);
        const auto haStile = [&nomi](const char* id) {
            return std::find(nomi.stili.begin(), nomi.stili.end(), id) != nomi.stili.end();
        };
        bool stileTrovato = false;
        if (unione && opzioni.mantienePostoFogli) Xls->MantienePostoFogli();
        if (unione) {
            // The worksheets of an earlier export of ours go: those of the same names as ours,
            // the continuations included.
            for (const std::string& foglio : nomi.fogli) {
                const bool nostro =
                    std::any_of(lavori.begin(), lavori.end(), [&foglio](const LavoroFoglio& l) {
                        return FoglioDellEsportazione(foglio, l.foglio);
                    });
                if (nostro) Xls->xlsSheetDelete(foglio);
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
            // The numbers of the columns with decimals, of any job to come: the styles go before
            // the first worksheet, before the later jobs' columns are known.
            for (int decimali = 1; decimali <= kDecimaliMassimi; ++decimali) {
                if (!haStile(IdStileDecimali(decimali).c_str())) {
                    Xls->xlsAddStyle(RecordStileDecimali(Xls->StilePredefinito(), decimali), "");
                }
            }
        }
    }

    ScrittoreCartella& Writer() { return *Xls; }
    bool Guasta() const { return !Xls->xlsGetLastError().empty(); }
    int32_t Fogli() const { return FogliScritti; }
    const std::string& NomeFoglioCorrente() const { return NomeCorrente; }

    // The job whose worksheets come next, with its result's columns.
    void Inizia(const LavoroFoglio& lavoro, const wxDbColInf* colonne, short numeroColonne) {
        Lavoro = &lavoro;
        Colonne = colonne;
        NumeroColonne = numeroColonne;
        Titolo = kTitoloEsportazione + lavoro.titolo;
        Foglio = Xls->FoglioPredefinito();
        const std::string intestazione = IntestazioneEsportazione(lavoro.titolo);
        std::memcpy(Foglio.Header, intestazione.c_str(), intestazione.size() + 1);
        NumeroFogli = 0;
        LarghezzeColonne.clear();
        // Every worksheet of the job declares its result's columns.
        Xls->xlsColumnCount(numeroColonne);
    }

    // The widths of the columns of the job's worksheets to come, typed, and their printed
    // pages: the column names at the top of every page, one page wide, in landscape when the
    // columns are wider than a portrait page (PaginaOrizzontale).
    void Larghezze(std::vector<int32_t> larghezze) {
        LarghezzeColonne = std::move(larghezze);
        Foglio.Orientation = PaginaOrizzontale(LarghezzeColonne) ? 'L' : 'P';
        const auto nomi = static_cast<int32_t>(RigheIntestazione);
        Xls->xlsPrintLayout(nomi, nomi, true);
    }

    // A new worksheet with the title, the blank row and the column names (without a title,
    // the column names alone); typed, with the columns' widths and the rows down to the column
    // names frozen.
    void NuovoFoglio() {
        ++NumeroFogli;
        ++FogliScritti;
        NomeCorrente = NomeFoglio(Lavoro->foglio, NumeroFogli);
        Xls->xlsAddSheet(NomeCorrente, Foglio);
        if (Opzioni.tipizzate) {
            for (std::size_t c = 0; c < LarghezzeColonne.size() && c < kColonneConVista; ++c) {
                Xls->xlsColumn(static_cast<int32_t>(c + 1), LarghezzeColonne[c]);
            }
            Xls->xlsFreezeRows(static_cast<int32_t>(RigheIntestazione));
        }
        if (!Opzioni.senzaTitolo) {
            Xls->xlsWriteCell(Titolo, 'S', "");
            Xls->xlsNewLine(1);
        }
        for (short c = 0; c < NumeroColonne; ++c) {
            Xls->xlsWriteCell(Colonne[c].colName, 'S', kStileNomiColonne);
        }
        Xls->xlsNewLine(0);
    }

    // The end of a worksheet that holds that many result rows: typed, the filter over the
    // column names and those rows.
    void FineFoglio(int64_t righe) {
        if (!Opzioni.tipizzate || NumeroFogli == 0 || NumeroColonne <= 0) return;
        const auto intestazione = static_cast<int32_t>(RigheIntestazione);
        Xls->xlsAutoFilter(intestazione, 1, intestazione + static_cast<int32_t>(righe),
                           std::min(NumeroColonne, kColonneConVista));
    }

private:
    const OpzioniEsportazione& Opzioni;
    std::unique_ptr<ScrittoreCartella> Xls;
    const int64_t RigheIntestazione;
    int32_t FogliScritti = 0;  // of every job
    const LavoroFoglio* Lavoro = nullptr;
    const wxDbColInf* Colonne = nullptr;
    short NumeroColonne = 0;
    std::string Titolo;
    xlsSheetStruct Foglio{};
    int32_t NumeroFogli = 0;  // of the job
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

// A numeric attribute of a result column; 0 when the driver gives none.
int64_t AttributoColonna(const wxDb& db, short colonna, SQLUSMALLINT attributo) {
    SQLLEN valore = 0;
    if (!SQL_SUCCEEDED(SQLColAttribute(db.GetHSTMT(), static_cast<SQLUSMALLINT>(colonna + 1),
                                       attributo, nullptr, 0, nullptr, &valore))) {
        return 0;
    }
    return static_cast<int64_t>(valore);
}

// The driver's records of the failure, into the outcome and, unless the caller reports them
// itself, to the standard error stream.
void Diagnostica(const wxDb& db, const OpzioniEsportazione& opzioni,
                 RisultatoEsportazione& esito) {
    esito.diagnostica = db.GetDiagnostics();
    if (opzioni.scriveDiagnostica) ScriveDiagnostica(esito.diagnostica);
}

// How the rows of one job ended.
enum class FineLavoro {
    Dati,            // every row of the result, or up to the limit
    Interrotta,      // stopped on request
    LetturaFallita,  // a row or one of its values could not be fetched
    ScritturaFallita,  // the writer refused a call or could not write
};

// The rows of one executed statement into the worksheets of its job: the reading, the rows
// held back to measure the columns (typed), the worksheets split by size, the cells.
class ScritturaLavoro {
public:
    ScritturaLavoro(wxDb& db, Cartella& cartella, const OpzioniEsportazione& opzioni,
                    const wxDbColInf* colonne, short numeroColonne, RigheNelFile& nelFile,
                    RisultatoEsportazione& esito)
        : Db(db),
          Cartella_(cartella),
          Xls(cartella.Writer()),
          Opzioni(opzioni),
          Colonne(colonne),
          NumeroColonne(numeroColonne),
          Numero(static_cast<std::size_t>(numeroColonne)),
          NelFile(nelFile),
          Esito(esito),
          Tipi(Numero),
          Generi(Numero),
          Decimali(Numero, 0),
          StiliDecimali(Numero),
          Tipizzata(Numero) {
        for (std::size_t c = 0; c < Numero; ++c) {
            Tipi[c] = colonne[c].dbDataType == DB_DATA_TYPE_INTEGER ? 'N' : 'S';
            if (opzioni.tipizzate) {
                const std::string nomeTipo = NomeDelTipo(db, static_cast<short>(c));
                Generi[c] = GenereDellaColonna(colonne[c].sqlDataType, nomeTipo.c_str());
                const auto colonna = static_cast<short>(c);
                DescrizioneColonna descrizione;
                descrizione.tipoSql = colonne[c].sqlDataType;
                descrizione.nomeTipo = nomeTipo.c_str();
                descrizione.scala = AttributoColonna(db, colonna, SQL_DESC_SCALE);
                descrizione.precisione = AttributoColonna(db, colonna, SQL_DESC_PRECISION);
                descrizione.dimensione = AttributoColonna(db, colonna, SQL_DESC_LENGTH);
                Decimali[c] = DecimaliDellaColonna(descrizione);
                if (Decimali[c] > 0) StiliDecimali[c] = IdStileDecimali(Decimali[c]);
            }
        }
        const int64_t intestazione = RigheIntestazioneFoglio(opzioni);
        RighePerFoglio = std::max<int64_t>(opzioni.righePerFoglio, intestazione + 1) - intestazione;
        // Until it ends, the reading is the only user of the connection, but for its records
        // after it failed.
        // The xml format keeps the button's buffer; the xlsx format takes long values whole.
        const auto blocco = static_cast<SQLULEN>(opzioni.righePerBlocco);
        const std::size_t byteValoreLungo =
            opzioni.formato == FormatoCartella::Xlsx ? kByteValoreXlsx : 0;
        const int64_t righeDaLeggere = RigheDaLeggere(opzioni);
        if (opzioni.letturaAnticipata) {
            Lettura = std::make_unique<LetturaAnticipata>(db, numeroColonne,
                                                          kLunghezzaValoreEsportato,
                                                          righeDaLeggere, blocco, byteValoreLungo);
        } else {
            Lettura = std::make_unique<LetturaABlocchi>(db, numeroColonne,
                                                        kLunghezzaValoreEsportato, righeDaLeggere,
                                                        blocco, byteValoreLungo);
        }
    }

    FineLavoro Scrive() {
        if (Opzioni.tipizzate) MisuraColonneTrattenute();
        Cartella_.NuovoFoglio();
        while (!Interrotta && !Cartella_.Guasta()) {
            if (Richiesta()) {
                Interrotta = true;
                break;
            }
            const RigaTipizzata* riga = nullptr;
            if (Prossima(riga) != LetturaRighe::Riga) break;
            if (!ScriveRiga(riga)) break;
            if (Opzioni.massimoRighe > 0 && Righe >= Opzioni.massimoRighe) {
                Esito.limiteRaggiunto = true;
                // A row after the limit, read and left out (or one that could not be read),
                // says the result had more; its failure is no failure of the export.
                if (Lettura->Prossima() != LetturaRighe::Fine) Esito.righeOltreLimite = true;
                if (Opzioni.avvisoLimite) Opzioni.avvisoLimite();
                break;
            }
        }
        Cartella_.FineFoglio(RigheNelFoglio);
        if (Interrotta) return FineLavoro::Interrotta;
        // After a failed fetch the workbook, if it is closed, tells of a write it could not
        // make.
        if (LetturaFallita) return FineLavoro::LetturaFallita;
        if (Cartella_.Guasta()) return FineLavoro::ScritturaFallita;
        return FineLavoro::Dati;
    }

private:
    bool Richiesta() const { return Opzioni.interrotta && Opzioni.interrotta(); }

    // A row comes with all its values, or not at all: a value that cannot be fetched leaves
    // no half row behind.
    LetturaRighe::Esito Leggi() {
        const LetturaRighe::Esito letta = Lettura->Prossima();
        if (letta == LetturaRighe::Errore) {
            LetturaFallita = true;
            Diagnostica(Db, Opzioni, Esito);
        }
        return letta;
    }

    void Tipizza(RigaTipizzata& riga) {
        for (std::size_t c = 0; c < Numero; ++c) {
            const LetturaRighe::Valore& valore = Lettura->Colonna(static_cast<short>(c));
            TipizzaValore(valore.testo, valore.lunghezza, valore.nullo, Generi[c], riga.celle[c]);
            // The Numbers of a column of decimals show that many.
            if (riga.celle[c].tipo == 'N' && Decimali[c] > 0) {
                riga.celle[c].stile = StiliDecimali[c].c_str();
            }
            riga.troncate[c] = valore.troncato;
        }
    }

    // Typed: the rows held back to measure the columns before the first worksheet, with how
    // their reading ended when it ended there.
    void MisuraColonneTrattenute() {
        std::vector<std::string> nomi;
        for (std::size_t c = 0; c < Numero; ++c) nomi.emplace_back(Colonne[c].colName);
        MisuraColonne misura(nomi);
        // No row beyond the limit is held: the row after it is only looked at.
        const int64_t daTrattenere = Opzioni.massimoRighe > 0
                                         ? std::min(kRigheMisurate, Opzioni.massimoRighe)
                                         : kRigheMisurate;
        while (static_cast<int64_t>(Trattenute.size()) < daTrattenere && !Cartella_.Guasta()) {
            if (Richiesta()) {
                Interrotta = true;
                break;
            }
            const LetturaRighe::Esito letta = Leggi();
            if (letta != LetturaRighe::Riga) {
                FineTrattenute = letta;
                break;
            }
            Trattenute.emplace_back(Numero);
            Tipizza(Trattenute.back());
            for (std::size_t c = 0; c < Numero; ++c) {
                misura.Misura(c, Trattenute.back().celle[c], Decimali[c]);
            }
        }
        Cartella_.Larghezze(misura.Larghezze());
    }

    // The next row: a row held back, or one read now (typed, into Tipizzata).
    LetturaRighe::Esito Prossima(const RigaTipizzata*& riga) {
        riga = &Tipizzata;
        if (!Trattenute.empty()) {
            riga = &Trattenute.front();
            return LetturaRighe::Riga;
        }
        if (FineTrattenute) return *FineTrattenute;
        const LetturaRighe::Esito letta = Leggi();
        if (letta == LetturaRighe::Riga && Opzioni.tipizzate) Tipizza(Tipizzata);
        return letta;
    }

    // Counts a value that reaches its cell cut.
    void ContaTagliato(const std::string& dati, bool troncato) {
        ContaTagliato(dati.data(), dati.size(), troncato);
    }
    void ContaTagliato(const char* testo, std::size_t lunghezza, bool troncato) {
        const ValoreNelFoglio nelFoglio = Xls.NelFoglio(testo, lunghezza);
        if (troncato || !nelFoglio.intero) {
            ++Esito.valoriTroncati;
            Esito.byteTroncati = std::max(Esito.byteTroncati, nelFoglio.byte);
        }
    }

    // The row's cells, in a new worksheet when the current one is full; false when the writer
    // failed.
    bool ScriveRiga(const RigaTipizzata* riga) {
        if (RigheNelFoglio == RighePerFoglio) {
            Cartella_.FineFoglio(RigheNelFoglio);
            Cartella_.NuovoFoglio();
            RigheNelFoglio = 0;
        }
        if (Opzioni.tipizzate) {
            ScriveCelleTipizzate(*riga);
            if (!Trattenute.empty()) Trattenute.pop_front();
        } else {
            ScriveCelle();
        }
        Xls.xlsNewLine(0);
        if (Cartella_.Guasta()) return false;
        ++Esito.righe;
        ++Righe;
        ++RigheNelFoglio;
        NelFile.Scritta(Xls);
        NelFile.Contate(Xls);
        if (Opzioni.avanzamento) {
            Avanzamento.righe = Esito.righe;
            if (Avanzamento.fogli != Cartella_.Fogli()) {
                Avanzamento.fogli = Cartella_.Fogli();
                Avanzamento.foglio = Cartella_.NomeFoglioCorrente();
            }
            Opzioni.avanzamento(Avanzamento);
        }
        return true;
    }

    void ScriveCelleTipizzate(const RigaTipizzata& riga) {
        for (std::size_t c = 0; c < Numero; ++c) {
            const CellaTipizzata& cella = riga.celle[c];
            // A NULL is an empty String cell, the one cell that holds nothing.
            if (cella.tipo != 'S' || !cella.dati.empty()) ContaTagliato(cella.dati, riga.troncate[c]);
            Stile = cella.stile;
            Xls.xlsWriteCell(cella.dati, cella.tipo, Stile);
        }
    }

    // Each value goes to the writer from the reader's buffer, uncopied.
    void ScriveCelle() {
        for (short c = 0; c < NumeroColonne; ++c) {
            const LetturaRighe::Valore& valore = Lettura->Colonna(c);
            // An empty Number cell is no number, and a reader takes it for 0; nor is a text
            // that SQLite let into an integer column.
            char tipo = valore.nullo ? 'S' : Tipi[static_cast<std::size_t>(c)];
            if (tipo == 'N' && !TestoIntero(valore.testo, valore.lunghezza)) tipo = 'S';
            if (!valore.nullo) ContaTagliato(valore.testo, valore.lunghezza, valore.troncato);
            Xls.ScriveValore(valore.testo, valore.lunghezza, tipo);
        }
    }

    wxDb& Db;
    Cartella& Cartella_;
    ScrittoreCartella& Xls;
    const OpzioniEsportazione& Opzioni;
    const wxDbColInf* Colonne;
    short NumeroColonne;
    std::size_t Numero;
    RigheNelFile& NelFile;
    RisultatoEsportazione& Esito;
    std::vector<char> Tipi;
    std::vector<GenereColonna> Generi;
    std::vector<int> Decimali;                // per column, typed: DecimaliDellaColonna
    std::vector<std::string> StiliDecimali;   // the style of its Numbers; empty for none
    int64_t RighePerFoglio = 0;
    std::unique_ptr<LetturaRighe> Lettura;
    RigaTipizzata Tipizzata;
    std::deque<RigaTipizzata> Trattenute;
    std::optional<LetturaRighe::Esito> FineTrattenute;
    std::string Stile;
    AvanzamentoEsportazione Avanzamento;
    int64_t Righe = 0;  // of this job
    int64_t RigheNelFoglio = 0;
    bool LetturaFallita = false;
    bool Interrotta = false;
};

// Closes the workbook, and tells how the export ended.
void Chiude(ScrittoreCartella& xls, RigheNelFile& nelFile, bool letturaFallita,
            RisultatoEsportazione& esito) {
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
}

}  // namespace

std::string NomeFoglio(const std::string& foglio, int32_t numero) {
    const std::string seguito = numero <= 1 ? "" : " (" + std::to_string(numero) + ")";
    const std::size_t spazio = kNomeFoglioPiuLungo - seguito.size();
    return foglio.substr(0, TagliaTraCaratteri(foglio, spazio)) + seguito;
}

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

RisultatoEsportazione EsportaFogli(wxDb& db, const std::vector<LavoroFoglio>& lavori,
                                   const OpzioniEsportazione& opzioni,
                                   std::unique_ptr<wxDbColInf[]>& colonne) {
    RisultatoEsportazione esito;
    if (lavori.empty()) return esito;
    const auto richiesta = [&opzioni] { return opzioni.interrotta && opzioni.interrotta(); };
    // With the limit on the statements, a driver that builds the whole result at execution
    // builds no more than will be written, and one row more, which tells whether the limit
    // left a row out; it is lifted when the export ends.
    const int64_t righeDaLeggere = RigheDaLeggere(opzioni);
    std::optional<LimiteRighe> limite;
    if (righeDaLeggere > 0) limite.emplace(db, static_cast<SQLULEN>(righeDaLeggere));
    // Made when the first statement has a result: until then no file is touched. Without
    // xlsClose the writer removes what it wrote.
    std::optional<Cartella> cartella;
    RigheNelFile nelFile;
    FineLavoro fine = FineLavoro::Dati;
    for (const LavoroFoglio& lavoro : lavori) {
        esito.foglioFallito = lavoro.foglio;
        if (richiesta()) {
            esito.stato = RisultatoEsportazione::Interrotta;
            return esito;
        }
        short numeroColonne = 0;
        const bool eseguita = lavoro.parametri.empty()
                                  ? db.ExecSql(lavoro.sql, &colonne, numeroColonne)
                                  : db.ExecSql(lavoro.sql, lavoro.parametri, &colonne,
                                               numeroColonne);
        if (!eseguita) {
            Diagnostica(db, opzioni, esito);
            esito.stato = RisultatoEsportazione::QueryFallita;
            return esito;
        }
        if (!cartella) {
            esito.file = opzioni.file;
            cartella.emplace(opzioni, lavori);
        }
        cartella->Inizia(lavoro, colonne.get(), numeroColonne);
        fine = ScritturaLavoro(db, *cartella, opzioni, colonne.get(), numeroColonne, nelFile, esito)
                   .Scrive();
        esito.fogli = cartella->Fogli();
        if (fine != FineLavoro::Dati) break;
    }
    if (fine == FineLavoro::Interrotta || richiesta()) {
        esito.stato = RisultatoEsportazione::Interrotta;
        return esito;
    }
    const bool letturaFallita = fine == FineLavoro::LetturaFallita;
    if (letturaFallita && !opzioni.chiudeDopoErroreLettura) {
        esito.stato = RisultatoEsportazione::LetturaFallita;
        return esito;
    }
    if (fine == FineLavoro::Dati) esito.foglioFallito.clear();
    if (opzioni.letturaFinita) opzioni.letturaFinita();
    const int64_t lette = esito.righe;
    Chiude(cartella->Writer(), nelFile, letturaFallita, esito);
    if (esito.stato != RisultatoEsportazione::Completata && richiesta()) {
        // Every row was read; none is in a file.
        esito.stato = RisultatoEsportazione::Interrotta;
        esito.interrottaInChiusura = true;
        esito.righe = lette;
    }
    if (esito.stato == RisultatoEsportazione::Completata) esito.foglioFallito.clear();
    return esito;
}

RisultatoEsportazione EsportaRisultato(wxDb& db, const std::string& sql,
                                       const OpzioniEsportazione& opzioni,
                                       std::unique_ptr<wxDbColInf[]>& colonne) {
    return EsportaFogli(db, {LavoroFoglio{sql, opzioni.foglio, opzioni.titolo, {}}}, opzioni,
                        colonne);
}
