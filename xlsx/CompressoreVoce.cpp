#include "CompressoreVoce.h"

#include <zlib.h>

#include <climits>

struct CompressoreVoce::Stato {
    z_stream z{};
    char fuori[65536];
};

ImprontaVoce Unisce(const ImprontaVoce& a, const ImprontaVoce& b) {
    ImprontaVoce unite;
    unite.byte = a.byte + b.byte;
    unite.crc = static_cast<uint32_t>(
        crc32_combine64(a.crc, b.crc, static_cast<z_off64_t>(b.byte)));
    return unite;
}

CompressoreVoce::CompressoreVoce(int livello, Uscita uscita) : Z(new Stato), Fuori(std::move(uscita)) {
    // A raw stream, as a package entry holds it: no zlib header, no trailer.
    if (deflateInit2(&Z->z, livello, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        Rotto = true;
    }
}

CompressoreVoce::~CompressoreVoce() {
    deflateEnd(&Z->z);  // refuses a stream that never started, harmlessly
    delete Z;
}

bool CompressoreVoce::__Comprime(const char* dati, std::size_t n, int modo) {
    if (Rotto) return false;
    while (true) {
        const std::size_t pezzo = n > UINT_MAX / 2 ? UINT_MAX / 2 : n;
        Z->z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dati));
        Z->z.avail_in = static_cast<uInt>(pezzo);
        dati += pezzo;
        n -= pezzo;
        const int passo = n == 0 ? modo : Z_NO_FLUSH;
        do {
            Z->z.next_out = reinterpret_cast<Bytef*>(Z->fuori);
            Z->z.avail_out = sizeof Z->fuori;
            const int esito = deflate(&Z->z, passo);
            if (esito == Z_STREAM_ERROR) return !(Rotto = true);
            const std::size_t prodotti = sizeof Z->fuori - Z->z.avail_out;
            if (prodotti > 0 && !Fuori(Z->fuori, prodotti)) return !(Rotto = true);
            Usciti += prodotti;
            // The input is taken, and a flush whole, when the compressor had room to spare.
        } while (Z->z.avail_out == 0);
        if (n == 0) return true;
    }
}

bool CompressoreVoce::Scrive(const char* dati, std::size_t n) {
    if (n == 0) return !Rotto;
    if (PezzoFinito) {
        Prima = Unisce(Prima, Dati);
        Dati = ImprontaVoce();
        PezzoFinito = false;
    }
    Dati.crc = static_cast<uint32_t>(crc32_z(Dati.crc, reinterpret_cast<const Bytef*>(dati), n));
    Dati.byte += n;
    return __Comprime(dati, n, Z_NO_FLUSH);
}

// A full flush forgets what came before: a piece refers to no byte of the pieces before it,
// so that it can follow another piece than the one it followed here.
bool CompressoreVoce::Pausa() {
    if (PezzoFinito) {  // an empty piece
        Prima = Unisce(Prima, Dati);
        Dati = ImprontaVoce();
    }
    PezzoFinito = true;
    return __Comprime("", 0, Z_FULL_FLUSH);
}

bool CompressoreVoce::Finisce() { return __Comprime("", 0, Z_FINISH); }

void CompressoreVoce::Ricomincia() {
    Rotto = deflateReset(&Z->z) != Z_OK;
    Prima = Dati = ImprontaVoce();
    PezzoFinito = false;
    Usciti = 0;
}
