// cartavo-export at the edges a user meets: usage errors in two lines, failures with their
// reasons, the format from the file name, a workbook built on that does not exist yet, the
// listings, the password file's permissions, a statement cancelled by a signal, a second
// signal, the signals that end a run like SIGTERM, and a final line that cannot be written.
#include "LeggeCartella.h"
#include "Processo.h"
#include "SorgentiProva.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The second line of a usage error. The tests compare standard error with it exactly, so its line
// end counts as much as its words.
const char kRimando[] = "cartavo-export: usa --help per l'elenco delle opzioni.\n";

// Gives the arguments that open a test data source: --dsn, then --user where the engine has a
// login. The password is not among them; it travels in the environment that AmbienteProva builds,
// so a run needs both.
std::vector<std::string> Accesso(Motore motore, const std::string& fixture = "export") {
    std::vector<std::string> argomenti{"--dsn", NomeSorgente(motore, fixture)};
    if (ConAccesso(motore)) {
        argomenti.insert(argomenti.end(), {"--user", UtenteDiProva(motore)});
    }
    return argomenti;
}

// The password in the environment, and the messages in the C locale so that the system's
// reasons read as strerror gives them here.
std::map<std::string, std::string> AmbienteProva(Motore motore, bool password = true) {
    std::map<std::string, std::string> ambiente{{"LC_ALL", "C"}, {"LANGUAGE", ""}};
    // With password false the test's password stays out of the environment, so a run that still
    // logs in must have had it from elsewhere, such as --password-file.
    ambiente["CARTAVO_PASSWORD"] = password ? PasswordDiProva(motore) : "";
    return ambiente;
}

// The lines of a text, without their line ends.
std::vector<std::string> Righe(const std::string& testo) {
    // Cuts at each line end and keeps empty lines in the middle, but a final line end adds no
    // empty line: "a\nb" and "a\nb\n" both give a and b, and an empty text gives no lines.
    std::vector<std::string> righe;
    std::size_t inizio = 0;
    for (std::size_t fine = testo.find('\n'); fine != std::string::npos;
         fine = testo.find('\n', inizio)) {
        righe.push_back(testo.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    if (inizio < testo.size()) righe.push_back(testo.substr(inizio));
    return righe;
}

// Runs each of its tests once per engine, the engine being GetParam(). The list of engines is in
// the INSTANTIATE_TEST_SUITE_P at the end; without it these tests would not run.
class CartavoExportUtente : public ::testing::TestWithParam<Motore> {
protected:
    // A fatal failure here makes GoogleTest skip the test's body, so no test goes on against an
    // engine whose services did not come up.
    void SetUp() override { ASSERT_TRUE(ServiziDiProva(GetParam())); }

    // Runs the program to its end, with the login before the test's own arguments. A test that
    // must act while the program runs, as with signals, uses Processo instead.
    Esito Esporta(const std::vector<std::string>& argomenti, const std::string& fixture = "export") {
        return Esegue(Piu(Accesso(GetParam(), fixture), argomenti), AmbienteProva(GetParam()));
    }

    // Built with the fixture, thus before SetUp, and new for each test. The tests name their files
    // by relative paths, and File() lists what a run left.
    CartellaDiLavoro cartella_;
};

// ---------------------------------------------------------------------------------------------
// Usage errors: the reason and the pointer to --help, never the whole usage.

TEST(CartavoExportUso, AUsageErrorIsItsReasonAndAPointerToHelp) {
    // No services are started: these runs must be refused on their arguments alone, with status 1.
    // A data source that fails to open gives 2 in the failures below, so a run that got as far as
    // opening "D" would show here.
    CartellaDiLavoro cartella;
    struct Caso {
        std::vector<std::string> argomenti;
        const char* motivo;  // the whole first line after "cartavo-export: "
    };
    // A name close to a known option gets a suggestion, while --bogus gets none. The texts are
    // compared whole, so a suggestion added or dropped changes the outcome.
    const Caso casi[] = {
        {{"--dns", "D", "--table", "T"}, "opzione sconosciuta: --dns (forse --dsn?)"},
        {{"--dsn", "D", "--tabel", "T"}, "opzione sconosciuta: --tabel (forse --table?)"},
        {{"--dsn", "D", "--table", "T", "--bogus"}, "opzione sconosciuta: --bogus"},
        {{"--dsn", "D", "--table"}, "manca l'argomento di --table"},
        {{"--dsn", "D", "--sql", "SELECT 1", "--output", "-"},
         "--output - non e' accettato: la cartella di lavoro si scrive intera o per niente in un "
         "file, non sullo standard output; usa --output FILE"},
        {{"--dsn", "D", "--table", "T", "--output", "t.xlsx", "--format", "xml"},
         "--format xml contraddice il nome 't.xlsx', che finisce in .xlsx"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.motivo);
        const Esito esito = Esegue(caso.argomenti);
        EXPECT_EQ(esito.stato, 1);
        EXPECT_EQ(esito.errori, "cartavo-export: " + std::string(caso.motivo) + "\n" + kRimando);
        EXPECT_EQ(esito.uscita, "");
        EXPECT_TRUE(File().empty());
    }
}

// ---------------------------------------------------------------------------------------------
// Failures that say why

struct CasoFallito {
    // One failing run and what it must say. The last three fields have defaults, so most cases
    // leave them out; as the fields are filled by position, a case with prepara must also spell
    // out accesso and password.
    const char* cosa;
    std::vector<std::string> argomenti;  // after the login, unless accesso is false
    // The exit status tells the kind of failure. In the cases below it is 1 for a password or
    // statement file that cannot be read, 2 for a database that does not open, 3 for a table or
    // statement that gives no result, and 5 for a workbook file that cannot be read or written.
    int stato;
    std::vector<std::string> parole;  // each a part of standard error
    bool accesso = true;
    bool password = true;
    // Makes what the case needs in its folder just before the run. It is a plain function pointer,
    // so a lambda given here cannot capture anything.
    void (*prepara)() = nullptr;
};

TEST_P(CartavoExportUtente, EachFailureSaysWhyAndLeavesNoFile) {
    const Motore motore = GetParam();
    const std::string dsn = NomeSorgente(motore, "export");
    // A vector and not an array, because the case of the missing password is added below just for
    // the engines that have a login.
    std::vector<CasoFallito> casi = {
        {"an output in a directory that does not exist",
         {"--sql", "SELECT 1 AS \"A\"", "--output", "manca/o.xml"}, 5,
         {"cartavo-export: la directory 'manca' non esiste: nessun file scritto\n"}},
        {"an xlsx output in a directory that does not exist",
         {"--sql", "SELECT 1 AS \"A\"", "--output", "manca/o.xlsx"}, 5,
         {"cartavo-export: la directory 'manca' non esiste: nessun file scritto\n"}},
        {"an output that is a directory", {"--sql", "SELECT 1 AS \"A\"", "--output", "cartella"},
         5, {"'cartella' e' una directory", "nessun file scritto"}, true, true,
         [] { fs::create_directory("cartella"); }},
        {"a table the data source does not have", {"--table", "NESSUNA"}, 3,
         {"l'origine dati '" + dsn + "' non ha una tabella di nome 'NESSUNA'",
          "--dsn " + dsn + " --list-tables"}},
        // A setting of the session: it succeeds, changes nothing, and gives no rows.
        {"a statement without a result set",
         {"--sql",
          motore == Motore::Sqlite    ? "PRAGMA foreign_keys = OFF"
          : motore == Motore::MariaDb ? "SET @nome = 'cartavo'"
                                      : "SET search_path TO public",
          "--output", "o.xml"},
         3, {"l'istruzione non ha dato un insieme di risultati"}},
        {"a data source the driver manager does not know",
         {"--dsn", "CartavoNessuna", "--table", "T"}, 2,
         {"errore in apertura del database 'CartavoNessuna'", "--list-sources"}, false},
        {"a password file that is not there",
         {"--table", "T", "--password-file", "manca"}, 1,
         {"impossibile leggere il file della password 'manca': " +
          std::string(std::strerror(ENOENT))}},
        {"a workbook to build on that is no XML",
         {"--sql", "SELECT 1 AS \"A\"", "--into", "rotto.xml", "--output", "o.xml"}, 5,
         {"File in input non XML Excel: elemento non chiuso alla riga 1"}, true, true,
         [] { Scrive("rotto.xml", "<Workbook"); }},
        {"a statement file that is not there", {"--sql-file", "manca.sql", "--output", "o.xml"},
         1, {"impossibile leggere l'istruzione da 'manca.sql': " +
             std::string(std::strerror(ENOENT))}},
    };
    if (ConAccesso(motore)) {
        // Here accesso stays true and password is false: the user name is sent but no password, so
        // the server itself has to refuse, and the message must name the ways to give one.
        casi.push_back({"a login without the password the server asks for", {"--table", "T"}, 2,
                        {"errore in apertura del database", "nessuna password data",
                         "CARTAVO_PASSWORD", "--password-file"},
                        true, false});
    }
    for (const CasoFallito& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        // A new folder for each case, so that what one case prepares or leaves behind cannot
        // change the list of files of the next.
        CartellaDiLavoro cartella;
        if (caso.prepara) caso.prepara();
        // Taken after prepara, so that what the case set up counts as already there. The
        // comparison at the end then catches both a file the run left and one it removed.
        const std::vector<std::string> prima = File();
        // A case with accesso false brings its own --dsn in its arguments; adding the usual login
        // would name a second data source.
        const Esito esito = Esegue(caso.accesso ? Piu(Accesso(motore), caso.argomenti)
                                                : caso.argomenti,
                                   AmbienteProva(motore, caso.password));
        EXPECT_EQ(esito.stato, caso.stato) << esito.errori;
        for (const std::string& parola : caso.parole) EXPECT_THAT(esito.errori, HasSubstr(parola));
        // Nothing was left to count, and no reason leaks from a statement the program made up.
        EXPECT_THAT(esito.errori, Not(HasSubstr("righe scritte")));
        EXPECT_THAT(esito.errori, Not(HasSubstr("syntax error")));
        EXPECT_THAT(esito.errori, Not(HasSubstr("Uso:")));
        EXPECT_EQ(esito.uscita, "");
        EXPECT_EQ(File(), prima);
    }
}

// A disk that fills up, and one mounted read-only (which refuses root too, unlike a folder's
// permissions): the message gives the system's reason, and no file is left.
TEST(CartavoExportScrittura, AFullOrReadOnlyDiskSaysTheSystemsReason) {
    // The test mounts file systems, which on Linux takes the privilege to mount (root, as a rule).
    // Without it the assertions on the mount fail before the program is run.
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    struct Caso {
        const char* cosa;
        const char* file;
        bool solaLettura;
        // The error number, not its text: the expected words come from strerror at the time of the
        // check, and the program runs in the C locale so that both read alike.
        int errore;
    };
    const Caso casi[] = {
        {"a full disk", "o.xml", false, ENOSPC},
        {"a full disk, xlsx", "o.xlsx", false, ENOSPC},
        {"a read-only disk", "o.xml", true, EROFS},
        {"a read-only disk, xlsx", "o.xlsx", true, EROFS},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        // A new disk for each case, so a disk filled or made read-only by one case does not reach
        // the next. It is unmounted before the working folder goes, being declared later.
        xlstest::SmallDisk disco("64k");
        ASSERT_TRUE(disco.mounted());
        // The disk is mounted writable and then changed in place. A remount replaces the mount's
        // flags and does not add to them, so the whole set is given and not just the read-only
        // one.
        if (caso.solaLettura) {
            ASSERT_EQ(::mount("tmpfs", disco.path().c_str(), "tmpfs",
                              MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                              "size=64k"),
                      0)
                << std::strerror(errno);
        }
        const std::string file = disco.path() + "/" + caso.file;
        // The rows must outgrow 64k, or 65,536 bytes, even when zipped. Each of the 5000 has 8
        // random bytes written as 16 hexadecimal digits, which compression cannot take below some
        // 40,000 bytes in all; row numbers and cell markup come on top. Plain repeated text would
        // shrink to little and might fit.
        const Esito esito = Esegue(
            Piu(Accesso(Motore::Sqlite),
                {"--sql",
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                 "5000) SELECT i AS \"N\", 'riga ' || i || hex(randomblob(8)) AS \"T\" FROM n",
                 "--output", file}),
            AmbienteProva(Motore::Sqlite));
        EXPECT_EQ(esito.stato, 5) << esito.errori;
        EXPECT_THAT(esito.errori, HasSubstr("'" + file + "'"));
        EXPECT_THAT(esito.errori, HasSubstr(std::strerror(caso.errore)));
        EXPECT_THAT(esito.errori, HasSubstr("nessun file scritto"));
        EXPECT_THAT(esito.errori, Not(HasSubstr("righe scritte")));
        EXPECT_EQ(esito.uscita, "");
        // Looks on the small disk, not in the working folder: a partial output or a temporary file
        // made beside the output would be there.
        EXPECT_TRUE(File(disco.path()).empty());
    }
}

// ---------------------------------------------------------------------------------------------
// The format from the file name

TEST(CartavoExportFormato, TheOutputsExtensionChoosesTheFormatUnlessFormatSays) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    struct Caso {
        std::vector<std::string> argomenti;
        const char* file;
        bool xlsx;
    };
    // The extension is compared without regard to case (B.XLSX), and one that stands for neither
    // format (d.dati) gives XML. With such a name --format xlsx decides freely, and it may also
    // repeat what the name already says.
    const Caso casi[] = {
        {{"--output", "a.xlsx"}, "a.xlsx", true},
        {{"--output", "B.XLSX"}, "B.XLSX", true},
        {{"--output", "c.xml"}, "c.xml", false},
        {{"--output", "d.dati"}, "d.dati", false},
        {{"--output", "e.dati", "--format", "xlsx"}, "e.dati", true},
        {{"--output", "f.xlsx", "--format", "xlsx"}, "f.xlsx", true},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.file);
        const Esito esito =
            Esegue(Piu(Accesso(Motore::Sqlite), Piu({"--sql", "SELECT 1 AS \"A\""}, caso.argomenti)),
                   AmbienteProva(Motore::Sqlite));
        // Fatal, because the next lines read the file: after a failed run they would add a second,
        // misleading failure about its first bytes.
        ASSERT_EQ(esito.stato, 0) << esito.errori;
        const std::string testo = LeggiFile(caso.file);
        if (caso.xlsx) {
            EXPECT_THAT(testo, StartsWith("PK\x03\x04"));  // a zip package
        } else {
            EXPECT_THAT(testo, StartsWith("<?xml"));
        }
    }
    // Contradicted, the extension wins nothing: the run is refused and writes nothing.
    const Esito esito = Esegue(
        Piu(Accesso(Motore::Sqlite), {"--sql", "SELECT 1 AS \"A\"", "--output", "g.xml",
                                      "--format", "xlsx"}),
        AmbienteProva(Motore::Sqlite));
    // The same status as the other usage errors. The refusal concerns names that stand for the
    // other format: the same --format xlsx was accepted above with e.dati.
    EXPECT_EQ(esito.stato, 1);
    EXPECT_THAT(esito.errori, HasSubstr("--format xlsx contraddice il nome 'g.xml'"));
    EXPECT_FALSE(fs::exists("g.xml"));
}

// ---------------------------------------------------------------------------------------------
// --into a workbook that is not there yet

TEST_P(CartavoExportUtente, IntoAWorkbookNotThereYetMakesItAndASecondRunRefreshesIt) {
    // Without --output the workbook named by --into is also the one written, so this run creates
    // it and the second run builds on it.
    Esito esito = Esporta({"--sql", "SELECT \"ID\" FROM \"T\"", "--into", "vendite.xml",
                           "--sheet", "Ordini"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    // The notice goes to standard error although the run succeeds. Comparing it whole shows that
    // it is the sole message there.
    EXPECT_EQ(esito.errori,
              "cartavo-export: la cartella di lavoro 'vendite.xml' non esiste ancora: la creo\n");
    CartellaLetta letta = LeggeCartella("vendite.xml");
    ASSERT_TRUE(letta.benFormata) << letta.errore;
    EXPECT_THAT(letta.NomiFogli(), ElementsAre("Ordini"));

    esito = Esporta({"--sql", "SELECT \"NOME\" FROM \"CITTA\"", "--into", "vendite.xml",
                     "--sheet", "Clienti"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    // No notice this time: the workbook was found. The worksheet list below then shows that Ordini
    // was kept and Clienti was added after it, not written over it.
    EXPECT_EQ(esito.errori, "");
    letta = LeggeCartella("vendite.xml");
    ASSERT_TRUE(letta.benFormata) << letta.errore;
    EXPECT_THAT(letta.NomiFogli(), ElementsAre("Ordini", "Clienti"));
    EXPECT_EQ(File(), std::vector<std::string>{"vendite.xml"});

    // With --output elsewhere the missing workbook stays missing; the output is made.
    esito = Esporta({"--sql", "SELECT \"ID\" FROM \"T\"", "--into", "manca.xml", "--output",
                     "altro.xml"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_THAT(esito.errori,
                HasSubstr("la cartella di lavoro 'manca.xml' non esiste ancora: la creo"));
    // The comparison depends on order: File() gives the names sorted, so altro.xml stands first
    // although it was made after vendite.xml.
    EXPECT_EQ(File(), (std::vector<std::string>{"altro.xml", "vendite.xml"}));

    // A name that is there but is no workbook is still an error.
    fs::create_directory("cartella.xml");
    // The directory tells "not there" from "there but not readable as a workbook". If the program
    // took each failed opening for a missing file, it would announce a new workbook and succeed
    // here.
    esito = Esporta({"--sql", "SELECT \"ID\" FROM \"T\"", "--into", "cartella.xml", "--output",
                     "o.xml"});
    EXPECT_EQ(esito.stato, 5) << esito.errori;
    EXPECT_THAT(esito.errori, Not(HasSubstr("la creo")));
    EXPECT_FALSE(fs::exists("o.xml"));
}

// ---------------------------------------------------------------------------------------------
// Listings

TEST(CartavoExportElenchi, TheDataSourcesAreListedWithTheirDrivers) {
    // Both services are needed, since the test looks for a data source of each. MariaDB is not
    // started because its data source is not looked for.
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    ASSERT_TRUE(ServiziDiProva(Motore::Postgres));
    CartellaDiLavoro cartella;
    const Esito esito = Esegue({"--list-sources"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    const std::vector<std::string> righe = Righe(esito.uscita);
    // The columns are separated by tabs: name, driver, and at the end where the source is defined.
    // The tab after SQLite3 asks for that exact driver name, whereas the PostgreSQL check below
    // also accepts a longer name that begins so.
    EXPECT_THAT(righe, ::testing::Contains(StartsWith(NomeSorgente(Motore::Sqlite, "export") +
                                                      "\tSQLite3\t")));
    EXPECT_THAT(righe, ::testing::Contains(
                           StartsWith(NomeSorgente(Motore::Postgres, "export") + "\tPostgreSQL")));
    // Goes over the whole listing, thus also over sources the tests did not make. It cannot pass
    // on an empty listing, because the two checks above have already failed then.
    for (const std::string& riga : righe) {
        EXPECT_THAT(riga, ::testing::AnyOf(::testing::EndsWith("\tutente"),
                                           ::testing::EndsWith("\tsistema")));
    }
    EXPECT_TRUE(File().empty());
}

// The names go to standard output one to a line, with no heading or count, and nothing goes to
// standard error, so a script can read the listing as it stands.
TEST_P(CartavoExportUtente, TheTablesOfADataSourceAreListedAsTheWindowListsThem) {
    const Esito esito =
        Esegue(Piu(Accesso(GetParam(), "elenco"), {"--list-tables"}), AmbienteProva(GetParam()));
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    // Tables only: the view is not among them.
    EXPECT_EQ(esito.uscita, "Alfa\nbeta\n");
    EXPECT_EQ(esito.errori, "");
    EXPECT_TRUE(File().empty());
}

// ---------------------------------------------------------------------------------------------
// Plural forms and the password file

TEST_P(CartavoExportUtente, OneRowIsOneRiga) {
    // The limit of one row brings the singular into both places where the final line counts rows:
    // the rows exported and the maximum reached. One worksheet gives the singular of foglio as
    // well.
    const Esito esito =
        Esporta({"--sql", "SELECT \"ID\" FROM \"NULLI\" ORDER BY \"ORD\"", "--output", "o.xml",
                 "--max-rows", "1"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.uscita,
              "Esportata 1 riga in 1 foglio nel file 'o.xml' (raggiunto il massimo di 1 riga)\n");
}

TEST(CartavoExportPassword, AFileOthersMayReadIsUsedWithAWarning) {
    ASSERT_TRUE(ServiziDiProva(Motore::Postgres));
    CartellaDiLavoro cartella;
    // The file ends with a line end, as an editor would leave it. The runs below log in with it,
    // so the line end must not be taken as part of the password.
    Scrive("password", PasswordDiProva(Motore::Postgres) + "\n");
    struct Caso {
        fs::perms permessi;
        const char* avviso;  // empty: none
    };
    // One case is readable by the group and by others (0600 + 0040 + 0004 = 0644), one by the
    // group without others (0400 + 0040 = 0440), which is enough for the warning. The last has the
    // owner's bits alone and gets none. The message shows the permissions as four octal digits.
    const Caso casi[] = {
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
             fs::perms::others_read,
         "cartavo-export: attenzione: il file della password 'password' e' accessibile ad altri "
         "utenti (permessi 0644); si usa lo stesso, ma conviene chmod 600 'password'\n"},
        {fs::perms::owner_read | fs::perms::group_read,
         "cartavo-export: attenzione: il file della password 'password' e' accessibile ad altri "
         "utenti (permessi 0440); si usa lo stesso, ma conviene chmod 600 'password'\n"},
        {fs::perms::owner_read | fs::perms::owner_write, ""},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.avviso);
        // Replaces the permissions whole and does not add to them, so the order of the cases does
        // not matter.
        fs::permissions("password", caso.permessi);
        const Esito esito =
            Esegue(Piu(Accesso(Motore::Postgres),
                       {"--password-file", "password", "--table", "T", "--output", "t.xml"}),
                   AmbienteProva(Motore::Postgres, false));
        EXPECT_EQ(esito.stato, 0) << esito.errori;  // the password was read and used
        EXPECT_EQ(esito.errori, caso.avviso);
        EXPECT_TRUE(fs::exists("t.xml"));
        // Removed so that the check for t.xml in the next case speaks of that case's own run.
        fs::remove("t.xml");
    }
}

// ---------------------------------------------------------------------------------------------
// Signals

// The CPU time the process has used, from /proc/PID/stat (user and system), in seconds.
double TempoDiCalcolo(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string testo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the command's name in parentheses, which may itself hold spaces or
    // parentheses. Counting fields from the last closing one is what keeps the positions right.
    const std::size_t dopo = testo.rfind(')');
    // A process that is gone, or a file that cannot be read, counts as no time used; a caller
    // waiting for some time to pass then keeps waiting.
    if (dopo == std::string::npos) return 0;
    std::istringstream campi(testo.substr(dopo + 2));
    std::string campo;
    double utente = 0, sistema = 0;
    // Fields 3 on: state is the first here; utime and stime are the 12th and 13th.
    for (int i = 0; i < 13 && campi >> campo; ++i) {
        // The loop's first field is the third of the file, so field 14 (utime) is at i = 11 and
        // field 15 (stime) at i = 12.
        if (i == 11) utente = std::stod(campo);
        if (i == 12) sistema = std::stod(campo);
    }
    // The kernel counts in clock ticks. At 100 a second, 120 ticks of user time and 40 of system
    // time make 1.6 seconds.
    return (utente + sistema) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Whether the PostgreSQL server is running a statement that holds marca, for another session.
bool StatementInCorso(Motore motore, const std::string& marca) {
    // Asks the server through its command-line client, over a connection of its own, for MariaDB
    // as well as PostgreSQL. That query holds marca too, so it leaves its own connection out or it
    // would find itself. The command or state is checked because an idle PostgreSQL session still
    // shows its last statement. Not for SQLite, which would fall into the psql branch.
    const std::string comando =
        motore == Motore::MariaDb
            ? "mariadb --no-defaults -N -B -h " + Ambiente("CARTAVO_MARIA_HOST") + " -P " +
                  Ambiente("CARTAVO_MARIA_PORT") + " -u " + UtenteDiProva(motore) + " -p'" +
                  PasswordDiProva(motore) +
                  "' -e \"SELECT count(*) FROM information_schema.processlist WHERE "
                  "command IN ('Query', 'Execute') AND id <> connection_id() AND info LIKE '%" + marca +
                  "%'\" 2>/dev/null"
            : "PGPASSWORD='" + PasswordDiProva(motore) + "' psql -X -q -t -A -h " +
                  Ambiente("CARTAVO_PG_HOST") + " -p " + Ambiente("CARTAVO_PG_PORT") + " -U " +
                  UtenteDiProva(motore) +
                  " -d postgres -c \"SELECT count(*) FROM pg_stat_activity WHERE state = "
                  "'active' AND pid <> pg_backend_pid() AND query LIKE '%" + marca +
                  "%'\" 2>/dev/null";
    FILE* risposta = ::popen(comando.c_str(), "r");
    if (!risposta) return false;
    char riga[64] = "";
    // The client's options make it print the bare number. Its error messages are discarded, so a
    // client that cannot connect prints no line and the answer is false; a caller that polls
    // simply asks again.
    const bool letta = std::fgets(riga, sizeof riga, risposta) != nullptr;
    ::pclose(risposta);
    return letta && std::atoi(riga) > 0;
}

// Waits until the process ends or the time is up: true when it ended.
bool FinisceEntro(Processo& processo, std::chrono::seconds tempo) {
    // The condition handed to AttendeChe is that the time is up, not that the process has ended.
    // When it comes true the process was still running, hence the negation. The exit status is
    // still to be collected with Attende.
    const auto limite = std::chrono::steady_clock::now() + tempo;
    return !processo.AttendeChe(
        [&limite](const std::string&) { return std::chrono::steady_clock::now() > limite; });
}

TEST_P(CartavoExportUtente, ASignalCancelsAStatementThatRunsForMinutes) {
    const Motore motore = GetParam();
    // Each runs for well over a minute before its first row.
    const std::string sql =
        motore == Motore::Sqlite
            ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
              "100000000000) SELECT count(*) AS \"C\" FROM n"
        : motore == Motore::MariaDb ? "SELECT sleep(61 + 0 * 7319) AS \"C\""
                                    : "SELECT pg_sleep(61 + 0 * 7319) AS \"C\"";
    for (const int segnale : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(segnale);
        CartellaDiLavoro cartella;
        Processo processo(Piu(Accesso(motore, motore == Motore::Postgres ? "export_cursor"
                                                                          : "export"),
                              {"--sql", sql, "--output", "lento.xml"}),
                          AmbienteProva(motore));
        // Must hold before the kill below: with 0 the signal would go to the test's own process
        // group, and with -1 to each process it has permission to signal.
        ASSERT_GT(processo.pid(), 0);
        // The statement is running: the server shows it, or the process has computed for a
        // while (SQLite runs it in the process).
        const auto inCorso = [&] {
            return motore != Motore::Sqlite ? StatementInCorso(motore, "7319")
                                            : TempoDiCalcolo(processo.pid()) > 1.5;
        };
        // The signal must find the statement running. Sent earlier, it would interrupt the start
        // or the login and the test would pass without any statement having been cancelled.
        ASSERT_TRUE(processo.AttendeChe([&](const std::string&) { return inCorso(); }));
        const auto inviato = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(processo.pid(), segnale), 0);
        // Far below the statement's own length (a minute; hours for SQLite's, whose process
        // also takes longer to end under the leak checker): it was cancelled, not waited for.
        const std::chrono::seconds limite(motore == Motore::Sqlite ? 45 : 20);
        ASSERT_TRUE(FinisceEntro(processo, limite))
            << "the statement was not cancelled";
        const Esito esito = processo.Attende();
        // Printed for whoever reads the test's log; the check on time is the limit above.
        std::printf("[ measure  ] signal %d: the process ended %.2f s after it\n", segnale,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - inviato)
                        .count());

        // 130 for SIGINT and 143 for SIGTERM, the usual way shells report a signal.
        EXPECT_EQ(esito.stato, 128 + segnale) << esito.errori;
        EXPECT_FALSE(esito.terminato);
        EXPECT_THAT(esito.errori, HasSubstr("esportazione interrotta dal segnale " +
                                            std::to_string(segnale)));
        // A cancelled statement comes back from the database as a failed one. The run must report
        // the signal as the cause and not that error.
        EXPECT_THAT(esito.errori, Not(HasSubstr("errore nella query")));
        EXPECT_EQ(esito.uscita, "");
        EXPECT_TRUE(File().empty());
    }
}

// Two signals come while the first is not yet honoured (the process is stopped when both are
// sent): the second ends the run at once, and its temporary file goes with it.
TEST(CartavoExportSegnali, ASecondSignalEndsTheRunAtOnceWithoutLeavingFiles) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    // Twenty million rows keep the export going long after its first bytes are on disk, so the
    // signals arrive in the middle of the writing.
    Processo processo(
        Piu(Accesso(Motore::Sqlite),
            {"--sql",
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
             "20000000) SELECT i AS \"N\", 'riga ' || i AS \"TESTO\" FROM n",
             "--output", "grande.xml"}),
        AmbienteProva(Motore::Sqlite));
    ASSERT_GT(processo.pid(), 0);
    const auto scrive = [] {
        for (const auto& voce : fs::directory_iterator(".")) {
            std::error_code ignorato;
            if (fs::file_size(voce.path(), ignorato) > 0) return true;
        }
        return false;
    };
    // Waits for a file with something in it, whatever its name: from then on there is a partial
    // file that the run has to take away.
    ASSERT_TRUE(processo.AttendeChe([&scrive](const std::string&) { return scrive(); }));
    // While stopped the process handles neither signal, so both are pending when SIGCONT lets it
    // go. They must be two different signals: a second SIGINT would merge with the first one
    // pending, and the program would see just one.
    ASSERT_EQ(::kill(processo.pid(), SIGSTOP), 0);
    ASSERT_EQ(::kill(processo.pid(), SIGINT), 0);
    ASSERT_EQ(::kill(processo.pid(), SIGTERM), 0);
    ASSERT_EQ(::kill(processo.pid(), SIGCONT), 0);
    const Esito esito = processo.Attende();

    // The first signal's status: the two are pending together, and either may come first.
    EXPECT_THAT(esito.stato, ::testing::AnyOf(128 + SIGINT, 128 + SIGTERM)) << esito.errori;
    EXPECT_FALSE(esito.terminato);
    EXPECT_THAT(esito.errori, HasSubstr("e subito da un secondo segnale: nessun file scritto"));
    EXPECT_TRUE(File().empty());
}

// Runs the program with its standard output on the descriptor given and its standard error in
// a file; the exit status, or -1.
int EsegueConUscita(const std::vector<std::string>& argomenti, int uscita,
                    const std::string& errori) {
    // Esegue collects the output itself, whereas here the test chooses the descriptor. The program
    // inherits the test's environment apart from LC_ALL, without what AmbienteProva would add, so
    // a login that needs a password would have to find it there.
    std::vector<std::string> comando{Programma()};
    comando.insert(comando.end(), argomenti.begin(), argomenti.end());
    std::vector<char*> argv;
    for (std::string& a : comando) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The inherited LC_ALL is skipped in the loop, so that the environment holds one entry for it
    // and not two that disagree.
    std::vector<std::string> variabili{"LC_ALL=C"};
    for (char** voce = environ; *voce; ++voce) {
        if (std::strncmp(*voce, "LC_ALL=", 7) != 0) variabili.emplace_back(*voce);
    }
    // The pointers are taken once variabili is complete: adding a string later could move the
    // others and leave these pointing at freed memory. For the same reason comando is left alone
    // once argv is filled.
    std::vector<char*> envp;
    for (std::string& v : variabili) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    // The copy made as descriptor 1 stays open in the program even though the original is
    // close-on-exec. The original closes there, so the program holds the descriptor just once.
    posix_spawn_file_actions_adddup2(&azioni, uscita, 1);
    posix_spawn_file_actions_addopen(&azioni, 2, errori.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    // posix_spawn returns the error number itself and does not report through errno; anything but
    // 0 means there is no child to wait for.
    const int fallito =
        ::posix_spawn(&pid, argv[0], &azioni, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&azioni);
    if (fallito != 0) return -1;
    int stato = 0;
    // A program ended by a signal also gives -1. So in the pipe case below, one that let SIGPIPE
    // kill it would fail the check on status 5.
    if (::waitpid(pid, &stato, 0) != pid || !WIFEXITED(stato)) return -1;
    return WEXITSTATUS(stato);
}

TEST(CartavoExportUscita, AFinalLineThatCannotBeWrittenFailsTheRunAndTheFileStays) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    struct Caso {
        const char* cosa;
        // Called once per case just before the run; -1 means it could not be opened and stops the
        // test. The test closes the descriptor after the run.
        int (*apre)();  // the descriptor the program's standard output gets
        const char* motivo;
    };
    const Caso casi[] = {
        {"a full device", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); },
         std::strerror(ENOSPC)},
        {"a pipe nobody reads",
         [] {
             // The reading end is closed before the program starts, so its write meets EPIPE. With
             // that end open the line would just sit in the pipe's buffer and the write would
             // succeed.
             int estremi[2];
             if (::pipe2(estremi, O_CLOEXEC) != 0) return -1;
             ::close(estremi[0]);
             return estremi[1];
         },
         std::strerror(EPIPE)},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        const int uscita = caso.apre();
        ASSERT_GE(uscita, 0);
        const int stato = EsegueConUscita(
            Piu(Accesso(Motore::Sqlite), {"--table", "T", "--output", "t.xml"}), uscita,
            "errori.txt");
        ::close(uscita);
        // The run counts as failed although the workbook is complete, so the message must say that
        // the file was written. The checks below confirm that it is well formed and that no
        // temporary file is beside it.
        EXPECT_EQ(stato, 5);
        EXPECT_EQ(LeggiFile("errori.txt"),
                  "cartavo-export: il file 't.xml' e' stato scritto, ma la riga finale non si e' "
                  "potuta scrivere sullo standard output: " +
                      std::string(caso.motivo) + "\n");
        EXPECT_TRUE(LeggeCartella("t.xml").benFormata);
        EXPECT_EQ(File(), (std::vector<std::string>{"errori.txt", "t.xml"}));
        // Removed so that the next case must write its own; errori.txt can stay, being emptied
        // when it is opened again.
        fs::remove("t.xml");
    }
}

// Each TEST_P of the fixture runs three times, and the engine's name ends the test's name, which
// allows picking one engine with a filter. GoogleTest wants these names to be distinct and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Riga, CartavoExportUtente,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres, Motore::MariaDb),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

}  // namespace
