#include "LetturaABlocchi.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

LetturaABlocchi::LetturaABlocchi(wxDb& db, short numeroColonne, SQLLEN lunghezzaValore,
                                 int64_t righeAlPiu, SQLULEN righePerBlocco)
    : LetturaRighe(numeroColonne),
      Db(db),
      Hstmt(db.GetHSTMT()),
      LunghezzaValore(lunghezzaValore),
      Rimanenti(righeAlPiu > 0 ? righeAlPiu : -1),
      Colonne(Valori.size()) {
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
    // The block: as asked, or what the driver takes instead (01S02), or one row.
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

    // Without SQLGetData on bound columns every buffer has the full length.
    Rilettura = (estensioni & SQL_GD_BOUND) != 0 &&
                (BloccoRighe == 1 || (estensioni & SQL_GD_BLOCK) != 0);

    Legato = true;
    for (std::size_t c = 0; c < Colonne.size(); ++c) {
        ColonnaLegata& colonna = Colonne[c];
        const SQLUSMALLINT numero = static_cast<SQLUSMALLINT>(c + 1);
        colonna.dimensione = LunghezzaValore;
        if (Rilettura) {
            SQLLEN ampiezza = 0;
            if (!Riuscita(SQLColAttributes(Hstmt, numero, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0,
                                           nullptr, &ampiezza))) {
                ampiezza = 0;
            }
            const SQLLEN voluta = ampiezza > 0 && ampiezza < LunghezzaValore
                                      ? std::max(ampiezza * 4 + 1, kMinimo)
                                      : kIgnota;
            colonna.dimensione = std::min(voluta, LunghezzaValore);
            if (colonna.dimensione < LunghezzaValore) {
                colonna.riletto.reset(new char[static_cast<std::size_t>(LunghezzaValore)]);
            }
        }
        colonna.testi.reset(
            new char[static_cast<std::size_t>(colonna.dimensione) * BloccoRighe]);
        colonna.indicatori.reset(new SQLLEN[BloccoRighe]());
        rc = SQLBindCol(Hstmt, numero, SQL_C_CHAR, colonna.testi.get(), colonna.dimensione,
                        colonna.indicatori.get());
        if (!Riuscita(rc)) {
            Db.KeepStatementDiagnostics();
            Guasto = true;
            break;
        }
    }
}

LetturaABlocchi::~LetturaABlocchi() {
    if (!Legato) return;
    SQLFreeStmt(Hstmt, SQL_UNBIND);
    SQLSetStmtAttr(Hstmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(Hstmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(Hstmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
}

LetturaABlocchi::Esito LetturaABlocchi::Prossima() {
    if (Guasto) return Errore;
    if (RigaCorrente >= RigheNelBlocco) {
        Esito esito = Riga;
        if (!CaricaBlocco(esito)) return esito;
    }
    if (!LeggeRiga()) {
        Guasto = true;
        return Errore;
    }
    ++RigaCorrente;
    return Riga;
}

bool LetturaABlocchi::CaricaBlocco(Esito& esito) {
    RigheNelBlocco = 0;
    RigaCorrente = 0;
    if (DatiFiniti || Rimanenti == 0) {
        esito = Fine;
        return false;
    }
    if (Rimanenti > 0 && static_cast<SQLULEN>(Rimanenti) < BloccoRighe) {
        SQLSetStmtAttr(Hstmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(Rimanenti),
                       0);
    }
    const SQLRETURN rc = SQLFetchScroll(Hstmt, SQL_FETCH_NEXT, 0);
    if (rc == SQL_NO_DATA) {
        DatiFiniti = true;
        esito = Fine;
        return false;
    }
    if (!Riuscita(rc)) {
        Db.KeepStatementDiagnostics();
        Guasto = true;
        esito = Errore;
        return false;
    }
    RigheNelBlocco = std::min(RigheNelBlocco, BloccoRighe);
    if (RigheNelBlocco == 0) {
        DatiFiniti = true;
        esito = Fine;
        return false;
    }
    // The records of a row that failed are the fetch's: read them before any other call.
    for (SQLULEN r = 0; r < RigheNelBlocco; ++r) {
        if (StatiRighe[r] == SQL_ROW_ERROR) {
            Db.KeepStatementDiagnostics();
            break;
        }
    }
    if (Rimanenti > 0) Rimanenti -= static_cast<int64_t>(RigheNelBlocco);
    return true;
}

bool LetturaABlocchi::LeggeRiga() {
    const SQLULEN r = RigaCorrente;
    if (StatiRighe[r] == SQL_ROW_ERROR) return false;
    bool posizionato = BloccoRighe == 1;
    for (std::size_t c = 0; c < Colonne.size(); ++c) {
        ColonnaLegata& colonna = Colonne[c];
        Valore& valore = Valori[c];
        const SQLLEN indicatore = colonna.indicatori[r];
        valore = Valore{};
        if (indicatore == SQL_NULL_DATA) {
            valore.nullo = true;
            continue;
        }
        const char* testo = colonna.testi.get() + static_cast<std::size_t>(colonna.dimensione) * r;
        const bool oltre = indicatore == SQL_NO_TOTAL || indicatore >= colonna.dimensione;
        if (!oltre || !colonna.riletto) {
            valore.testo = testo;
            valore.lunghezza = LunghezzaTesto(testo, indicatore, colonna.dimensione);
            valore.troncato = oltre;
            continue;
        }

        // Longer than its buffer: read it again whole, as GetData would.
        if (!posizionato) {
            const SQLRETURN rc = SQLSetPos(Hstmt, static_cast<SQLSETPOSIROW>(r + 1),
                                           SQL_POSITION, SQL_LOCK_NO_CHANGE);
            if (!Riuscita(rc)) {
                Db.KeepStatementDiagnostics();
                return false;
            }
            posizionato = true;
        }
        SQLLEN riletto = 0;
        const SQLRETURN rc = SQLGetData(Hstmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR,
                                        colonna.riletto.get(), LunghezzaValore, &riletto);
        if (!Riuscita(rc)) {
            Db.KeepStatementDiagnostics();
            return false;
        }
        if (riletto == SQL_NULL_DATA) {
            valore.nullo = true;
            continue;
        }
        valore.testo = colonna.riletto.get();
        valore.lunghezza = LunghezzaTesto(valore.testo, riletto, LunghezzaValore);
        valore.troncato = riletto == SQL_NO_TOTAL || riletto >= LunghezzaValore;
    }
    return true;
}
