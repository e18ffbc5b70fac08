// Helpers of the results tests: connections to the test services' data sources, a working
// directory of the test's own (the export writes into the current directory), and files.
#pragma once

#include "wxDb.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace risultatitest {

enum class Motore { Sqlite, Postgres, MariaDb };

inline const char* NomeMotore(Motore motore) {
    switch (motore) {
    case Motore::Postgres: return "Postgres";
    case Motore::MariaDb: return "MariaDb";
    default: return "Sqlite";
    }
}

inline void PrintTo(Motore motore, std::ostream* os) { *os << NomeMotore(motore); }

// The data source that scripts/test-services.sh makes for the fixture named (e.g. "export").
inline std::string NomeSorgente(Motore motore, const std::string& fixture) {
    const char* prefisso = motore == Motore::Postgres  ? "CartavoPg_"
                           : motore == Motore::MariaDb ? "CartavoMaria_"
                                                       : "CartavoSqlite_";
    return prefisso + fixture;
}

inline std::string Ambiente(const char* nome) {
    const char* valore = std::getenv(nome);
    return valore ? valore : "";
}

// Success when the variables of the test services are there; otherwise a failure that says how
// to provide them. Tests that need a data source fail with it rather than skip.
inline ::testing::AssertionResult ServiziDiProva(Motore motore) {
    if (Ambiente("ODBCINI").empty() || Ambiente("CARTAVO_TEST_SERVICES").empty()) {
        return ::testing::AssertionFailure()
               << "the test services are not set up (ODBCINI and CARTAVO_TEST_SERVICES are "
                  "missing): run ./test.sh, or scripts/test-services.sh start DIR and then "
                  "source DIR/env.sh";
    }
    if (motore == Motore::Postgres &&
        (Ambiente("CARTAVO_PG_USER").empty() || Ambiente("CARTAVO_PG_PASSWORD").empty())) {
        return ::testing::AssertionFailure()
               << "CARTAVO_PG_USER and CARTAVO_PG_PASSWORD are missing: source DIR/env.sh of "
                  "scripts/test-services.sh start DIR";
    }
    if (motore == Motore::MariaDb &&
        (Ambiente("CARTAVO_MARIA_USER").empty() || Ambiente("CARTAVO_MARIA_PASSWORD").empty())) {
        return ::testing::AssertionFailure()
               << "CARTAVO_MARIA_USER and CARTAVO_MARIA_PASSWORD are missing: source DIR/env.sh "
                  "of scripts/test-services.sh start DIR";
    }
    return ::testing::AssertionSuccess();
}

inline std::string UtenteDiProva(Motore motore) {
    return motore == Motore::Postgres  ? Ambiente("CARTAVO_PG_USER")
           : motore == Motore::MariaDb ? Ambiente("CARTAVO_MARIA_USER")
                                       : "";
}

inline std::string PasswordDiProva(Motore motore) {
    return motore == Motore::Postgres  ? Ambiente("CARTAVO_PG_PASSWORD")
           : motore == Motore::MariaDb ? Ambiente("CARTAVO_MARIA_PASSWORD")
                                       : "";
}

// Whether the engine's data sources take a login (SQLite's take none).
inline bool ConAccesso(Motore motore) { return motore != Motore::Sqlite; }

// An open connection to a fixture's data source, handed back to the pool at the end.
class Connessione {
public:
    Connessione(Motore motore, const std::string& fixture)
        : info_(std::make_unique<wxDbConnectInf>(nullptr, NomeSorgente(motore, fixture),
                                                 UtenteDiProva(motore), PasswordDiProva(motore))),
          db_(wxDbGetConnection(info_.get(), true)) {}
    ~Connessione() {
        if (db_) wxDbFreeConnection(db_);
    }
    Connessione(const Connessione&) = delete;
    Connessione& operator=(const Connessione&) = delete;

    wxDb* db() const { return db_; }

private:
    std::unique_ptr<wxDbConnectInf> info_;
    wxDb* db_;
};

// A fresh directory made the current one for the life of the object, then removed.
class CartellaDiLavoro {
public:
    CartellaDiLavoro() : prima_(std::filesystem::current_path()) {
        std::string modello = ::testing::TempDir() + "cartavo-results-XXXXXX";
        if (::mkdtemp(modello.data()) == nullptr) {
            ADD_FAILURE() << "cannot create a working directory from " << modello;
            return;
        }
        cartella_ = modello;
        std::filesystem::current_path(cartella_);
    }
    ~CartellaDiLavoro() {
        std::filesystem::current_path(prima_);
        std::error_code ignorato;
        if (!cartella_.empty()) std::filesystem::remove_all(cartella_, ignorato);
    }
    CartellaDiLavoro(const CartellaDiLavoro&) = delete;
    CartellaDiLavoro& operator=(const CartellaDiLavoro&) = delete;

    const std::filesystem::path& percorso() const { return cartella_; }

private:
    std::filesystem::path prima_;
    std::filesystem::path cartella_;
};

inline std::string LeggiFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::in | std::ios::binary);
    std::ostringstream contenuto;
    contenuto << in.rdbuf();
    return contenuto.str();
}

// How many times what occurs in text, without overlaps.
inline std::size_t Conta(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

// The part of a workbook between the end of its header row and the end of its table: the data
// rows as the export wrote them.
inline std::string RigheDati(const std::string& workbook) {
    const std::size_t intestazione = workbook.find("<Row ss:Index=\"3\" >");
    if (intestazione == std::string::npos) return "(no header row)";
    const std::size_t inizio = workbook.find("   </Row>\n", intestazione);
    const std::size_t fine = workbook.find("  </Table>\n", intestazione);
    if (inizio == std::string::npos || fine == std::string::npos) return "(no table end)";
    return workbook.substr(inizio + 10, fine - inizio - 10);
}

}  // namespace risultatitest
