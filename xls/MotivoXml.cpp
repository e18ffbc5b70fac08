/*
 * Maps an Expat error number to a short Italian phrase through one switch, with no state kept
 * between calls; the phrases are plain ASCII, accents written as apostrophes, and carry no
 * position or line end, so these are left to the caller.
 */
#include "MotivoXml.h"

#include <expat.h>

std::string MotivoXml(int codice) {
    switch (static_cast<XML_Error>(codice)) {
        // Zero gets a text too: the result is never empty, so an empty string can't serve as the
        // test for success.
        case XML_ERROR_NONE: return "nessun errore";
        case XML_ERROR_NO_MEMORY: return "memoria esaurita";
        case XML_ERROR_SYNTAX: return "errore di sintassi";
        // Expat gives this code when the input ends before the root element is complete, so a file
        // of zero bytes and one cut between two tags share the text.
        case XML_ERROR_NO_ELEMENTS: return "documento vuoto o troncato";
        case XML_ERROR_INVALID_TOKEN: return "documento non ben formato (carattere non valido)";
        case XML_ERROR_UNCLOSED_TOKEN: return "elemento non chiuso";
        case XML_ERROR_PARTIAL_CHAR: return "carattere incompleto";
        case XML_ERROR_TAG_MISMATCH: return "tag di chiusura diverso da quello aperto";
        case XML_ERROR_DUPLICATE_ATTRIBUTE: return "attributo ripetuto";
        case XML_ERROR_JUNK_AFTER_DOC_ELEMENT: return "testo dopo la fine del documento";
        case XML_ERROR_PARAM_ENTITY_REF: return "riferimento a un'entita' parametro";
        case XML_ERROR_UNDEFINED_ENTITY: return "entita' non definita";
        case XML_ERROR_RECURSIVE_ENTITY_REF: return "riferimento ricorsivo a un'entita'";
        case XML_ERROR_ASYNC_ENTITY: return "entita' asincrona";
        case XML_ERROR_BAD_CHAR_REF: return "riferimento a un carattere non valido";
        case XML_ERROR_BINARY_ENTITY_REF: return "riferimento a un'entita' binaria";
        case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
            return "riferimento a un'entita' esterna in un attributo";
        case XML_ERROR_MISPLACED_XML_PI:
            return "dichiarazione XML non all'inizio del documento";
        case XML_ERROR_UNKNOWN_ENCODING: return "codifica sconosciuta";
        case XML_ERROR_INCORRECT_ENCODING: return "codifica dichiarata diversa da quella del testo";
        case XML_ERROR_UNCLOSED_CDATA_SECTION: return "sezione CDATA non chiusa";
        // Raised when the handler for external entities reports failure; the cause lies in that
        // handler's own work and is not told here.
        case XML_ERROR_EXTERNAL_ENTITY_HANDLING: return "errore in un'entita' esterna";
        case XML_ERROR_NOT_STANDALONE: return "documento non autonomo (standalone)";
        case XML_ERROR_UNEXPECTED_STATE: return "stato inatteso del lettore XML";
        case XML_ERROR_ENTITY_DECLARED_IN_PE: return "entita' dichiarata in un'entita' parametro";
        case XML_ERROR_UNBOUND_PREFIX: return "prefisso di uno spazio dei nomi non dichiarato";
        case XML_ERROR_UNDECLARING_PREFIX: return "prefisso di uno spazio dei nomi annullato";
        case XML_ERROR_INCOMPLETE_PE: return "entita' parametro incompleta";
        case XML_ERROR_XML_DECL: return "dichiarazione XML malformata";
        case XML_ERROR_TEXT_DECL: return "dichiarazione di testo malformata";
        case XML_ERROR_PUBLICID: return "identificatore pubblico con caratteri non ammessi";
        // Three codes share one text, so the message alone does not tell which reserved name was
        // misused.
        case XML_ERROR_RESERVED_PREFIX_XML:
        case XML_ERROR_RESERVED_PREFIX_XMLNS:
        case XML_ERROR_RESERVED_NAMESPACE_URI:
            return "uso non ammesso di un prefisso o di uno spazio dei nomi riservato";
        // An enumerator, not a macro: #ifdef can't test for it, and an Expat header too old to
        // declare it stops the build here.
        case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
            return "entita' che si espandono oltre il limite ammesso";
        // Also taken by codes Expat defines but the switch does not list: XML_ERROR_ABORTED, 35,
        // gives "errore XML 35".
        default: break;
    }
    return "errore XML " + std::to_string(codice);
}
