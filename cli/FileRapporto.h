// A report kept as a file: a TOML file that holds what the command line's options say, the
// parameters' values and the worksheets with their statements.
//
//   dsn = "Vendite"
//   user = "report"
//   password-file = "~/.config/cartavo/vendite.pw"
//   output = "vendite-%Y-%m-%d.xlsx"        # or into = "rapporto.xlsx"
//   typed = true
//   [params]
//   da = 2026-01-01
//   [[sheet]]
//   name = "Ordini"
//   sql = """SELECT * FROM ordini WHERE giorno >= :da"""
#pragma once

#include "OpzioniRiga.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct FileRapporto {
    std::optional<std::string> dsn;
    std::optional<std::string> utente;        // user
    std::optional<std::string> filePassword;  // password-file, relative to the report's directory
    std::optional<std::string> output;        // relative to the current directory, as typed
    std::optional<std::string> into;
    std::optional<std::string> formato;       // format: "xml" or "xlsx"
    std::optional<bool> tipizzate;            // typed
    std::optional<bool> senzaTitolo;          // no-title
    std::optional<int64_t> righePerFoglio;    // rows-per-sheet
    // [params]: name and value as text, in the file's order. An integer is written in
    // decimal, a date as YYYY-MM-DD, a date and time as YYYY-MM-DD HH:MM:SS.
    std::vector<std::pair<std::string, std::string>> parametri;
    // [[sheet]]: the name and one statement each; an sql-file is made relative to the
    // report's directory.
    std::vector<OpzioniRiga::Foglio> fogli;
};

// Reads the report file percorso. False with a one-line reason (Italian) that starts with
// "FILE:LINE:COLUMN: " where the file says something wrong: a TOML error, an unknown key, a
// value of the wrong type, a worksheet without a name or with no statement or with more than
// one, a password written in the file. A file that cannot be read gives the system's reason.
bool LeggeFileRapporto(const std::string& percorso, FileRapporto& rapporto, std::string& motivo);
