// The .xlsx writer's figures, side by side in one run, from cartavo-export processes on the
// table BENCH_GRANDE (1,000,000 rows x 10 columns of mixed types, which
// bench/crea_bench_grande.sh adds to the benchmark databases when it is missing):
//   1. the .xlsx export against the xml export of the same rows, 20,000 and 200,000 rows
//      (goal: at most 2x the time the user waits, the wall clock; the CPU time beside it
//      shows the compression, which the .xlsx export does beside the reading of the rows);
//   2. the refresh of a report (tests/fixtures/xlsx/pivot.xlsx: a data worksheet with a table,
//      a pivot table on another worksheet) with the same rows, against a new .xlsx export of
//      them plus the copy of the report (goal: at most that);
//   3. the temporary disk of each: the most that the files the process held open in the
//      output's folder, and the files it made there, took beyond what the folder held before,
//      less the finished file (goal: at most about the finished file, 1.5x);
//   4. the peak memory of the new export and of the refresh, 20,000 against 1,000,000 rows
//      (goal: within 1.5x);
//   5. the size of each file.
// Each figure is the median of the rounds, which alternate the formats; a ratio is the median
// of the ratios within each round. With CARTAVO_EXPORT_BEFORE set to another build's
// cartavo-export (the writer before this one), its .xlsx export and refresh are measured in
// the same rounds, beside ours.
//
// How to run it (a Release build without sanitizers gives the figures worth reading):
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCARTAVO_TESTS=OFF
//   cmake --build build-bench --target bench_xlsx cartavo-export -j2
//   scripts/test-services.sh start /tmp/cartavo-bench && source /tmp/cartavo-bench/env.sh
//   build-bench/bench/bench_xlsx        # SQLite, and PostgreSQL when CARTAVO_PG_* are set
//   build-bench/bench/bench_xlsx 5      # rounds (default 3)
//   scripts/test-services.sh stop /tmp/cartavo-bench
// The files are written in a temporary folder that is removed at the end.
#include "BenchSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::SecondsSince;

const char* const kColonne =
    "\"ID\", \"CODICE\", \"DESCRIZIONE\", \"QUANTITA\", \"PREZZO\", \"SCONTO\", \"DATA\", "
    "\"NOTE\", \"ATTIVO\", \"CATEGORIA\"";

std::string Istruzione(long righe) {
    return std::string("SELECT ") + kColonne + " FROM \"BENCH_GRANDE\" LIMIT " +
           std::to_string(righe);
}

struct Sorgente {
    std::string dsn, utente, password;
};

struct Misura {
    double orologio = 0, cpu = 0;
    long piccoKiB = 0;
    long long disco = 0;  // the most the run's files took beyond the folder's own
    long long file = 0;   // the finished file's size
    bool riuscita = false;
};

double Tempo(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

using Inode = std::pair<dev_t, ino_t>;

// The files of the folder: named ones, and those the process holds open there (the unnamed
// ones too), by inode, with the bytes each takes on the disk.
void FileDellaCartella(const std::string& cartella, pid_t pid, std::set<Inode>& visti,
                       long long& byte, const std::set<Inode>& prima) {
    const auto conta = [&](const struct stat& s) {
        if (!S_ISREG(s.st_mode)) return;
        const Inode i{s.st_dev, s.st_ino};
        if (prima.count(i) || !visti.insert(i).second) return;
        byte += static_cast<long long>(s.st_blocks) * 512;
    };
    std::error_code errore;
    for (const auto& voce : fs::directory_iterator(cartella, errore)) {
        struct stat s {};
        if (::lstat(voce.path().c_str(), &s) == 0) conta(s);
    }
    if (pid <= 0) return;
    const std::string fd = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fd.c_str());
    if (d == nullptr) return;
    while (dirent* e = ::readdir(d)) {
        const std::string percorso = fd + "/" + e->d_name;
        char destinazione[4096];
        const ssize_t n = ::readlink(percorso.c_str(), destinazione, sizeof destinazione - 1);
        if (n <= 0) continue;
        destinazione[n] = '\0';
        if (std::string(destinazione).rfind(cartella + "/", 0) != 0) continue;
        struct stat s {};
        if (::stat(percorso.c_str(), &s) == 0) conta(s);
    }
    ::closedir(d);
}

// cartavo-export with the arguments after the login, in the folder: its wall clock, CPU time
// and peak memory, and the disk its files took, sampled every two milliseconds.
Misura Esegue(const std::string& programma, const Sorgente& sorgente,
              std::vector<std::string> argomenti, const std::string& cartella,
              const std::string& uscita) {
    argomenti.insert(argomenti.begin(), {programma, "--dsn", sorgente.dsn, "--quiet"});
    if (!sorgente.utente.empty()) argomenti.insert(argomenti.end(), {"--user", sorgente.utente});
    std::vector<std::string> ambiente;
    for (char** voce = environ; *voce; ++voce) ambiente.push_back(*voce);
    ambiente.push_back("CARTAVO_PASSWORD=" + sorgente.password);
    std::vector<char*> argv, envp;
    for (std::string& a : argomenti) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& v : ambiente) envp.push_back(v.data());
    envp.push_back(nullptr);

    std::set<Inode> prima, nessuno;
    long long ignorati = 0;
    FileDellaCartella(cartella, 0, prima, ignorati, nessuno);
    Misura misura;
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const Clock::time_point inizio = Clock::now();
    if (posix_spawn(&pid, argv[0], &azioni, nullptr, argv.data(), envp.data()) == 0) {
        int stato = 0;
        rusage uso{};
        while (true) {
            const pid_t finito = wait4(pid, &stato, WNOHANG, &uso);
            if (finito == pid) break;
            if (finito < 0) return misura;
            std::set<Inode> visti;
            long long byte = 0;
            FileDellaCartella(cartella, pid, visti, byte, prima);
            misura.disco = std::max(misura.disco, byte);
            ::usleep(2000);
        }
        misura.orologio = SecondsSince(inizio);
        misura.cpu = Tempo(uso.ru_utime) + Tempo(uso.ru_stime);
        misura.piccoKiB = uso.ru_maxrss;
        misura.riuscita = WIFEXITED(stato) && WEXITSTATUS(stato) == 0;
    }
    posix_spawn_file_actions_destroy(&azioni);
    std::error_code errore;
    misura.file = static_cast<long long>(fs::file_size(cartella + "/" + uscita, errore));
    return misura;
}

double Mediana(std::vector<double> valori) {
    if (valori.empty()) return 0;
    std::sort(valori.begin(), valori.end());
    const std::size_t m = valori.size() / 2;
    return valori.size() % 2 ? valori[m] : (valori[m - 1] + valori[m]) / 2;
}

struct Serie {
    std::vector<Misura> giri;
    bool riuscita = true;
    void Aggiunge(const Misura& m) {
        giri.push_back(m);
        riuscita = riuscita && m.riuscita;
    }
    template <typename F>
    double Mediana(F campo) const {
        std::vector<double> v;
        for (const Misura& m : giri) v.push_back(campo(m));
        return ::Mediana(v);
    }
    double Orologio() const { return Mediana([](const Misura& m) { return m.orologio; }); }
    double Cpu() const { return Mediana([](const Misura& m) { return m.cpu; }); }
    double Disco() const { return Mediana([](const Misura& m) { return double(m.disco - m.file); }); }
    double File() const { return Mediana([](const Misura& m) { return double(m.file); }); }
    double Picco() const { return Mediana([](const Misura& m) { return double(m.piccoKiB); }); }
};

// The median of the ratios a / b within each round, of the field given.
template <typename F>
double Rapporto(const Serie& a, const Serie& b, F campo) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.giri.size() && i < b.giri.size(); ++i) {
        r.push_back(campo(a.giri[i]) / std::max(1e-9, campo(b.giri[i])));
    }
    return Mediana(r);
}

double Orologio(const Misura& m) { return m.orologio; }
double Cpu(const Misura& m) { return m.cpu; }

// One writer's runs on rows rows: the new .xlsx export and the refresh of the report.
struct Scrittore {
    const char* nome;
    std::string programma;
    Serie nuovo, aggiorna;
};

bool MisuraRighe(const Sorgente& sorgente, long righe, int giri, const std::string& cartella,
             std::vector<Scrittore>& scrittori, Serie& xml, Serie& copia) {
    const std::string report = std::string(CARTAVO_SOURCE_DIR) + "/tests/fixtures/xlsx/pivot.xlsx";
    const std::string sql = Istruzione(righe);
    for (int giro = 0; giro < giri; ++giro) {
        fs::remove(cartella + "/riga.xml");
        xml.Aggiunge(Esegue(CARTAVO_EXPORT, sorgente,
                            {"--sql", sql, "--output", cartella + "/riga.xml"}, cartella,
                            "riga.xml"));
        for (Scrittore& s : scrittori) {
            fs::remove(cartella + "/nuovo.xlsx");
            s.nuovo.Aggiunge(Esegue(s.programma, sorgente,
                                    {"--sql", sql, "--output", cartella + "/nuovo.xlsx",
                                     "--sheet", "Dati"},
                                    cartella, "nuovo.xlsx"));
            // The report as it was, then refreshed in place.
            Misura c;
            const Clock::time_point inizio = Clock::now();
            std::error_code errore;
            fs::copy_file(report, cartella + "/rapporto.xlsx", fs::copy_options::overwrite_existing,
                          errore);
            c.orologio = c.cpu = SecondsSince(inizio);
            c.riuscita = !errore;
            copia.Aggiunge(c);
            s.aggiorna.Aggiunge(Esegue(s.programma, sorgente,
                                       {"--sql", sql, "--into", cartella + "/rapporto.xlsx",
                                        "--sheet", "Dati"},
                                       cartella, "rapporto.xlsx"));
        }
    }
    return xml.riuscita && copia.riuscita;
}

void Stampa(long righe, const Serie& xml, const Serie& copia,
            const std::vector<Scrittore>& scrittori) {
    std::printf("\n%ld rows x 10, medians of %zu rounds\n", righe, xml.giri.size());
    std::printf("  %-34s %8s %8s %10s %12s %10s\n", "", "wall s", "CPU s", "peak MB",
                "temp disk MB", "file MB");
    const auto riga = [](const std::string& nome, const Serie& s) {
        std::printf("  %-34s %8.3f %8.3f %10.1f %12.1f %10.2f%s\n", nome.c_str(), s.Orologio(),
                    s.Cpu(), s.Picco() / 1024, s.Disco() / 1e6, s.File() / 1e6,
                    s.riuscita ? "" : "  (FAILED)");
    };
    riga("xml export", xml);
    for (const Scrittore& s : scrittori) {
        riga(std::string(s.nome) + ": .xlsx export", s.nuovo);
        riga(std::string(s.nome) + ": report refreshed", s.aggiorna);
    }
    for (const Scrittore& s : scrittori) {
        std::printf("  %s: .xlsx / xml export: wall %.2fx (goal: at most 2x), CPU %.2fx\n", s.nome,
                    Rapporto(s.nuovo, xml, Orologio), Rapporto(s.nuovo, xml, Cpu));
        // The refresh against a new export plus the copy of the report it builds on.
        std::vector<double> r;
        for (std::size_t i = 0; i < s.aggiorna.giri.size(); ++i) {
            r.push_back(s.aggiorna.giri[i].orologio /
                        (s.nuovo.giri[i].orologio + copia.giri[i].orologio));
        }
        std::printf("  %s: refresh / (new export + copy of the report, %.3f s): wall %.2fx "
                    "(goal: at most 1x)\n",
                    s.nome, copia.Orologio(), Mediana(r));
        std::printf("  %s: temporary disk / finished file: new %.2fx, refresh %.2fx (goal: at "
                    "most 1.5x)\n",
                    s.nome, s.nuovo.Disco() / std::max(1.0, s.nuovo.File()),
                    s.aggiorna.Disco() / std::max(1.0, s.aggiorna.File()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int giri = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string prepara = std::string(CARTAVO_SOURCE_DIR) + "/bench/crea_bench_grande.sh";
    if (std::system(prepara.c_str()) != 0) {
        std::fprintf(stderr, "BENCH_GRANDE could not be made\n");
        return 1;
    }
    std::vector<Sorgente> sorgenti{{"CartavoSqlite_export_bench", "", ""}};
    const char* utente = std::getenv("CARTAVO_PG_USER");
    const char* password = std::getenv("CARTAVO_PG_PASSWORD");
    if (utente && password) sorgenti.push_back({"CartavoPg_export_bench_cursor", utente, password});
    const char* prima = std::getenv("CARTAVO_EXPORT_BEFORE");

    const std::string cartella =
        (fs::current_path() / ("cartavo-bench-xlsx-" + std::to_string(::getpid()))).string();
    fs::create_directories(cartella);
    bool riuscito = true;
    for (const Sorgente& sorgente : sorgenti) {
        std::printf("== %s\n", sorgente.dsn.c_str());
        // Peak memory from 20,000 to 1,000,000 rows: one round of each.
        std::vector<std::pair<long, std::vector<Scrittore>>> picchi;
        for (const long righe : {20000L, 200000L, 1000000L}) {
            std::vector<Scrittore> scrittori{{"ours", CARTAVO_EXPORT, {}, {}}};
            if (prima) scrittori.push_back({"before", prima, {}, {}});
            Serie xml, copia;
            const int volte = righe == 1000000L ? 1 : giri;
            riuscito = MisuraRighe(sorgente, righe, volte, cartella, scrittori, xml, copia) && riuscito;
            Stampa(righe, xml, copia, scrittori);
            picchi.emplace_back(righe, std::move(scrittori));
        }
        for (std::size_t s = 0; s < picchi.front().second.size(); ++s) {
            const Scrittore& poche = picchi.front().second[s];
            const Scrittore& molte = picchi.back().second[s];
            std::printf("  %s: peak memory 1,000,000 / 20,000 rows: new %.2fx, refresh %.2fx "
                        "(goal: within 1.5x)\n",
                        poche.nome, molte.nuovo.Picco() / std::max(1.0, poche.nuovo.Picco()),
                        molte.aggiorna.Picco() / std::max(1.0, poche.aggiorna.Picco()));
        }
    }
    fs::remove_all(cartella);
    return riuscito ? 0 : 1;
}
