/*
 * Turns a table name and a query into one export and the texts that report it. The table name is
 * made into a file name and a title, both go into the options, and the export core runs the
 * statement with them. The outcome it returns is then put into words by the two message functions,
 * which only read it. Nothing is kept between calls.
 */
#include "Esportazione.h"

#include "xlsExcel.h"

#include <cstddef>

// The limit is spelled out in the text: it has to change together with kMassimoRigheEsportate.
const char* const kAvvisoMassimoRighe = "E' stato raggiunto il massimo di 20000 righe esportate";
const char* const kTitoloAvviso = "Avviso";
const char* const kErroreQuery = "Errore nella Query ";
const char* const kTitoloEsportazione = "Esportazione di: ";

std::string NomeFileEsportazione(const std::string& nomeTabella) {
    std::string nome = nomeTabella;
    for (char& c : nome) {
        // A slash would lead into another directory and a NUL would end the name early for the
        // system: "a/b" gives "a_b.xml".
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
    std::string intestazione = kTitoloEsportazione;
    const auto* bytes = reinterpret_cast<const unsigned char*>(nomeTabella.data());
    const std::size_t length = nomeTabella.size();
    // Counts bytes as the field will hold them, which can exceed intestazione.size(). The title
    // takes 17, so 110 are left for the name: eleven ampersands at 10 bytes each fill the field
    // exactly, and a twelfth is dropped.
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
                    // A whole UTF-8 character is taken in one step, so the cut cannot fall inside
                    // it. Any other high byte is appended as it is but counted as two: 0xE9 alone
                    // adds one byte to the string and two to convertiti.
                    if (sequenza != 0) lunghezzaUnita = dimensione = consumati = sequenza;
                    else dimensione = 2;
                }
        }
        // Stops at the first unit that does not fit, even if a shorter one follows, so the header
        // always shows an unbroken beginning of the name.
        if (convertiti + dimensione > kCampo) break;
        intestazione.append(unita, lunghezzaUnita);
        convertiti += dimensione;
        i += consumati;
    }
    return intestazione;
}

OpzioniEsportazione OpzioniPulsante(const std::string& nomeTabella) {
    OpzioniEsportazione opzioni;
    opzioni.file = NomeFileEsportazione(nomeTabella);
    opzioni.titolo = nomeTabella;
    opzioni.massimoRighe = kMassimoRigheEsportate;
    opzioni.righePerBlocco = 1;
    opzioni.chiudeDopoErroreLettura = true;
    return opzioni;
}

EsitoEsportazione EsportaQuery(wxDb& db, const std::string& sql, const std::string& nomeTabella,
                               std::unique_ptr<wxDbColInf[]>& colonne,
                               const std::function<void()>& avvisoLimite) {
    OpzioniEsportazione opzioni = OpzioniPulsante(nomeTabella);
    opzioni.avvisoLimite = avvisoLimite;
    return EsportaRisultato(db, sql, opzioni, colonne);
}

std::string AvvisoValoriTroncati(const EsitoEsportazione& esito) {
    if (esito.valoriTroncati == 0) return "";
    // byteTroncati is the length the values were cut to, not the number of bytes lost: 3997 with
    // two values gives "Sono stati troncati a 3997 byte 2 valori troppo lunghi".
    const std::string byte = std::to_string(esito.byteTroncati) + " byte ";
    if (esito.valoriTroncati == 1) return "E' stato troncato a " + byte + "1 valore troppo lungo";
    return "Sono stati troncati a " + byte + std::to_string(esito.valoriTroncati) +
           " valori troppo lunghi";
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
        case EsitoEsportazione::Interrotta:  // the button never asks to stop
            return "Esportazione interrotta dopo " + righe + " righe: nessun file scritto";
        case EsitoEsportazione::ScritturaFallita:
            // Leaves the switch for the return below it, which also gives a state without a case
            // of its own a text.
            break;
    }
    return "Errore nella scrittura del file '" + esito.file +
           "': esportazione non riuscita (righe scritte: " + righe + ")";
}
