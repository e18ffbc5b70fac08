// A ZIP package written entry after entry as the bytes arrive. An entry is deflated once, while
// it is written, straight into the file: nothing of it waits uncompressed in memory or on disk.
// An entry of another package is copied as it is stored, its compressed bytes neither inflated
// nor deflated again. The order of the entries is free, since a reader goes by the directory
// written at the end: the worksheets can come first and the parts that list them last.
//
// Entries are written with zlib's minizip, which takes an entry's bytes in as many pieces as
// they come and stores bytes already compressed as they are; the source package of a copy is
// read with libzip, as the refresh reads it. Any failure, or a misuse (bytes outside an entry),
// ends the package and removes its file, as does the writer's end before a successful Chiude.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

struct zip;  // libzip's package (zip_t)

// zlib's level for the entries written. On a worksheet of 200,000 rows x 10 (109 MB of XML)
// level 2 deflates in 0.51 s to 14.3 MB, level 1 in 0.46 s to 16.1 MB, the default level 6 in
// 1.68 s to 12.3 MB (bench/bench_pacchetto.cpp): level 2 keeps most of the speed for half of
// level 1's extra size.
inline constexpr int kLivelloPacchetto = 2;

class ScrittorePacchetto {
public:
    // livello: zlib's deflate level, 1 (fastest) to 9 (smallest); 0 stores the entries.
    explicit ScrittorePacchetto(int livello = kLivelloPacchetto);
    ~ScrittorePacchetto();
    ScrittorePacchetto(const ScrittorePacchetto&) = delete;
    ScrittorePacchetto& operator=(const ScrittorePacchetto&) = delete;

    // Creates the file (or empties it). The messages name the file as mostrato when given (the
    // output a temporary file will become).
    bool Apre(const std::string& file, const std::string& mostrato = std::string());
    // An entry written piece by piece: its name in the package and its modification time.
    bool IniziaVoce(const std::string& nome, std::time_t quando);
    bool Scrive(const char* dati, std::size_t n);
    bool Scrive(const std::string& testo) { return Scrive(testo.data(), testo.size()); }
    bool FinisceVoce();
    // An entry whose bytes come already deflated (CompressoreVoce's pieces, joined), with the
    // size and CRC of the bytes they hold, given when it ends.
    bool IniziaVoceCompressa(const std::string& nome, std::time_t quando);
    bool FinisceVoceCompressa(uint64_t byte, uint32_t crc);
    // A whole entry from a text.
    bool Voce(const std::string& nome, const std::string& testo, std::time_t quando);
    // The entry of that index of another package, as it is stored there (its name, time,
    // method, compressed bytes and CRC), under nome when given.
    bool CopiaVoce(struct zip* sorgente, int64_t indice, const std::string& nome = std::string());
    // Writes the directory and closes the file: the package is whole.
    bool Chiude();

    // Why the last call failed, naming the file.
    const std::string& Errore() const { return Motivo; }

private:
    int Livello;
    std::string File;
    std::string Mostrato;  // the name the messages give the file
    void* Zip = nullptr;  // minizip's zipFile
    bool VoceAperta = false;
    bool VoceGrezza = false;  // the open entry takes bytes already compressed
    std::string Motivo;

    bool __Sbaglia(const std::string& motivo);
    bool __Apre(const std::string& nome, std::time_t quando, int metodo, bool grezza);
    void __Scarta();
};
