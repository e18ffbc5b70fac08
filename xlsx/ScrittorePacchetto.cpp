/*
 * Writes a ZIP package through minizip, with at most one entry open at a time. Entries start in
 * __Apre, whether deflated here or handed over already compressed, take their bytes through
 * Scrive, and end with the finishing call of their own kind, which VoceGrezza decides. CopiaVoce
 * drives the same steps from an entry read with libzip. Failures between Apre and the final
 * zipClose go through __Sbaglia, which discards the package and its file, so the caller must start
 * again from Apre.
 */
#include "ScrittorePacchetto.h"

#include <minizip/zip.h>
#include <zip.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace {

zipFile Pacchetto(void* zip) { return static_cast<zipFile>(zip); }

// A name beyond ASCII is marked as UTF-8 in its entry's flags.
bool OltreAscii(const std::string& nome) {
    for (const char c : nome) {
        // The cast matters where char is signed: the first byte of "è", 0xC3, would be negative
        // there and pass for ASCII.
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

// The entry's time as the package holds it: the local time of day and date.
zip_fileinfo InfoVoce(std::time_t quando) {
    zip_fileinfo info;
    // The zeroed dosDate makes minizip take the time from tmz_date, filled in below.
    std::memset(&info, 0, sizeof info);
    std::tm t{};
    // tm_year counts from 1900, so a time of 0 in UTC gives 70 and becomes 1 January 1980, as does
    // a time that localtime_r cannot convert.
    if (::localtime_r(&quando, &t) == nullptr || t.tm_year < 80) {
        t = std::tm{};
        t.tm_year = 80;  // the first date a package can hold: 1 January 1980
        t.tm_mday = 1;
    }
    info.tmz_date.tm_sec = static_cast<uInt>(t.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(t.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(t.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(t.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(t.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(t.tm_year + 1900);
    return info;
}

}  // namespace

ScrittorePacchetto::ScrittorePacchetto(int livello)
    : Livello(livello < 0 ? 0 : livello > 9 ? 9 : livello) {}

ScrittorePacchetto::~ScrittorePacchetto() { __Scarta(); }

// Does nothing once Zip is null, so it can run repeatedly, and the destructor leaves a package
// finished by Chiude on disk. While Zip is set the package is incomplete, and its file is removed
// after closing.
void ScrittorePacchetto::__Scarta() {
    if (Zip == nullptr) return;
    if (VoceAperta) zipCloseFileInZip(Pacchetto(Zip));
    zipClose(Pacchetto(Zip), nullptr);
    Zip = nullptr;
    VoceAperta = false;
    ::unlink(File.c_str());
}

bool ScrittorePacchetto::__Sbaglia(const std::string& motivo) {
    // motivo is already a string here, so the closing calls in __Scarta cannot change an errno
    // text in it. A later call that fails replaces Motivo: read Errore before calling again.
    Motivo = "Errore in scrittura del file '" + Mostrato + "': " + motivo;
    __Scarta();
    return false;
}

bool ScrittorePacchetto::Apre(const std::string& file, const std::string& mostrato) {
    // Must come before File changes: it deletes the unfinished package still open under the old
    // name.
    __Scarta();
    File = file;
    Mostrato = mostrato.empty() ? file : mostrato;
    Motivo.clear();
    errno = 0;
    Zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    if (Zip == nullptr) {
        Motivo = "Errore in scrittura del file '" + Mostrato + "': impossibile crearlo" +
                 (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string());
        return false;
    }
    return true;
}

bool ScrittorePacchetto::__Apre(const std::string& nome, std::time_t quando, int metodo,
                                bool grezza) {
    if (Zip == nullptr) {
        Motivo = "Errore in scrittura del file '" + Mostrato + "': il pacchetto non e' aperto";
        return false;
    }
    if (VoceAperta) return __Sbaglia("la voce precedente non e' finita prima di " + nome);
    const zip_fileinfo info = InfoVoce(quando);
    // A copied entry's level only sets the flags that tell how hard it was compressed.
    const int livello = metodo == Z_DEFLATED ? (grezza ? Z_DEFAULT_COMPRESSION : Livello) : 0;
    errno = 0;
    // The negative window bits ask for bare deflate data without zlib's header, as ZIP entries
    // hold it. Bit 11 of the flags marks the name as UTF-8; with raw set, minizip stores the bytes
    // as given.
    const int esito = zipOpenNewFileInZip4_64(
        Pacchetto(Zip), nome.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, metodo, livello,
        grezza ? 1 : 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
        OltreAscii(nome) ? 1u << 11 : 0u, 0);
    if (esito != ZIP_OK) {
        return __Sbaglia("impossibile scrivere la parte " + nome +
                         (errno != 0 ? std::string(" (") + std::strerror(errno) + ")"
                                     : std::string()));
    }
    VoceAperta = true;
    VoceGrezza = grezza;
    return true;
}

bool ScrittorePacchetto::IniziaVoce(const std::string& nome, std::time_t quando) {
    return __Apre(nome, quando, Livello > 0 ? Z_DEFLATED : 0, false);
}

bool ScrittorePacchetto::Scrive(const char* dati, std::size_t n) {
    if (!VoceAperta) return __Sbaglia("nessuna parte aperta");
    while (n > 0) {
        // minizip takes an unsigned length, so larger blocks are split: 5,000,000,000 bytes go as
        // two pieces of 2,147,483,647 and one of 705,032,706. With n at 0 nothing is written.
        const unsigned pezzo = n > UINT_MAX / 2 ? UINT_MAX / 2 : static_cast<unsigned>(n);
        errno = 0;
        if (zipWriteInFileInZip(Pacchetto(Zip), dati, pezzo) != ZIP_OK) {
            return __Sbaglia(errno != 0 ? std::strerror(errno)
                                        : "impossibile comprimere i dati");
        }
        dati += pezzo;
        n -= pezzo;
    }
    return true;
}

bool ScrittorePacchetto::IniziaVoceCompressa(const std::string& nome, std::time_t quando) {
    return __Apre(nome, quando, Z_DEFLATED, true);
}

bool ScrittorePacchetto::FinisceVoceCompressa(uint64_t byte, uint32_t crc) {
    if (!VoceAperta || !VoceGrezza) return __Sbaglia("nessuna parte compressa aperta");
    // Cleared before the close, so that if it fails __Scarta does not close the same entry again.
    VoceAperta = false;
    errno = 0;
    // minizip saw only compressed bytes here, so the original size and CRC must come from the
    // caller.
    if (zipCloseFileInZipRaw64(Pacchetto(Zip), byte, crc) != ZIP_OK) {
        return __Sbaglia(errno != 0 ? std::strerror(errno) : "impossibile finire una parte");
    }
    return true;
}

bool ScrittorePacchetto::FinisceVoce() {
    if (!VoceAperta || VoceGrezza) return __Sbaglia("nessuna parte aperta");
    VoceAperta = false;
    errno = 0;
    if (zipCloseFileInZip(Pacchetto(Zip)) != ZIP_OK) {
        return __Sbaglia(errno != 0 ? std::strerror(errno) : "impossibile finire una parte");
    }
    return true;
}

bool ScrittorePacchetto::Voce(const std::string& nome, const std::string& testo,
                              std::time_t quando) {
    // Stops at the first failure, so Motivo keeps its cause instead of a later "nessuna parte
    // aperta".
    return IniziaVoce(nome, quando) && Scrive(testo) && FinisceVoce();
}

bool ScrittorePacchetto::CopiaVoce(struct zip* sorgente, int64_t indice, const std::string& nome) {
    zip_stat_t stato;
    zip_stat_init(&stato);
    const zip_uint64_t voce = static_cast<zip_uint64_t>(indice);
    const zip_uint64_t servono = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE |
                                 ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    // libzip sets a bit in valid for each field it could fill; a field without its bit must not be
    // used.
    if (indice < 0 || zip_stat_index(sorgente, voce, 0, &stato) != 0 ||
        (stato.valid & servono) != servono) {
        return __Sbaglia("impossibile leggere la parte numero " + std::to_string(indice) +
                         " della cartella d'origine");
    }
    const std::string nomeVoce = nome.empty() ? std::string(stato.name) : nome;
    const std::time_t quando = (stato.valid & ZIP_STAT_MTIME) ? stato.mtime : std::time(nullptr);
    // __Apre writes entries without password or encryption flag, so an encrypted one cannot be
    // copied raw and is read decoded.
    const bool cifrata = (stato.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
                         stato.encryption_method != ZIP_EM_NONE;
    // Stored and deflated entries are copied as they are; any other method is read through
    // libzip and written again.
    const bool grezza = !cifrata && (stato.comp_method == ZIP_CM_STORE ||
                                     stato.comp_method == ZIP_CM_DEFLATE);
    zip_file_t* file = zip_fopen_index(sorgente, voce, grezza ? ZIP_FL_COMPRESSED : 0);
    if (file == nullptr) {
        return __Sbaglia("impossibile leggere la parte " + nomeVoce + " della cartella d'origine (" +
                         zip_strerror(sorgente) + ")");
    }
    const bool aperta = grezza ? __Apre(nomeVoce, quando,
                                        stato.comp_method == ZIP_CM_DEFLATE ? Z_DEFLATED : 0, true)
                               : IniziaVoce(nomeVoce, quando);
    if (!aperta) {
        zip_fclose(file);
        return false;
    }
    char blocco[65536];
    zip_int64_t letti = 0;
    while ((letti = zip_fread(file, blocco, sizeof blocco)) > 0) {
        if (!Scrive(blocco, static_cast<std::size_t>(letti))) {
            zip_fclose(file);
            return false;
        }
    }
    if (letti < 0) {
        // Copied before zip_fclose, which frees the text's owner.
        const std::string motivo = zip_file_strerror(file);
        zip_fclose(file);
        return __Sbaglia("impossibile leggere la parte " + nomeVoce +
                         " della cartella d'origine (" + motivo + ")");
    }
    zip_fclose(file);
    return grezza ? FinisceVoceCompressa(stato.size, stato.crc) : FinisceVoce();
}

bool ScrittorePacchetto::Chiude() {
    if (Zip == nullptr) {
        Motivo = "Errore in scrittura del file '" + Mostrato + "': il pacchetto non e' aperto";
        return false;
    }
    if (VoceAperta) return __Sbaglia("una parte non e' finita");
    errno = 0;
    const int esito = zipClose(Pacchetto(Zip), nullptr);
    // zipClose releases the handle even when it fails, so Zip is cleared before the result is
    // checked. __Scarta would then return at once, which is why this failure sets its message and
    // removes the file here rather than through __Sbaglia.
    Zip = nullptr;
    if (esito != ZIP_OK) {
        Motivo = "Errore in scrittura del file '" + Mostrato + "': " +
                 (errno != 0 ? std::strerror(errno) : "impossibile scrivere l'indice del pacchetto");
        ::unlink(File.c_str());
        return false;
    }
    return true;
}
