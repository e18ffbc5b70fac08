// Reading an open result in blocks of rows.
//
// After wxDb::ExecSql the result can be read row by row (GetNext, then GetData for every
// column) or, through this class, many rows to a call: every column is bound as character text
// (SQL_C_CHAR) to an array of buffers, and one SQLFetchScroll fills up to a block of rows
// (SQL_ATTR_ROW_ARRAY_SIZE). Each value comes out exactly as GetData with a buffer of
// lunghezzaValore bytes gives it: NULL, the whole text, or the text cut to lunghezzaValore - 1
// bytes. Asked for long values whole (byteValoreLungo), a value longer than lunghezzaValore - 1
// bytes is read whole instead, by as many SQLGetData calls as it takes, up to byteValoreLungo
// bytes: only a longer one is cut, to those bytes, and counted as cut.
//
// A column's buffer is sized after the column's display size, so a value may be longer than
// it: such a value is read again with SQLGetData, positioned on its row with SQLSetPos, as soon
// as its block is fetched. That needs a driver that allows SQLGetData within a block
// (SQL_GD_BLOCK, as psqlODBC does); with any other (the SQLite driver), and with MariaDB
// Connector/ODBC, whose blocks of many rows are wrong, the block is one row.
// A block holds at most about kByteBlocco bytes of buffers, however wide its rows.
//
// A binary value comes as hexadecimal text, two digits a byte, and is cut as a text is: the
// SQLite driver writes it as X'...', psqlODBC in small letters; MariaDB Connector/ODBC gives the
// bytes themselves, so that its binary columns are bound as bytes (SQL_C_BINARY), read again in
// parts when longer than the buffer, and written in capitals, as MariaDB's HEX() writes them.
//
// The buffers may hold several blocks (Anello): each fetch then goes to the block place named,
// through the bind offset (SQL_ATTR_ROW_BIND_OFFSET_PTR), and the rows of a place stay readable
// until the place is fetched into again, so that one thread can fetch while another takes the
// rows fetched before, with nothing copied.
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
        bool troncato = false;  // cut to lunghezzaValore - 1 bytes (byteValoreLungo, when
                                // long values are read whole)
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
    // The rows one SQLFetchScroll asks for. psqlODBC reading through a cursor brings the rows
    // from the server as many at a time as its Fetch setting says (100 unless set; 1000 as
    // the README recommends) and completes a block that runs past them with a short fetch of
    // its own: a block of 200 rows divides the one and is made of the other, and never takes
    // a trip to the server of its own (one of 256 took a fetch of 24 rows every 1000).
    static constexpr SQLULEN kRighePerBlocco = 200;
    // The most bytes of buffers one block takes, unless a single row takes more.
    static constexpr std::size_t kByteBlocco = std::size_t{1} << 20;

    // Binds the numeroColonne columns of the result open on db's statement. righeAlPiu > 0:
    // never fetches more rows than that, in all (the last block is made short).
    // byteValoreLungo > 0: a value longer than lunghezzaValore - 1 bytes is read whole, up to
    // that many bytes (the text may then end within a character); 0: it is cut as GetData cuts
    // it.
    LetturaABlocchi(wxDb& db, short numeroColonne, SQLLEN lunghezzaValore,
                    int64_t righeAlPiu = 0, SQLULEN righePerBlocco = kRighePerBlocco,
                    std::size_t byteValoreLungo = 0);
    ~LetturaABlocchi();

    LetturaABlocchi(const LetturaABlocchi&) = delete;
    LetturaABlocchi& operator=(const LetturaABlocchi&) = delete;

    // Moves to the next row, fetching a new block when the current one is used up. It uses
    // the first block place only.
    Esito Prossima() override;

    // The rows one fetch actually asks for (the driver may take fewer than asked) and whether
    // long values are read again within a block: for the tests and the benchmark.
    SQLULEN RighePerBlocco() const { return BloccoRighe; }
    bool RileggeValoriLunghi() const { return Rilettura; }

    // Bytes of buffers one row takes.
    std::size_t ByteRiga() const { return PassoRiga; }

    // Makes room for posti block places, before the first fetch. False when there is one place
    // after all: the driver takes no bind offset, or the columns could not be bound.
    bool Anello(std::size_t posti);
    std::size_t Posti() const { return Blocchi.size(); }

    // What a fetch into a block place gave: its rows that can be read, and what comes after
    // them (Riga: the next fetch tells; Fine; Errore, the driver's records kept).
    struct Blocco {
        SQLULEN righe = 0;
        Esito dopo = Riga;
    };

    // Fetches the next block into place posto (below Posti()), whose rows before are given up.
    // After a block that ended with Fine or Errore it gives the same again, fetching nothing.
    const Blocco& Carica(std::size_t posto);
    // What the last fetch into place posto gave.
    const Blocco& Caricato(std::size_t posto) const { return Blocchi[posto].blocco; }

    // The values of row riga (below the place's righe) of place posto, into valori (one for
    // each column). Their texts stay valid until the place is fetched into again.
    void ValoriDellaRiga(std::size_t posto, SQLULEN riga, std::vector<Valore>& valori) const;

private:
    struct ColonnaLegata {
        SQLLEN dimensione = 0;               // bytes of one row's buffer
        std::size_t inizioTesti = 0;         // where its buffers start in a block
        std::size_t inizioIndicatori = 0;    // where its indicators start in a block
        bool rilegge = false;                // a value longer than its buffer is read again
        bool bitGrezzo = false;              // a BIT whose driver gives the bit's byte as text
        bool binaria = false;  // bytes that the driver gives as they are, not as text: bound
                               // as bytes, every value written as hexadecimal text
    };

    // A value read again because it was longer than its buffer: the place's texts hold it.
    struct Lungo {
        SQLULEN riga = 0;
        std::size_t colonna = 0;
        std::size_t inizio = 0;
        Valore valore;  // testo unused: see inizio
    };

    struct Posto {
        Blocco blocco;
        std::vector<Lungo> lunghi;  // by row, then column
        std::string testi;
    };

    bool Lega();
    SQLULEN RileggeLunghi(std::size_t posto, SQLULEN righe);
    bool LeggeValore(std::size_t colonna, Posto& luogo, Lungo& lungo);
    bool LeggeBinario(std::size_t colonna, Posto& luogo, Lungo& lungo);
    std::size_t ByteTenuti() const;
    void TagliaTesto(Posto& luogo, Lungo& lungo, bool oltre) const;
    const char* Testo(std::size_t posto, std::size_t colonna, SQLULEN riga) const;
    SQLLEN Indicatore(std::size_t posto, std::size_t colonna, SQLULEN riga) const;

    wxDb& Db;
    SQLHSTMT Hstmt;
    SQLLEN LunghezzaValore;
    std::size_t ByteValoreLungo;  // 0: a value is cut to LunghezzaValore - 1 bytes
    int64_t Rimanenti;  // rows still allowed; negative: no limit
    SQLULEN BloccoRighe = 1;
    bool Rilettura = false;
    bool Legato = false;
    std::vector<ColonnaLegata> Colonne;
    std::size_t PassoRiga = 0;    // bytes of buffers one row takes
    std::size_t PassoBlocco = 0;  // bytes of one block place, a multiple of 8
    std::unique_ptr<SQLLEN[]> Area;  // the block places, one after the other
    std::size_t PrimoPosto = 0;      // with a bind offset, 1: place 0 holds no rows
    std::vector<Posto> Blocchi;
    std::vector<unsigned char> Pezzo;  // a part of a binary value read again
    SQLULEN Spostamento = 0;  // the bind offset: where the next fetch goes
    std::unique_ptr<SQLUSMALLINT[]> StatiRighe;
    SQLULEN RigheNelBlocco = 0;
    bool ConLunghi = false;  // some column's values may be read again
    SQLULEN RigaCorrente = 0;  // in the first place, the next row to hand out
    bool DatiFiniti = false;
    bool Guasto = false;  // a failure was met: nothing more is read
};
