#include "LetturaABlocchi.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A buffer after the column's display size: room for a character of up to four bytes in each
// place and the terminator, at least kMinimo bytes; kIgnota when the driver gives no size.
constexpr SQLLEN kMinimo = 32;
constexpr SQLLEN kIgnota = 256;

bool Riuscita(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// The length of a fetched value's text as the export takes it: up to its first NUL, within the
// length the driver gives when that fits the buffer, else within the buffer.
std::size_t LunghezzaTesto(const char* testo, SQLLEN indicatore, SQLLEN buffer) {
    const SQLLEN limite = indicatore < 0 || indicatore >= buffer ? buffer : indicatore;
    return ::strnlen(testo, static_cast<std::size_t>(limite));
}

// Appends the bytes as hexadecimal text in capitals, two digits a byte.
void AggiungeEsadecimale(const unsigned char* byte, std::size_t quanti, std::string& testo) {
    static const char kCifre[] = "0123456789ABCDEF";
    const std::size_t inizio = testo.size();
    testo.resize(inizio + 2 * quanti);
    for (std::size_t i = 0; i < quanti; ++i) {
        testo[inizio + 2 * i] = kCifre[byte[i] >> 4];
        testo[inizio + 2 * i + 1] = kCifre[byte[i] & 0x0F];
    }
}

bool TipoBinario(SQLLEN tipo) {
    return tipo == SQL_BINARY || tipo == SQL_VARBINARY || tipo == SQL_LONGVARBINARY;
}

}  // namespace

LetturaABlocchi::LetturaABlocchi(wxDb& db, short numeroColonne, SQLLEN lunghezzaValore,
                                 int64_t righeAlPiu, SQLULEN righePerBlocco,
                                 std::size_t byteValoreLungo)
    : LetturaRighe(numeroColonne),
      Db(db),
      Hstmt(db.GetHSTMT()),
      LunghezzaValore(lunghezzaValore),
      ByteValoreLungo(lunghezzaValore > 0 &&
                              byteValoreLungo > static_cast<std::size_t>(lunghezzaValore - 1)
                          ? byteValoreLungo
                          : 0),
      Rimanenti(righeAlPiu > 0 ? righeAlPiu : -1),
      Colonne(Valori.size()),
      Blocchi(1) {
    SQLUINTEGER estensioni = 0;
    if (!Riuscita(SQLGetInfo(db.GetHDBC(), SQL_GETDATA_EXTENSIONS, &estensioni,
                             sizeof estensioni, nullptr))) {
        estensioni = 0;
    }

    // SQLGetData within a block of many rows (SQL_GD_BLOCK) is what reads a long value again.
    // A driver without it reads one row at a time: the SQLite driver, whose bound buffers cost
    // their whole size at every row (a value is copied padded to the buffer's length), so that
    // full-size buffers would cost more than the blocks save.
    righePerBlocco = std::max<SQLULEN>(righePerBlocco, 1);
    if ((estensioni & SQL_GD_BLOCK) == 0) righePerBlocco = 1;
    // MariaDB Connector/ODBC says it allows that, but its blocks of more than one row lose rows
    // and give values of other rows (3.1.15): one row at a time there too. It holds the rows in
    // the client whatever the block, so a block saves no trip to the server.
    char driver[64] = "";
    SQLSMALLINT lunghezzaDriver = 0;
    const bool mariaDb = Riuscita(SQLGetInfo(db.GetHDBC(), SQL_DRIVER_NAME, driver,
                                             sizeof driver, &lunghezzaDriver)) &&
                         std::strstr(driver, "maodbc") != nullptr;
    if (mariaDb) righePerBlocco = 1;
    // Without SQLGetData on bound columns every buffer has the full length: that of a long
    // value read whole, when asked.
    Rilettura = (estensioni & SQL_GD_BOUND) != 0;
    const SQLLEN intero =
        ByteValoreLungo > 0 ? static_cast<SQLLEN>(ByteValoreLungo) + 1 : LunghezzaValore;

    for (std::size_t c = 0; c < Colonne.size(); ++c) {
        ColonnaLegata& colonna = Colonne[c];
        colonna.dimensione = intero;
        // The same driver gives a BIT(1) as text as the bit's own byte, 0x00 or 0x01, where
        // ODBC has "0" and "1"; and a binary value as text as its bytes themselves, which a text
        // ends at the first zero byte. Its binary values are read as bytes and written as
        // hexadecimal text, as the SQLite and PostgreSQL drivers give them.
        if (mariaDb) {
            SQLLEN tipo = 0;
            if (Riuscita(SQLColAttribute(Hstmt, static_cast<SQLUSMALLINT>(c + 1),
                                         SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &tipo))) {
                colonna.bitGrezzo = tipo == SQL_BIT;
                colonna.binaria = TipoBinario(tipo);
                ConLunghi = ConLunghi || colonna.binaria;
            }
        }
        if (Rilettura) {
            SQLLEN ampiezza = 0;
            if (!Riuscita(SQLColAttributes(Hstmt, static_cast<SQLUSMALLINT>(c + 1),
                                           SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr,
                                           &ampiezza))) {
                ampiezza = 0;
            }
            const SQLLEN voluta = ampiezza > 0 && ampiezza < LunghezzaValore
                                      ? std::max(ampiezza * 4 + 1, kMinimo)
                                      : kIgnota;
            colonna.dimensione = std::min(voluta, LunghezzaValore);
            colonna.rilegge = colonna.dimensione < intero || colonna.binaria;
            ConLunghi = ConLunghi || colonna.rilegge;
        }
        PassoRiga += static_cast<std::size_t>(colonna.dimensione) + sizeof(SQLLEN);
    }

    // The block: as asked within kByteBlocco, or what the driver takes instead (01S02), or one
    // row.
    righePerBlocco = std::min<SQLULEN>(
        righePerBlocco, std::max<std::size_t>(kByteBlocco / std::max<std::size_t>(PassoRiga, 1), 1));
    SQLRETURN rc = SQLSetStmtAttr(Hstmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                  reinterpret_cast<SQLPOINTER>(righePerBlocco), 0);
    SQLULEN preso = 1;
    if (Riuscita(rc) &&
        Riuscita(SQLGetStmtAttr(Hstmt, SQL_ATTR_ROW_ARRAY_SIZE, &preso, 0, nullptr)) &&
        preso >= 1) {
        BloccoRighe = std::min(preso, righePerBlocco);
    }
    SQLSetStmtAttr(Hstmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(BloccoRighe), 0);
    StatiRighe.reset(new SQLUSMALLINT[BloccoRighe]());
    SQLSetStmtAttr(Hstmt, SQL_ATTR_ROW_STATUS_PTR, StatiRighe.get(), 0);
    SQLSetStmtAttr(Hstmt, SQL_ATTR_ROWS_FETCHED_PTR, &RigheNelBlocco, 0);

    // A block place: every column's indicators, then every column's buffers.
    std::size_t inizio = 0;
    for (ColonnaLegata& colonna : Colonne) {
        colonna.inizioIndicatori = inizio;
        inizio += sizeof(SQLLEN) * BloccoRighe;
    }
    for (ColonnaLegata& colonna : Colonne) {
        colonna.inizioTesti = inizio;
        inizio += static_cast<std::size_t>(colonna.dimensione) * BloccoRighe;
    }
    PassoBlocco = (inizio + sizeof(SQLLEN) - 1) / sizeof(SQLLEN) * sizeof(SQLLEN);

    Legato = true;
    if (!Lega()) {
        Db.KeepStatementDiagnostics();
        Guasto = true;
    }
}

LetturaABlocchi::~LetturaABlocchi() {
    if (!Legato) return;
    SQLFreeStmt(Hstmt, SQL_UNBIND);
    SQLSetStmtAttr(Hstmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(Hstmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(Hstmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    if (Blocchi.size() > 1) SQLSetStmtAttr(Hstmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0);
}

bool LetturaABlocchi::Lega() {
    const std::size_t parole = (PrimoPosto + Blocchi.size()) * PassoBlocco / sizeof(SQLLEN);
    Area.reset(new SQLLEN[std::max<std::size_t>(parole, 1)]());
    char* const base = reinterpret_cast<char*>(Area.get());
    for (std::size_t c = 0; c < Colonne.size(); ++c) {
        const ColonnaLegata& colonna = Colonne[c];
        const SQLRETURN rc =
            SQLBindCol(Hstmt, static_cast<SQLUSMALLINT>(c + 1),
                       colonna.binaria ? SQL_C_BINARY : SQL_C_CHAR,
                       base + colonna.inizioTesti, colonna.dimensione,
                       reinterpret_cast<SQLLEN*>(base + colonna.inizioIndicatori));
        if (!Riuscita(rc)) return false;
    }
    return true;
}

bool LetturaABlocchi::Anello(std::size_t posti) {
    if (Guasto) return Blocchi.size() >= posti;
    if (posti <= Blocchi.size()) return true;
    Spostamento = 0;
    if (!Riuscita(SQLSetStmtAttr(Hstmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &Spostamento, 0))) {
        return false;
    }
    // The columns are bound to a place of their own that holds no rows: after a value was read
    // again, the SQLite driver's next fetch writes that value's length to the column's
    // indicator as bound, without the offset.
    PrimoPosto = 1;
    Blocchi.resize(posti);
    if (!Lega()) {
        Db.KeepStatementDiagnostics();
        Guasto = true;
    }
    return true;
}

const char* LetturaABlocchi::Testo(std::size_t posto, std::size_t colonna, SQLULEN riga) const {
    const ColonnaLegata& legata = Colonne[colonna];
    return reinterpret_cast<const char*>(Area.get()) + (PrimoPosto + posto) * PassoBlocco +
           legata.inizioTesti +
           static_cast<std::size_t>(legata.dimensione) * riga;
}

SQLLEN LetturaABlocchi::Indicatore(std::size_t posto, std::size_t colonna, SQLULEN riga) const {
    return Area[((PrimoPosto + posto) * PassoBlocco + Colonne[colonna].inizioIndicatori) /
                    sizeof(SQLLEN) +
                riga];
}

LetturaABlocchi::Esito LetturaABlocchi::Prossima() {
    const Blocco* blocco = &Blocchi[0].blocco;
    while (RigaCorrente >= blocco->righe) {
        if (blocco->dopo != Riga) return blocco->dopo;
        blocco = &Carica(0);
        RigaCorrente = 0;
    }
    ValoriDellaRiga(0, RigaCorrente, Valori);
    ++RigaCorrente;
    return Riga;
}

const LetturaABlocchi::Blocco& LetturaABlocchi::Carica(std::size_t posto) {
    Posto& luogo = Blocchi[posto];
    Blocco& blocco = luogo.blocco;
    luogo.lunghi.clear();
    luogo.testi.clear();
    blocco = Blocco{};
    if (Guasto) {
        blocco.dopo = Errore;
        return blocco;
    }
    if (DatiFiniti || Rimanenti == 0) {
        blocco.dopo = Fine;
        return blocco;
    }
    if (Rimanenti > 0 && static_cast<SQLULEN>(Rimanenti) < BloccoRighe) {
        SQLSetStmtAttr(Hstmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(Rimanenti),
                       0);
    }
    RigheNelBlocco = 0;
    Spostamento = (PrimoPosto + posto) * PassoBlocco;
    const SQLRETURN rc = SQLFetchScroll(Hstmt, SQL_FETCH_NEXT, 0);
    if (rc == SQL_NO_DATA) {
        DatiFiniti = true;
        blocco.dopo = Fine;
        return blocco;
    }
    if (!Riuscita(rc)) {
        Db.KeepStatementDiagnostics();
        Guasto = true;
        blocco.dopo = Errore;
        return blocco;
    }
    const SQLULEN righe = std::min(RigheNelBlocco, BloccoRighe);
    if (righe == 0) {
        DatiFiniti = true;
        blocco.dopo = Fine;
        return blocco;
    }
    if (Rimanenti > 0) Rimanenti -= static_cast<int64_t>(righe);

    // The rows before the first that failed can be read; the records are the fetch's: read
    // them before any other call.
    SQLULEN buone = righe;
    for (SQLULEN r = 0; r < righe; ++r) {
        if (StatiRighe[r] == SQL_ROW_ERROR) {
            Db.KeepStatementDiagnostics();
            buone = r;
            break;
        }
    }
    blocco.righe = RileggeLunghi(posto, buone);
    if (blocco.righe < righe) {
        Guasto = true;
        blocco.dopo = Errore;
    }
    return blocco;
}

SQLULEN LetturaABlocchi::RileggeLunghi(std::size_t posto, SQLULEN righe) {
    if (!ConLunghi) return righe;
    Posto& luogo = Blocchi[posto];
    for (SQLULEN r = 0; r < righe; ++r) {
        bool posizionato = BloccoRighe == 1;
        for (std::size_t c = 0; c < Colonne.size(); ++c) {
            const ColonnaLegata& colonna = Colonne[c];
            if (!colonna.rilegge && !colonna.binaria) continue;
            const SQLLEN indicatore = Indicatore(posto, c, r);
            if (colonna.binaria) {
                if (indicatore == SQL_NULL_DATA) continue;
                Lungo& lungo = luogo.lunghi.emplace_back();
                lungo.riga = r;
                lungo.colonna = c;
                lungo.inizio = luogo.testi.size();
                const bool intero =
                    indicatore != SQL_NO_TOTAL && indicatore <= colonna.dimensione;
                if (intero || !colonna.rilegge) {
                    // The bytes are all in the buffer, or they cannot be read again.
                    const auto quanti = static_cast<std::size_t>(
                        intero ? indicatore : colonna.dimensione);
                    AggiungeEsadecimale(
                        reinterpret_cast<const unsigned char*>(Testo(posto, c, r)), quanti,
                        luogo.testi);
                    TagliaTesto(luogo, lungo, !intero);
                    continue;
                }
                if (!posizionato) {
                    const SQLRETURN rc = SQLSetPos(Hstmt, static_cast<SQLSETPOSIROW>(r + 1),
                                                   SQL_POSITION, SQL_LOCK_NO_CHANGE);
                    if (!Riuscita(rc)) {
                        Db.KeepStatementDiagnostics();
                        luogo.lunghi.pop_back();
                        return r;
                    }
                    posizionato = true;
                }
                if (!LeggeBinario(c, luogo, lungo)) {
                    luogo.lunghi.pop_back();
                    return r;
                }
                continue;
            }
            if (indicatore != SQL_NO_TOTAL &&
                (indicatore == SQL_NULL_DATA || indicatore < colonna.dimensione)) {
                continue;
            }

            // Longer than its buffer: read it again, as GetData would, or whole.
            if (!posizionato) {
                const SQLRETURN rc = SQLSetPos(Hstmt, static_cast<SQLSETPOSIROW>(r + 1),
                                               SQL_POSITION, SQL_LOCK_NO_CHANGE);
                if (!Riuscita(rc)) {
                    Db.KeepStatementDiagnostics();
                    return r;
                }
                posizionato = true;
            }
            Lungo& lungo = luogo.lunghi.emplace_back();
            lungo.riga = r;
            lungo.colonna = c;
            lungo.inizio = luogo.testi.size();
            if (!LeggeValore(c, luogo, lungo)) {
                luogo.lunghi.pop_back();
                return r;
            }
        }
    }
    return righe;
}

bool LetturaABlocchi::LeggeValore(std::size_t colonna, Posto& luogo, Lungo& lungo) {
    // The bytes of the value kept: GetData's, or those of a long value read whole.
    const std::size_t massimo = ByteValoreLungo > 0
                                    ? ByteValoreLungo
                                    : static_cast<std::size_t>(LunghezzaValore - 1);
    std::string& testi = luogo.testi;
    std::size_t letti = 0;
    // The first part as GetData reads it; each further part, straight into the place's texts,
    // as long as what the driver says remains, within the bytes kept.
    std::size_t buffer = static_cast<std::size_t>(LunghezzaValore);
    for (;;) {
        testi.resize(lungo.inizio + letti + buffer);
        SQLLEN indicatore = 0;
        const SQLRETURN rc =
            SQLGetData(Hstmt, static_cast<SQLUSMALLINT>(colonna + 1), SQL_C_CHAR,
                       &testi[lungo.inizio + letti], static_cast<SQLLEN>(buffer), &indicatore);
        if (rc == SQL_NO_DATA && letti > 0) break;  // the part before was the last
        if (!Riuscita(rc)) {
            Db.KeepStatementDiagnostics();
            testi.resize(lungo.inizio);
            return false;
        }
        if (indicatore == SQL_NULL_DATA) {
            lungo.valore.nullo = true;
            testi.resize(lungo.inizio);
            return true;
        }
        const bool oltre = indicatore == SQL_NO_TOTAL || indicatore >= static_cast<SQLLEN>(buffer);
        const std::size_t parte = oltre ? buffer - 1 : static_cast<std::size_t>(indicatore);
        letti += parte;
        if (!oltre) break;
        if (letti >= massimo) {
            lungo.valore.troncato = true;
            break;
        }
        std::size_t resta = massimo - letti;
        if (indicatore != SQL_NO_TOTAL) {
            resta = std::min(resta, static_cast<std::size_t>(indicatore) - parte);
        }
        buffer = resta + 1;
    }
    // As the export takes a text: up to its first NUL.
    lungo.valore.lunghezza = ::strnlen(testi.data() + lungo.inizio, letti);
    testi.resize(lungo.inizio + lungo.valore.lunghezza);
    return true;
}

std::size_t LetturaABlocchi::ByteTenuti() const {
    return ByteValoreLungo > 0 ? ByteValoreLungo : static_cast<std::size_t>(LunghezzaValore - 1);
}

void LetturaABlocchi::TagliaTesto(Posto& luogo, Lungo& lungo, bool oltre) const {
    std::size_t lunghezza = luogo.testi.size() - lungo.inizio;
    lungo.valore.troncato = oltre || lunghezza > ByteTenuti();
    lunghezza = std::min(lunghezza, ByteTenuti());
    luogo.testi.resize(lungo.inizio + lunghezza);
    lungo.valore.lunghezza = lunghezza;
}

bool LetturaABlocchi::LeggeBinario(std::size_t colonna, Posto& luogo, Lungo& lungo) {
    // The bytes whose digits are kept, and one more that tells whether the value goes on.
    const std::size_t voluti = (ByteTenuti() + 1) / 2 + 1;
    constexpr std::size_t kPezzo = 64 * 1024;
    if (Pezzo.size() < std::min(voluti, kPezzo)) Pezzo.resize(std::min(voluti, kPezzo));
    std::size_t letti = 0;
    while (letti < voluti) {
        const std::size_t chiesti = std::min(Pezzo.size(), voluti - letti);
        SQLLEN indicatore = 0;
        const SQLRETURN rc =
            SQLGetData(Hstmt, static_cast<SQLUSMALLINT>(colonna + 1), SQL_C_BINARY, Pezzo.data(),
                       static_cast<SQLLEN>(chiesti), &indicatore);
        if (rc == SQL_NO_DATA) break;  // the part before was the last
        if (!Riuscita(rc)) {
            Db.KeepStatementDiagnostics();
            luogo.testi.resize(lungo.inizio);
            return false;
        }
        if (indicatore == SQL_NULL_DATA) {
            lungo.valore.nullo = true;
            return true;
        }
        const bool altro =
            indicatore == SQL_NO_TOTAL || indicatore > static_cast<SQLLEN>(chiesti);
        const std::size_t parte = altro ? chiesti : static_cast<std::size_t>(indicatore);
        AggiungeEsadecimale(Pezzo.data(), parte, luogo.testi);
        letti += parte;
        if (!altro) break;
    }
    TagliaTesto(luogo, lungo, false);
    return true;
}

void LetturaABlocchi::ValoriDellaRiga(std::size_t posto, SQLULEN riga,
                             std::vector<Valore>& valori) const {
    const Posto& luogo = Blocchi[posto];
    for (std::size_t c = 0; c < Colonne.size(); ++c) {
        const ColonnaLegata& colonna = Colonne[c];
        Valore& valore = valori[c];
        valore = Valore{};
        const SQLLEN indicatore = Indicatore(posto, c, riga);
        if (indicatore == SQL_NULL_DATA) {
            valore.nullo = true;
            continue;
        }
        const bool oltre = indicatore == SQL_NO_TOTAL || indicatore >= colonna.dimensione;
        if ((oltre && colonna.rilegge) || colonna.binaria) {
            // Read again when its block was fetched.
            const auto lungo = std::lower_bound(
                luogo.lunghi.begin(), luogo.lunghi.end(), std::make_pair(riga, c),
                [](const Lungo& l, const std::pair<SQLULEN, std::size_t>& dove) {
                    return l.riga < dove.first || (l.riga == dove.first && l.colonna < dove.second);
                });
            if (lungo != luogo.lunghi.end() && lungo->riga == riga && lungo->colonna == c) {
                valore = lungo->valore;
                valore.testo = luogo.testi.data() + lungo->inizio;
                continue;
            }
        }
        const char* testo = Testo(posto, c, riga);
        valore.testo = testo;
        valore.lunghezza = LunghezzaTesto(testo, indicatore, colonna.dimensione);
        valore.troncato = oltre;
        if (colonna.bitGrezzo && valore.lunghezza <= 1 &&
            (valore.lunghezza == 0 || testo[0] == '\x01')) {
            valore.testo = valore.lunghezza == 0 ? "0" : "1";  // the NUL reads as no text
            valore.lunghezza = 1;
        }
    }
}
