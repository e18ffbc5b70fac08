// Command-line export benchmark: cartavo-export beside the button's road and the bare fetch
// loop, and cartavo-export's peak memory from 20 thousand to 1 million rows.
//
// On BENCH_GRANDE, 1,000,000 rows x 10 columns of mixed types (integers, texts with markup and
// accented letters, numeric, double precision, date, NULLs), which bench/crea_bench_grande.sh
// adds to the benchmark databases when it is missing, it measures in one run, for the first
// 200,000 rows:
//   (a) cartavo-export, a process of its own, writing the workbook as a new file;
//   (a') the same, replacing the workbook (a) wrote;
//   (b) the "Esporta" button's road (the export core with the button's options, its row
//       limit lifted), in this process, on a connection opened as the window opens it;
//   (c) the bare loop of the button's fetching, values discarded: ExecSql, then GetNext and
//       GetData with the 4000-byte buffer for every column, on the same connection as (b);
//   (c') for SQLite, the same loop on the read-only session cartavo-export uses, where the
//       driver steps through the result instead of building it at execution;
//   (d) a report of three worksheets of a third of those rows each, in one run of cartavo-export
//       (one connection, one snapshot, one write);
//   (d') the same three worksheets the way they were built before reports, three runs, the
//       second and the third building on the workbook of the run before (--into);
//   (e) the loop of (c) as a process of its own (this program with --loop): its start, the
//       driver's loading, the login and the read-only session, which (a) has and (c) has not;
// and prints, over several alternating rounds, the median and the best wall-clock and CPU time
// of each, and the median of the ratios to (c) within each round, for the wall clock and for
// the CPU time (goal for (a): at most 1.0 and 1.1). (a) counts the whole process: its start,
// the connection (on PostgreSQL about 130 million instructions here, the driver's loading and
// libpq's login, over 2% of the 200,000 rows' export) and the writing of the workbook to the
// file system; (c) counts the loop alone, on a connection already open, writing nothing. So
// (a) is also given against (e), which has the same start and login: what is left is the
// writing, the file system's share and, on SQLite, the cost a second thread in the process
// puts on the driver (cartavo-export's watch for signals; with it libc's locks, which the
// SQLite library takes several times a value, become atomic operations).
// It also runs cartavo-export on 20,000 and on 1,000,000 rows and prints the peak resident
// memory of each process (goal: within 1.5x); those run
// first, while this process is small, since a child's peak counts its parent's memory at the
// start. Last, the refresh of an .xlsx report (tests/fixtures/xlsx/pivot.xlsx: a data worksheet
// with a table, a pivot table on another) with 1,000,000 rows, beside a new .xlsx export of
// the same rows: its peak memory and time (goal: about the new export's memory).
//
// How to run it (a Release build without sanitizers gives the figures worth reading):
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCARTAVO_TESTS=OFF
//   cmake --build build-bench --target bench_cli cartavo-export -j2
//   scripts/test-services.sh start /tmp/cartavo-bench && source /tmp/cartavo-bench/env.sh
//   build-bench/bench/bench_cli        # SQLite, and PostgreSQL and MariaDB when
//                                      # CARTAVO_PG_* and CARTAVO_MARIA_* are set
//   build-bench/bench/bench_cli 5      # rounds per measurement (default 3)
//   build-bench/bench/bench_cli --loop CartavoSqlite_export_bench 20000   # (c) alone, to
//                                      # profile beside cartavo-export on the same rows
//   scripts/test-services.sh stop /tmp/cartavo-bench
// The data sources are CartavoSqlite_export_bench, CartavoPg_export_bench_cursor and
// CartavoMaria_export_bench: SQLite with StepAPI=1, PostgreSQL with UseDeclareFetch=1 and
// Fetch=1000, MariaDB with FORWARDONLY=1 and NO_CACHE=1, as the README recommends (Debian 12's
// MariaDB driver, 3.1.15, ignores the last two: it holds the whole result, and its peak grows
// with the rows).
// The workbooks are written in a temporary folder that is removed at the end.
#include "BenchSupport.h"
#include "EsportaRisultato.h"
#include "Esportazione.h"
#include "SolaLettura.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kRighe = 200000;
constexpr int64_t kPoche = 20000;
constexpr int64_t kMilione = 1000000;

// The table of 1,000,000 rows like those of BENCH, made by bench/crea_bench_grande.sh.
const char* const kTabella = "BENCH_GRANDE";
const char* const kColonne =
    "\"ID\", \"CODICE\", \"DESCRIZIONE\", \"QUANTITA\", \"PREZZO\", \"SCONTO\", \"DATA\", "
    "\"NOTE\", \"ATTIVO\", \"CATEGORIA\"";

std::string Istruzione(int64_t righe) {
    return std::string("SELECT ") + kColonne + " FROM \"" + kTabella + "\" LIMIT " +
           std::to_string(righe);
}

using bench::ProcessCpuSeconds;
using bench::SecondsSince;

double Tempo(const timeval& tempo) {
    return static_cast<double>(tempo.tv_sec) + static_cast<double>(tempo.tv_usec) / 1e6;
}

struct Sorgente {
    std::string dsn;
    std::string utente;
    std::string password;
    bool sqlite;  // measured on the read-only session too, where its driver steps
};

// Adds BENCH_GRANDE to the benchmark's databases when it is missing.
bool PreparaTabella() {
    const std::string comando = std::string(CARTAVO_SOURCE_DIR) + "/bench/crea_bench_grande.sh";
    return std::system(comando.c_str()) == 0;
}

struct Misura {
    double orologio = 0;
    double cpu = 0;
    long piccoKiB = 0;
    bool riuscita = false;
};

// (a): cartavo-export as a process of its own; its CPU time and peak memory from wait4. The
// workbook of the run before is removed first, untimed, unless sostituisce: replacing a file
// makes the file system free the old one's blocks and, on ext4, allocate the new one's at the
// rename, which is the file system's cost, not the export's (a quarter of a second for the
// 65 MB of 200,000 rows on the machine these figures come from).
Misura EseguiProgramma(const Sorgente& sorgente, std::vector<std::string> argomenti);

Misura EseguiProgramma(const Sorgente& sorgente, int64_t righe, bool sostituisce = false) {
    const char* const file = "riga.xml";
    if (!sostituisce) ::unlink(file);
    return EseguiProgramma(sorgente, {"--sql", Istruzione(righe), "--output", file});
}

// The third of the kRighe rows numbered parte (from 0), for the report of (d) and (d').
std::string Parte(int parte) {
    const int64_t terzo = (kRighe + 2) / 3;
    const int64_t righe = std::min(terzo, kRighe - parte * terzo);
    return Istruzione(righe) + " OFFSET " + std::to_string(parte * terzo);
}

// (d): the three worksheets in one run.
Misura EseguiRapporto(const Sorgente& sorgente) {
    ::unlink("rapporto.xml");
    std::vector<std::string> argomenti{"--output", "rapporto.xml"};
    for (int parte = 0; parte < 3; ++parte) {
        argomenti.insert(argomenti.end(),
                         {"--sheet", "Parte " + std::to_string(parte + 1), "--sql", Parte(parte)});
    }
    return EseguiProgramma(sorgente, argomenti);
}

// (d'): one run a worksheet, each after the first building on the workbook of the one before.
Misura EseguiTreVolte(const Sorgente& sorgente) {
    ::unlink("tre.xml");
    Misura somma;
    somma.riuscita = true;
    for (int parte = 0; parte < 3; ++parte) {
        const Misura misura = EseguiProgramma(
            sorgente, {"--sql", Parte(parte), parte == 0 ? "--output" : "--into", "tre.xml",
                       "--sheet", "Parte " + std::to_string(parte + 1)});
        somma.orologio += misura.orologio;
        somma.cpu += misura.cpu;
        somma.piccoKiB = std::max(somma.piccoKiB, misura.piccoKiB);
        somma.riuscita = somma.riuscita && misura.riuscita;
    }
    return somma;
}

// A run of a program of its own (argomenti[0]), its standard output discarded, with the
// process's environment and the variable given (none when empty): its wall clock from this
// side, its CPU time and peak memory from wait4.
Misura EseguiProcesso(std::vector<std::string> argomenti, const std::string& variabile = "") {
    std::vector<std::string> ambiente;
    for (char** voce = environ; *voce; ++voce) ambiente.push_back(*voce);
    if (!variabile.empty()) ambiente.push_back(variabile);
    std::vector<char*> argv, envp;
    for (std::string& a : argomenti) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& v : ambiente) envp.push_back(v.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    Misura misura;
    pid_t pid = 0;
    const Clock::time_point inizio = Clock::now();
    if (posix_spawn(&pid, argv[0], &azioni, nullptr, argv.data(), envp.data()) == 0) {
        int stato = 0;
        rusage uso{};
        if (wait4(pid, &stato, 0, &uso) == pid) {
            misura.orologio = SecondsSince(inizio);
            misura.cpu = Tempo(uso.ru_utime) + Tempo(uso.ru_stime);
            misura.piccoKiB = uso.ru_maxrss;
            misura.riuscita = WIFEXITED(stato) && WEXITSTATUS(stato) == 0;
        }
    }
    posix_spawn_file_actions_destroy(&azioni);
    return misura;
}

// A run of cartavo-export with the arguments after the login.
Misura EseguiProgramma(const Sorgente& sorgente, std::vector<std::string> argomenti) {
    argomenti.insert(argomenti.begin(), {CARTAVO_EXPORT, "--dsn", sorgente.dsn, "--quiet"});
    if (!sorgente.utente.empty()) argomenti.insert(argomenti.end(), {"--user", sorgente.utente});
    return EseguiProcesso(std::move(argomenti), "CARTAVO_PASSWORD=" + sorgente.password);
}

// (e): the loop of (c) as a process of its own, this program with --loop: its start, the
// driver's loading, the login and the read-only session, as cartavo-export has them, then the
// loop on rows rows. cartavo-export's figures less these are the cost of what it does with the
// rows; (c) alone leaves out a start and a login that (a) cannot.
Misura EseguiCicloProcesso(const Sorgente& sorgente, int64_t righe) {
    return EseguiProcesso({"/proc/self/exe", "--loop", sorgente.dsn, std::to_string(righe),
                           "--read-only"});
}

// (b): the export core with the button's options, without its limit.
Misura EseguiPulsante(wxDb& db, int64_t righe) {
    OpzioniEsportazione opzioni;
    opzioni.file = "pulsante.xml";
    opzioni.titolo = "BENCH";
    opzioni.righePerBlocco = 1;  // the button's: a failed fetch keeps every row before it
    std::unique_ptr<wxDbColInf[]> colonne;
    Misura misura;
    const Clock::time_point inizio = Clock::now();
    const double cpu = ProcessCpuSeconds();
    const RisultatoEsportazione esito = EsportaRisultato(db, Istruzione(righe), opzioni, colonne);
    misura.orologio = SecondsSince(inizio);
    misura.cpu = ProcessCpuSeconds() - cpu;
    misura.riuscita = esito.stato == RisultatoEsportazione::Completata && esito.righe == righe;
    return misura;
}

// (c): ExecSql, GetNext and GetData as the button fetches, values discarded.
Misura EseguiCiclo(wxDb& db, int64_t righe) {
    Misura misura;
    const Clock::time_point inizio = Clock::now();
    const double cpu = ProcessCpuSeconds();
    std::unique_ptr<wxDbColInf[]> colonne;
    short numero = 0;
    int64_t lette = 0;
    if (db.ExecSql(Istruzione(righe), &colonne, numero)) {
        char valore[kLunghezzaValoreEsportato];
        SQLLEN indicatore = 0;
        volatile char pozzo = 0;
        while (db.GetNext()) {
            for (short c = 0; c < numero; ++c) {
                db.GetData(static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, valore,
                           kLunghezzaValoreEsportato, &indicatore);
                pozzo = pozzo ^ valore[0];
            }
            ++lette;
        }
    }
    misura.orologio = SecondsSince(inizio);
    misura.cpu = ProcessCpuSeconds() - cpu;
    misura.riuscita = lette == righe;
    return misura;
}

struct Migliore {
    double orologio = 1e30;
    double cpu = 1e30;
    bool riuscita = true;
    std::vector<double> giri;     // each round's wall clock
    std::vector<double> giriCpu;  // each round's CPU time
    void Aggiunge(const Misura& misura) {
        orologio = std::min(orologio, misura.orologio);
        cpu = std::min(cpu, misura.cpu);
        riuscita = riuscita && misura.riuscita;
        giri.push_back(misura.orologio);
        giriCpu.push_back(misura.cpu);
    }
};

double Mediana(std::vector<double> valori) {
    if (valori.empty()) return 0;
    std::sort(valori.begin(), valori.end());
    const std::size_t meta = valori.size() / 2;
    return valori.size() % 2 ? valori[meta] : (valori[meta - 1] + valori[meta]) / 2;
}

// The median over the rounds of m's figure over base's in the same round. The machine's
// speed drifts from minute to minute; a round's measurements are seconds apart, so their ratio
// drifts less than the best of each taken from different rounds.
double RapportoMediano(const std::vector<double>& m, const std::vector<double>& base) {
    std::vector<double> rapporti;
    for (std::size_t i = 0; i < m.size() && i < base.size(); ++i) {
        if (base[i] > 0) rapporti.push_back(m[i] / base[i]);
    }
    return Mediana(rapporti);
}

// cartavo-export's peak memory on 20,000 and on 1,000,000 rows.
struct Picchi {
    Misura poche;
    Misura milione;
    Misura nuovoXlsx;     // a new .xlsx workbook of a million rows
    Misura aggiornaXlsx;  // a report's data worksheet refreshed with them
};

bool MisuraPicchi(const Sorgente& sorgente, Picchi& picchi) {
    picchi.poche = EseguiProgramma(sorgente, kPoche);
    picchi.milione = EseguiProgramma(sorgente, kMilione);
    ::unlink("nuovo.xlsx");
    picchi.nuovoXlsx = EseguiProgramma(
        sorgente, {"--sql", Istruzione(kMilione), "--output", "nuovo.xlsx", "--sheet", "Dati"});
    std::error_code errore;
    fs::copy_file(std::string(CARTAVO_SOURCE_DIR) + "/tests/fixtures/xlsx/pivot.xlsx",
                  "rapporto.xlsx", fs::copy_options::overwrite_existing, errore);
    picchi.aggiornaXlsx = EseguiProgramma(
        sorgente, {"--sql", Istruzione(kMilione), "--into", "rapporto.xlsx", "--sheet", "Dati"});
    return !errore;
}

bool Esegue(const Sorgente& sorgente, const Picchi& picchi, int giri) {
    const Misura& poche = picchi.poche;
    const Misura& milione = picchi.milione;
    wxDbConnectInf finestra(nullptr, sorgente.dsn, sorgente.utente, sorgente.password);
    wxDb* db = wxDbGetConnection(&finestra, true);
    wxDbConnectInf soloLettura(nullptr, sorgente.dsn, sorgente.utente, sorgente.password);
    wxDb* dbLettura = sorgente.sqlite ? wxDbGetConnection(&soloLettura, true) : nullptr;
    if (!db || (sorgente.sqlite && (!dbLettura || !ImpostaSolaLettura(*dbLettura)))) {
        std::printf("%s: cannot connect\n", sorgente.dsn.c_str());
        return false;
    }
    std::printf("%s (%s), %lld rows x 10 columns, %d rounds\n", sorgente.dsn.c_str(),
                db->GetDatabaseName().c_str(), static_cast<long long>(kRighe), giri);

    Migliore programma, sostituendo, pulsante, ciclo, cicloLettura, cicloProcesso, rapporto,
        treVolte;
    for (int giro = 0; giro < giri; ++giro) {
        programma.Aggiunge(EseguiProgramma(sorgente, kRighe));
        sostituendo.Aggiunge(EseguiProgramma(sorgente, kRighe, true));
        pulsante.Aggiunge(EseguiPulsante(*db, kRighe));
        ciclo.Aggiunge(EseguiCiclo(*db, kRighe));
        if (dbLettura) cicloLettura.Aggiunge(EseguiCiclo(*dbLettura, kRighe));
        cicloProcesso.Aggiunge(EseguiCicloProcesso(sorgente, kRighe));
        rapporto.Aggiunge(EseguiRapporto(sorgente));
        treVolte.Aggiunge(EseguiTreVolte(sorgente));
    }
    std::printf("  %-42s %21s %21s %27s\n", "", "median of rounds", "best of rounds",
                "ratio to (c), median");
    std::printf("  %-42s %10s %10s %10s %10s %13s %13s\n", "", "wall", "CPU", "wall", "CPU",
                "wall", "CPU");
    auto riga = [&ciclo](const char* nome, const Migliore& m) {
        std::printf("  %-42s %8.3f s %8.3f s %8.3f s %8.3f s %13.2f %13.2f%s\n", nome,
                    Mediana(m.giri), Mediana(m.giriCpu), m.orologio, m.cpu,
                    RapportoMediano(m.giri, ciclo.giri), RapportoMediano(m.giriCpu, ciclo.giriCpu),
                    m.riuscita ? "" : "  (FAILED)");
    };
    riga("(a) cartavo-export (goals: 1.0 and 1.1)", programma);
    riga("(a') the same, replacing the file of (a)", sostituendo);
    riga("(b) the button's road, no row limit", pulsante);
    riga("(c) bare GetNext/GetData loop", ciclo);
    if (dbLettura) riga("(c') the same loop, read-only session", cicloLettura);
    riga("(d) report of 3 worksheets, one run", rapporto);
    riga("(d') the 3 worksheets in 3 runs (--into)", treVolte);
    riga("(e) (c) as a process: start, login, read-only", cicloProcesso);
    std::printf("  (a) against (e), median of rounds: wall %.2f, CPU %.2f%s\n",
                RapportoMediano(programma.giri, cicloProcesso.giri),
                RapportoMediano(programma.giriCpu, cicloProcesso.giriCpu),
                cicloProcesso.riuscita ? "" : "  (FAILED)");
    std::printf("  cartavo-export peak memory: %lld rows %.1f MB, %lld rows %.1f MB "
                "(x%.2f, goal at most 1.5); %lld rows in %.2f s%s\n",
                static_cast<long long>(kPoche), static_cast<double>(poche.piccoKiB) / 1024.0,
                static_cast<long long>(kMilione), static_cast<double>(milione.piccoKiB) / 1024.0,
                static_cast<double>(milione.piccoKiB) / static_cast<double>(poche.piccoKiB),
                static_cast<long long>(kMilione), milione.orologio,
                poche.riuscita && milione.riuscita ? "" : "  (FAILED)");
    const Misura& nuovo = picchi.nuovoXlsx;
    const Misura& aggiorna = picchi.aggiornaXlsx;
    std::printf("  .xlsx, %lld rows: report refreshed (--into) %.1f MB peak, %.2f s wall, "
                "%.2f s CPU; new workbook %.1f MB peak, %.2f s wall, %.2f s CPU (memory "
                "x%.2f, goal about 1)%s\n",
                static_cast<long long>(kMilione), static_cast<double>(aggiorna.piccoKiB) / 1024.0,
                aggiorna.orologio, aggiorna.cpu, static_cast<double>(nuovo.piccoKiB) / 1024.0,
                nuovo.orologio, nuovo.cpu,
                static_cast<double>(aggiorna.piccoKiB) / static_cast<double>(nuovo.piccoKiB),
                nuovo.riuscita && aggiorna.riuscita ? "" : "  (FAILED)");
    wxDbCloseConnections();
    return nuovo.riuscita && aggiorna.riuscita && programma.riuscita && sostituendo.riuscita &&
           pulsante.riuscita && ciclo.riuscita && cicloLettura.riuscita &&
           cicloProcesso.riuscita && rapporto.riuscita && treVolte.riuscita && poche.riuscita &&
           milione.riuscita;
}

// The bare loop alone, on rows rows of BENCH_GRANDE, for a profiler or perf stat beside a run of
// cartavo-export on the same rows: bench_cli --loop DSN ROWS [--read-only]; the login from
// CARTAVO_PG_* or CARTAVO_MARIA_* by the data source's name.
int SoloCiclo(int argc, char** argv) {
    if (argc < 4) {
        std::printf("usage: bench_cli --loop DSN ROWS [--read-only]\n");
        return 2;
    }
    const std::string dsn = argv[2];
    const int64_t righe = std::atoll(argv[3]);
    const bool soloLettura = argc > 4 && std::string(argv[4]) == "--read-only";
    const char* prefisso = dsn.find("Pg") != std::string::npos      ? "CARTAVO_PG_"
                           : dsn.find("Maria") != std::string::npos ? "CARTAVO_MARIA_"
                                                                    : nullptr;
    std::string utente, password;
    if (prefisso) {
        const char* u = std::getenv((std::string(prefisso) + "USER").c_str());
        const char* p = std::getenv((std::string(prefisso) + "PASSWORD").c_str());
        utente = u ? u : "";
        password = p ? p : "";
    }
    wxDbConnectInf connessione(nullptr, dsn, utente, password);
    wxDb* db = wxDbGetConnection(&connessione, true);
    if (!db || (soloLettura && !ImpostaSolaLettura(*db))) {
        std::printf("%s: cannot connect\n", dsn.c_str());
        return 1;
    }
    const Misura misura = EseguiCiclo(*db, righe);
    std::printf("%s: %lld rows, %.3f s wall, %.3f s CPU%s\n", dsn.c_str(),
                static_cast<long long>(righe), misura.orologio, misura.cpu,
                misura.riuscita ? "" : " (FAILED)");
    wxDbCloseConnections();
    return misura.riuscita ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--loop") return SoloCiclo(argc, argv);
    const int giri = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (!std::getenv("ODBCINI")) {
        std::printf("ODBCINI is not set: start the test services and source their env.sh "
                    "(see the top of bench/bench_cli.cpp)\n");
        return 2;
    }
    const fs::path prima = fs::current_path();
    std::string cartella = (fs::temp_directory_path() / "cartavo-bench-cli-XXXXXX").string();
    if (!mkdtemp(cartella.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    fs::current_path(cartella);

    std::vector<Sorgente> sorgenti{Sorgente{"CartavoSqlite_export_bench", "", "", true}};
    const char* utente = std::getenv("CARTAVO_PG_USER");
    const char* password = std::getenv("CARTAVO_PG_PASSWORD");
    if (utente && password) {
        sorgenti.push_back(Sorgente{"CartavoPg_export_bench_cursor", utente, password, false});
    } else {
        std::printf("CartavoPg_export_bench: skipped (CARTAVO_PG_USER / CARTAVO_PG_PASSWORD not "
                    "set)\n");
    }
    const char* utenteMaria = std::getenv("CARTAVO_MARIA_USER");
    const char* passwordMaria = std::getenv("CARTAVO_MARIA_PASSWORD");
    if (utenteMaria && passwordMaria) {
        sorgenti.push_back(
            Sorgente{"CartavoMaria_export_bench", utenteMaria, passwordMaria, false});
    } else {
        std::printf("CartavoMaria_export_bench: skipped (CARTAVO_MARIA_USER / "
                    "CARTAVO_MARIA_PASSWORD not set)\n");
    }
    // The peaks first, while this process is small: a child's peak counts the memory of its
    // parent when it started.
    if (!PreparaTabella()) {
        std::printf("%s could not be made: see bench/crea_bench_grande.sh\n", kTabella);
        return 1;
    }
    std::vector<Picchi> picchi(sorgenti.size());
    bool riuscito = true;
    for (std::size_t i = 0; i < sorgenti.size(); ++i) {
        riuscito = MisuraPicchi(sorgenti[i], picchi[i]) && riuscito;
    }
    for (std::size_t i = 0; i < sorgenti.size() && riuscito; ++i) {
        riuscito = Esegue(sorgenti[i], picchi[i], giri) && riuscito;
    }

    fs::current_path(prima);
    fs::remove_all(cartella);
    return riuscito ? 0 : 1;
}
