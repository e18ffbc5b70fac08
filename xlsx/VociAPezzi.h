// Package entries made of pieces deflated at different times. A worksheet's rows are deflated
// once, as they arrive, into a file that has no name (RigheCompresse); when the worksheet is
// done, its entry (VoceAPezzi) is written from texts known only then (its head, a formula
// that names rows written later) deflated in between, and from ranges of those rows copied as
// they are, without inflating them. Nothing of the rows lies on the disk uncompressed, and the
// rows' file holds only what the package does not hold yet: a range copied is freed.
#pragma once

#include "CompressoreVoce.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class ScrittorePacchetto;

class RigheCompresse {
public:
    RigheCompresse() = default;
    ~RigheCompresse();
    RigheCompresse(const RigheCompresse&) = delete;
    RigheCompresse& operator=(const RigheCompresse&) = delete;

    // Makes the file in the folder of accantoA (the package's output), on the disk that will
    // hold the package rather than in a folder that may live in memory. livello: zlib's.
    bool Apre(const std::string& accantoA, int livello);
    bool Scrive(const char* dati, std::size_t n);
    bool Scrive(const std::string& testo) { return Scrive(testo.data(), testo.size()); }
    // Ends the piece under way: a range can start or end at the bytes written so far (Byte()).
    bool Segna();
    // Bytes given so far, uncompressed.
    uint64_t Byte() const { return Scritti; }
    // Forgets every piece, for the rows of another worksheet.
    bool Svuota();

    // Why the last call failed.
    const std::string& Errore() const { return Motivo; }

private:
    friend class VoceAPezzi;
    struct Segno {
        uint64_t byte;      // uncompressed bytes before it
        uint64_t compressi; // compressed bytes before it, in the file
        ImprontaVoce pezzo; // of the bytes since the mark before
    };
    int File = -1;
    int Livello = 0;
    std::unique_ptr<CompressoreVoce> Compressore;
    std::vector<Segno> Segni;  // the first at 0
    uint64_t Scritti = 0;
    uint64_t InFile = 0;     // compressed bytes written to the file
    std::string Motivo;

    void __Nuovo();
    bool __Sbaglia(const std::string& cosa);
    // The index of the mark at byte, or -1.
    long __Segno(uint64_t byte) const;
};

class VoceAPezzi {
public:
    VoceAPezzi(ScrittorePacchetto& pacchetto, int livello);
    ~VoceAPezzi();
    VoceAPezzi(const VoceAPezzi&) = delete;
    VoceAPezzi& operator=(const VoceAPezzi&) = delete;

    bool Inizia(const std::string& nome, std::time_t quando);
    // Text, deflated now.
    bool Testo(const char* dati, std::size_t n);
    bool Testo(const std::string& testo) { return Testo(testo.data(), testo.size()); }
    // The rows' bytes from da to a, two of its marks, copied as they were deflated. A range is
    // taken once: its blocks are given back to the file system then.
    bool Righe(RigheCompresse& righe, uint64_t da, uint64_t a);
    bool Finisce();

    // Why the last call failed, in the package's words or the rows' file's.
    const std::string& Errore() const { return Motivo; }

private:
    ScrittorePacchetto& Pacchetto;
    // Of the text pieces, one stream paused between them and started over for each entry: a
    // piece after rows needs no new stream's set-up, which a worksheet with a formula in many
    // rows would pay at each of them.
    std::unique_ptr<CompressoreVoce> Compressore;
    ImprontaVoce Intera;  // of the entry's bytes before the text under way
    bool Aperta = false;
    bool InCorso = false;  // text given since the last piece ended
    std::string Motivo;

    bool __ChiudeTesto(bool ultimo);
};
