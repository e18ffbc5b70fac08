#include "Esportazione.h"

#include "xlsExcel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

const char* const kAvvisoMassimoRighe = "E' stato raggiunto il massimo di 20000 righe esportate";
const char* const kTitoloAvviso = "Avviso";
const char* const kErroreQuery = "Errore nella Query ";

namespace {

const char* const kTitolo = "Esportazione di: ";

// A String or Number cell's text as the writer keeps it: converted to UTF-8 (a well-formed UTF-8
// character as it is, any other byte from 0x80 up as the two bytes of ISO 8859-1, a control byte
// as a blank), with & < > as entities; a character or entity is taken while the cell holds at
// most 3995 bytes and it fits within 3997, and the rest of the value is dropped.
constexpr std::size_t kCellaPrendeFinche = 3995;
constexpr std::size_t kCellaLimite = 3997;
// No byte of a value becomes more than five in a cell ("&amp;"): a value this short is whole.
constexpr std::size_t kSempreIntero = kCellaPrendeFinche / 5;

struct ValoreNelFoglio {
    std::size_t byte;  // bytes the cell holds
    bool intero;       // the whole value is there
};

ValoreNelFoglio NelFoglio(const std::string& valore) {
    if (valore.size() <= kSempreIntero) return {valore.size(), true};
    const auto* bytes = reinterpret_cast<const unsigned char*>(valore.data());
    std::size_t scritti = 0;
    std::size_t i = 0;
    while (i < valore.size() && scritti <= kCellaPrendeFinche) {
        std::size_t unita = 1;
        std::size_t consumati = 1;
        const unsigned char b = bytes[i];
        if (b == '&') {
            unita = 5;
        } else if (b == '<' || b == '>') {
            unita = 4;
        } else if (b >= 0x80) {
            const std::size_t sequenza = Utf8SequenceLength(bytes + i, valore.size() - i);
            unita = sequenza != 0 ? sequenza : 2;  // else one ISO 8859-1 byte, two in UTF-8
            consumati = sequenza != 0 ? sequenza : 1;
        }
        if (scritti + unita > kCellaLimite) break;
        scritti += unita;
        i += consumati;
    }
    return {scritti, i == valore.size()};
}

// Length of the fetched value's text: up to its first NUL, within the length the driver gives
// when that fits the buffer, else within the buffer (a value cut to it, or of unknown length).
std::size_t LunghezzaValore(const char* valore, SQLLEN indicatore) {
    const SQLLEN limite =
        indicatore < 0 || indicatore >= kLunghezzaValoreEsportato ? kLunghezzaValoreEsportato
                                                                  : indicatore;
    return ::strnlen(valore, static_cast<std::size_t>(limite));
}

// The rows written whose bytes the file holds. The writer keeps the document's last piece in
// its own buffer: after each row the document's length is noted, and a row counts once the
// file holds that many bytes.
class RigheNelFile {
public:
    void Scritta(const xlsExcel& xls) { fini_.push_back(xls.xlsGetDocumentBytes()); }
    int32_t Contate(const xlsExcel& xls) {
        while (!fini_.empty() && fini_.front() <= xls.xlsGetFileBytes()) {
            fini_.pop_front();
            ++contate_;
        }
        return contate_;
    }

private:
    std::deque<std::uint64_t> fini_;
    int32_t contate_ = 0;
};

}  // namespace

std::string NomeFileEsportazione(const std::string& nomeTabella) {
    std::string nome = nomeTabella;
    for (char& c : nome) {
        if (c == '/' || c == '\0') c = '_';
    }
    if (nome == ".") nome = "_";
    else if (nome == "..") nome = "__";
    return nome + ".xml";
}

std::string IntestazioneEsportazione(const std::string& nomeTabella) {
    // The field holds 127 bytes and its terminator, as the writer stores it after converting
    // the text to UTF-8: a byte that is not part of a UTF-8 character is counted as the two
    // bytes it becomes.
    constexpr std::size_t kCampo = sizeof(xlsSheetStruct::Header) - 1;
    std::string intestazione = kTitolo;
    const auto* bytes = reinterpret_cast<const unsigned char*>(nomeTabella.data());
    const std::size_t length = nomeTabella.size();
    std::size_t convertiti = intestazione.size();
    std::size_t i = 0;
    while (i < length) {
        const char* unita;
        std::size_t lunghezzaUnita = 1;  // bytes appended
        std::size_t dimensione = 1;      // bytes in the field once converted
        std::size_t consumati = 1;
        switch (bytes[i]) {
            // In the header's code an ampersand starts a field (&P, &D, &B); "&&" is one
            // ampersand printed.
            case '&': unita = "&amp;&amp;"; lunghezzaUnita = dimensione = 10; break;
            case '<': unita = "&lt;"; lunghezzaUnita = dimensione = 4; break;
            case '>': unita = "&gt;"; lunghezzaUnita = dimensione = 4; break;
            case '"': unita = "&quot;"; lunghezzaUnita = dimensione = 6; break;
            default:
                unita = nomeTabella.data() + i;
                if (bytes[i] >= 0x80) {
                    const std::size_t sequenza = Utf8SequenceLength(bytes + i, length - i);
                    if (sequenza != 0) lunghezzaUnita = dimensione = consumati = sequenza;
                    else dimensione = 2;
                }
        }
        if (convertiti + dimensione > kCampo) break;
        intestazione.append(unita, lunghezzaUnita);
        convertiti += dimensione;
        i += consumati;
    }
    return intestazione;
}

EsitoEsportazione EsportaQuery(wxDb& db, const std::string& sql, const std::string& nomeTabella,
                               std::unique_ptr<wxDbColInf[]>& colonne,
                               const std::function<void()>& avvisoLimite) {
    EsitoEsportazione esito;
    short numeroColonne = 0;
    const LimiteRighe limite(db, kMassimoRigheEsportate);
    if (!db.ExecSql(sql, &colonne, numeroColonne)) {
        ScriveDiagnostica(db.GetDiagnostics());
        return esito;
    }

    esito.file = NomeFileEsportazione(nomeTabella);
    xlsExcel xls(esito.file, "", "");

    xlsSheetStruct foglio = xls.DefaultSheet;
    const std::string intestazione = IntestazioneEsportazione(nomeTabella);
    std::memcpy(foglio.Header, intestazione.c_str(), intestazione.size() + 1);

    xlsStyleStruct stile = xls.DefaultStyle;
    std::strcpy(stile.ID, "bold");
    stile.Bold = '1';
    stile.Italic = '1';

    xls.xlsAddStyle(stile, "");
    xls.xlsAddSheet("Query", foglio);
    xls.xlsWriteCell(kTitolo + nomeTabella, 'S', "", "", 0, 0, 0);
    xls.xlsNewLine(1, 0, "");
    std::vector<char> tipi(static_cast<std::size_t>(numeroColonne));
    for (short c = 0; c < numeroColonne; ++c) {
        xls.xlsWriteCell(colonne[c].colName, 'S', "bold", "", 0, 0, 0);
        tipi[static_cast<std::size_t>(c)] =
            colonne[c].dbDataType == DB_DATA_TYPE_INTEGER ? 'N' : 'S';
    }
    xls.xlsNewLine(0, 0, "");

    // A writer that could not create the file or refused a call writes nothing more: the rows
    // are not fetched for nothing.
    bool letturaFallita = false;
    char valore[kLunghezzaValoreEsportato];
    SQLLEN indicatore = 0;
    // A row is written once all its values are fetched, so that a value that cannot be fetched
    // leaves no half row behind. One text per column, reused from row to row: a long value
    // costs no allocation once its column has had one. The writer takes its texts by reference.
    std::vector<std::string> testi(static_cast<std::size_t>(numeroColonne));
    std::vector<char> tipiRiga(static_cast<std::size_t>(numeroColonne));
    const std::string nessuno;
    RigheNelFile nelFile;
    while (xls.xlsGetLastError().empty()) {
        if (!db.GetNext()) {
            letturaFallita = !db.EndOfData();
            if (letturaFallita) ScriveDiagnostica(db.GetDiagnostics());
            break;
        }
        for (short c = 0; c < numeroColonne && !letturaFallita; ++c) {
            const auto colonna = static_cast<std::size_t>(c);
            const bool letto = db.GetData(static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, valore,
                                          kLunghezzaValoreEsportato, &indicatore);
            const bool troncato = !letto && db.DataTruncated();
            std::string& testo = testi[colonna];
            testo.clear();
            if (!letto && !troncato) {
                ScriveDiagnostica(db.GetDiagnostics());
                letturaFallita = true;
            } else if (indicatore == SQL_NULL_DATA) {
                // An empty Number cell is no number, and a reader takes it for 0.
                tipiRiga[colonna] = 'S';
            } else {
                testo.append(valore, LunghezzaValore(valore, indicatore));
                tipiRiga[colonna] = tipi[colonna];
                const ValoreNelFoglio nelFoglio = NelFoglio(testo);
                if (troncato || !nelFoglio.intero) {
                    ++esito.valoriTroncati;
                    esito.byteTroncati = std::max(esito.byteTroncati, nelFoglio.byte);
                }
            }
        }
        if (letturaFallita) break;
        for (short c = 0; c < numeroColonne; ++c) {
            const auto colonna = static_cast<std::size_t>(c);
            xls.xlsWriteCell(testi[colonna], tipiRiga[colonna], nessuno, nessuno, 0, 0, 0);
        }
        xls.xlsNewLine(0, 0, "");
        if (!xls.xlsGetLastError().empty()) break;
        ++esito.righe;
        nelFile.Scritta(xls);
        nelFile.Contate(xls);
        if (esito.righe >= kMassimoRigheEsportate) {
            esito.limiteRaggiunto = true;
            if (avvisoLimite) avvisoLimite();
            break;
        }
    }

    // xlsClose clears a refusal; a write it could not make stays pending.
    esito.erroreScrittura = xls.xlsGetLastError();
    const bool chiuso = xls.xlsClose() == -1;
    if (!chiuso && esito.erroreScrittura.empty()) esito.erroreScrittura = xls.xlsGetLastError();
    if (!esito.erroreScrittura.empty() || !chiuso) {
        // Only the rows whose bytes reached the file were written.
        esito.righe = nelFile.Contate(xls);
        esito.stato = EsitoEsportazione::ScritturaFallita;
    } else if (letturaFallita) {
        esito.stato = EsitoEsportazione::LetturaFallita;
    } else {
        esito.stato = EsitoEsportazione::Completata;
    }
    return esito;
}

std::string AvvisoValoriTroncati(const EsitoEsportazione& esito) {
    if (esito.valoriTroncati == 0) return "";
    return "Sono stati troncati a " + std::to_string(esito.byteTroncati) + " byte " +
           std::to_string(esito.valoriTroncati) + " valori troppo lunghi";
}

std::string MessaggioEsportazione(const EsitoEsportazione& esito) {
    const std::string righe = std::to_string(esito.righe);
    switch (esito.stato) {
        case EsitoEsportazione::QueryFallita:
            return kErroreQuery;
        case EsitoEsportazione::Completata:
            return "Sono state esportate in formato Excel " + righe + " righe";
        case EsitoEsportazione::LetturaFallita:
            return "Errore nella lettura dei dati: esportazione interrotta dopo " + righe +
                   " righe";
        case EsitoEsportazione::ScritturaFallita:
            break;
    }
    return "Errore nella scrittura del file '" + esito.file +
           "': esportazione non riuscita (righe scritte: " + righe + ")";
}
