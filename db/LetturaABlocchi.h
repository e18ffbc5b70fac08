// Reading an open result in blocks of rows.
//
// After wxDb::ExecSql the result can be read row by row (GetNext, then GetData for every
// column) or, through this class, many rows to a call: every column is bound as character text
// (SQL_C_CHAR) to an array of buffers, and one SQLFetchScroll fills up to a block of rows
// (SQL_ATTR_ROW_ARRAY_SIZE). Each value comes out exactly as GetData with a buffer of
// lunghezzaValore bytes gives it: NULL, the whole text, or the text cut to lunghezzaValore - 1
// bytes.
//
// A column's buffer is sized after the column's display size, so a value may be longer than
// it: such a value is read again with SQLGetData, positioned on its row with SQLSetPos. That
// needs a driver that allows SQLGetData within a block (SQL_GD_BLOCK, as psqlODBC does); with
// any other (the SQLite driver) the block is one row.
//
// The binding lasts as long as the object: its end unbinds the columns and sets the block back
// to one row, so that the statement serves GetNext and GetData as before.
#pragma once

#include "wxDb.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How the export reads the rows of an open result: one row at a time, each with its values.
class LetturaRighe {
public:
    enum Esito {
        Riga,    // a row is there: its values through Colonna
        Fine,    // the data have ended, or the rows asked for have all been read
        Errore,  // a fetch, or the reading of a value, failed: the driver's records are the
                 // connection's GetDiagnostics()
    };

    // One value of the current row. testo points into the reader's buffers and stays valid
    // until the next Prossima.
    struct Valore {
        const char* testo = "";
        std::size_t lunghezza = 0;
        bool nullo = false;
        bool troncato = false;  // cut to lunghezzaValore - 1 bytes
    };

    virtual ~LetturaRighe() = default;

    // Moves to the next row. After Fine or Errore it gives the same again.
    virtual Esito Prossima() = 0;

    // Value of column c (from 0) of the current row, after Prossima gave Riga.
    const Valore& Colonna(short c) const { return Valori[static_cast<std::size_t>(c)]; }

protected:
    explicit LetturaRighe(short numeroColonne)
        : Valori(static_cast<std::size_t>(numeroColonne > 0 ? numeroColonne : 0)) {}

    std::vector<Valore> Valori;
};

class LetturaABlocchi : public LetturaRighe {
public:
    // The rows one SQLFetchScroll asks for.
    static constexpr SQLULEN kRighePerBlocco = 256;

    // Binds the numeroColonne columns of the result open on db's statement. righeAlPiu > 0:
    // never fetches more rows than that, in all (the last block is made short).
    LetturaABlocchi(wxDb& db, short numeroColonne, SQLLEN lunghezzaValore,
                    int64_t righeAlPiu = 0, SQLULEN righePerBlocco = kRighePerBlocco);
    ~LetturaABlocchi();

    LetturaABlocchi(const LetturaABlocchi&) = delete;
    LetturaABlocchi& operator=(const LetturaABlocchi&) = delete;

    // Moves to the next row, fetching a new block when the current one is used up.
    Esito Prossima() override;

    // The rows one fetch actually asks for (the driver may take fewer than asked) and whether
    // long values are read again within a block: for the tests and the benchmark.
    SQLULEN RighePerBlocco() const { return BloccoRighe; }
    bool RileggeValoriLunghi() const { return Rilettura; }

private:
    struct ColonnaLegata {
        SQLLEN dimensione = 0;            // bytes of one row's buffer
        std::unique_ptr<char[]> testi;    // BloccoRighe buffers of dimensione bytes
        std::unique_ptr<SQLLEN[]> indicatori;
        std::unique_ptr<char[]> riletto;  // lunghezzaValore bytes: a value read again
    };

    bool CaricaBlocco(Esito& esito);
    bool LeggeRiga();
    wxDb& Db;
    SQLHSTMT Hstmt;
    SQLLEN LunghezzaValore;
    int64_t Rimanenti;  // rows still allowed; negative: no limit
    SQLULEN BloccoRighe = 1;
    bool Rilettura = false;
    bool Legato = false;
    std::vector<ColonnaLegata> Colonne;
    std::unique_ptr<SQLUSMALLINT[]> StatiRighe;
    SQLULEN RigheNelBlocco = 0;
    SQLULEN RigaCorrente = 0;  // index in the block of the next row to hand out
    bool DatiFiniti = false;
    bool Guasto = false;  // a failure was met: nothing more is read
};
