// The command line of cartavo-export: its options, their checks and the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct OpzioniRiga {
    enum class Fonte { Nessuna, Tabella, Sql, FileSql };

    std::string dsn;
    std::string utente;
    std::string filePassword;  // --password-file: the password is its first line
    Fonte fonte = Fonte::Nessuna;
    std::string tabella;       // --table
    std::string sql;           // --sql
    std::string fileSql;       // --sql-file; "-" is standard input
    std::string output;
    std::string foglio = "Query";
    std::string into;          // the workbook the new one is built on
    int64_t massimoRighe = 0;  // 0: no limit
    int64_t righePerFoglio = 65536;  // 1048576 for xlsx unless --rows-per-sheet says
    bool xlsx = false;               // --format xlsx; xml otherwise
    bool tipizzate = false;          // --typed
    bool silenzioso = false;   // --quiet
    bool senzaAttesa = false;  // --no-wait: another run holding the output ends this one
    bool aiuto = false;        // --help: print the usage, nothing else
    bool versione = false;     // --version: print the version, nothing else
    bool elencoOrigini = false;  // --list-sources: list the data sources, nothing else
    bool elencoTabelle = false;  // --list-tables: list the tables of --dsn, nothing else
    bool senzaTitolo = false;  // --no-title: the column names in row 1
    bool verboso = false;      // --verbose: the driver's records and the writers' lines whole
    bool controllo = false;    // --check: prepare every statement and describe it, run nothing
    std::string rapporto;      // --report: the report file the options were completed from
    // --param NAME=VALUE and the report file's [params]: the values of the statements' marks
    // (:NAME), in the order given.
    std::vector<std::pair<std::string, std::string>> parametri;

    // The worksheets of the run, in the order given. One statement is one worksheet, named by
    // --sheet wherever it stands ("Query" without it), and its fields are also those above;
    // several statements each follow their own --sheet NAME.
    struct Foglio {
        std::string nome;
        Fonte fonte = Fonte::Nessuna;
        std::string testo;  // the table's name, the statement, or the statement's file
    };
    std::vector<Foglio> fogli;
};

// Reads the arguments after the program name. A long option may be given by any start of its
// name that starts no other option's (as GNU programs take them); a start that several share
// is refused naming them. False with a one-line reason (Italian, without the program name)
// when an option is unknown (with the nearest known one, when one is near),
// repeated, lacks its argument or its value is wrong, or when the options do not make an
// export or a listing. Without --format the output's extension (.xlsx, .xml, any case) gives
// the format; a --format that contradicts it is refused. --report FILE completes the options
// from the report file: what the command line gives stands, --param adds to the file's
// parameters or replaces them. --output and --into expand %Y %m %d %H %M %S and %% once, in
// local time, when they are read.
bool LeggeOpzioni(const std::vector<std::string>& argomenti, OpzioniRiga& opzioni,
                  std::string& motivo);

// The usage text, ending with a line end.
const char* UsoRiga();

// The line that follows a usage error's reason, the program's name in front, line end included.
extern const char* const kRimandoAiuto;

// The reason a worksheet name cannot be used, or the empty text when it can: Excel refuses a
// name that is empty, longer than 31 characters, or holds one of : \ / ? * [ ].
std::string NomeFoglioNonValido(const std::string& nome);
