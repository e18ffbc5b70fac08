// The bytes of a package entry deflated as they arrive, in pieces that can be joined: a piece
// ends on a byte boundary and is no deflate stream's last (Pausa), so that the entry can be
// written as pieces made at different times, each compressed once: a worksheet's head, known
// only when its rows are done, before the rows deflated while they came. The entry's CRC and
// size are those of the pieces joined (Unisce).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// What a piece of an entry holds: its bytes before compression and their CRC-32.
struct ImprontaVoce {
    uint64_t byte = 0;
    uint32_t crc = 0;
};

// The CRC and size of the bytes of a followed by those of b.
ImprontaVoce Unisce(const ImprontaVoce& a, const ImprontaVoce& b);

class CompressoreVoce {
public:
    // The compressed bytes go to uscita as they come, a block of up to 64 KiB at a time; a
    // false from it ends the compression (Errore stays false: the sink keeps its own reason).
    using Uscita = std::function<bool(const char* dati, std::size_t n)>;

    CompressoreVoce(int livello, Uscita uscita);
    ~CompressoreVoce();
    CompressoreVoce(const CompressoreVoce&) = delete;
    CompressoreVoce& operator=(const CompressoreVoce&) = delete;

    bool Scrive(const char* dati, std::size_t n);
    bool Scrive(const std::string& testo) { return Scrive(testo.data(), testo.size()); }
    // Ends the piece so that another can follow it in the same entry; the compressor goes on
    // with a fresh one.
    bool Pausa();
    // Ends the entry's last piece.
    bool Finisce();
    // Starts over, for another entry: the same stream's memory, nothing of what it held.
    void Ricomincia();

    // The bytes given since the start and their CRC.
    ImprontaVoce Impronta() const { return Unisce(Prima, Dati); }
    // Those of the piece under way, or of the one Pausa just ended.
    const ImprontaVoce& ImprontaPezzo() const { return Dati; }
    // Compressed bytes given to the sink since the start.
    uint64_t Compressi() const { return Usciti; }

private:
    struct Stato;
    Stato* Z;
    Uscita Fuori;
    ImprontaVoce Prima;  // of the pieces before the last Pausa
    ImprontaVoce Dati;   // of the piece since then
    bool PezzoFinito = false;
    uint64_t Usciti = 0;
    bool Rotto = false;

    bool __Comprime(const char* dati, std::size_t n, int modo);
};
