// The command line of cartavo-export, without a database: options read, options refused with
// their reasons, worksheet names, and the progress line's text and pace.
#include "Esportazione.h"
#include "OpzioniRiga.h"
#include "RigaAvanzamento.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// One accepted command line. The text in cosa shows up only in failure output, through PrintTo;
// the test's own name comes from the row's position in the table.
struct CasoValido {
    const char* cosa;
    std::vector<std::string> argomenti;
    OpzioniRiga attese;  // the fields that matter; the others keep their defaults
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as CasoValido. Without it a failing parameter would be printed as the raw bytes of the
// struct.
void PrintTo(const CasoValido& caso, std::ostream* os) { *os << caso.cosa; }

// The string constructor that takes a count repeats a single char, and a letter such as "\xC3\xA8"
// is two. This repeats the whole sequence: 31 times gives 62 bytes that still decode as 31
// letters. A count of zero gives the empty string.
std::string Ripetuto(const std::string& testo, int volte) {
    std::string tutto;
    for (int i = 0; i < volte; ++i) tutto += testo;
    return tutto;
}

// Builds an expected value inside an expression, so that a table row can hold it: a default
// OpzioniRiga is made, the function changes the fields it names, and the result is returned. The
// parameter is a plain function pointer, so the lambdas passed here must capture nothing.
OpzioniRiga Con(void (*imposta)(OpzioniRiga&)) {
    OpzioniRiga opzioni;
    imposta(opzioni);
    return opzioni;
}

// Compares field by field, so an expected value states the untouched defaults too: an option that
// also changed an unrelated field would fail its row. A field absent from this list can differ
// unnoticed. That holds for fogli and senzaTitolo, which the Fogli test checks instead, and for a
// new field until it is added here.
bool Uguali(const OpzioniRiga& a, const OpzioniRiga& b) {
    return a.dsn == b.dsn && a.utente == b.utente && a.filePassword == b.filePassword &&
           a.fonte == b.fonte && a.tabella == b.tabella && a.sql == b.sql &&
           a.fileSql == b.fileSql && a.output == b.output && a.foglio == b.foglio &&
           a.into == b.into && a.massimoRighe == b.massimoRighe &&
           a.righePerFoglio == b.righePerFoglio && a.silenzioso == b.silenzioso &&
           a.aiuto == b.aiuto && a.versione == b.versione && a.xlsx == b.xlsx &&
           a.tipizzate == b.tipizzate && a.elencoOrigini == b.elencoOrigini &&
           a.elencoTabelle == b.elencoTabelle;
}

// Carries no state of its own; TEST_P needs a class that ties the parameter type to the suite's
// name.
class OpzioniValide : public ::testing::TestWithParam<CasoValido> {};

// The ASSERT stops a refused row at once and prints the reason, because comparing the fields of a
// refused command line would only add noise to the failure.
TEST_P(OpzioniValide, AreRead) {
    OpzioniRiga lette;
    std::string motivo;
    ASSERT_TRUE(LeggeOpzioni(GetParam().argomenti, lette, motivo)) << motivo;
    EXPECT_TRUE(Uguali(lette, GetParam().attese));
}

// The rows run as Riga/OpzioniValide.AreRead/Case0, Case1 and so on, so a row inserted in the
// middle renumbers those after it. A row at or just inside a limit has its counterpart just
// outside it in the OpzioniErrate table; move both when a limit changes.
INSTANTIATE_TEST_SUITE_P(
    Riga, OpzioniValide,
    ::testing::Values(
        CasoValido{"a table, defaults",
                   {"--dsn", "D", "--table", "T"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       // The statement takes two fields: fonte says which kind it is, and one of
                       // tabella, sql and fileSql holds its text. Uguali compares all four, so a
                       // row that expects a statement sets both the kind and the text.
                       o.fonte = OpzioniRiga::Fonte::Tabella;
                       o.tabella = "T";
                   })},
        CasoValido{"every option, with =",
                   {"--dsn=D", "--user=u", "--password-file=p", "--sql=SELECT 1", "--output=o.xml",
                    "--sheet=Dati", "--into=base.xml", "--max-rows=0", "--rows-per-sheet=4",
                    "--quiet", "--typed"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.utente = "u";
                       o.filePassword = "p";
                       o.fonte = OpzioniRiga::Fonte::Sql;
                       o.sql = "SELECT 1";
                       o.output = "o.xml";
                       o.foglio = "Dati";
                       o.into = "base.xml";
                       // The row also passes --max-rows=0, yet massimoRighe is not set here: zero
                       // is accepted and has to leave the field equal to its default.
                       o.righePerFoglio = 4;
                       o.silenzioso = true;
                       o.tipizzate = true;
                   })},
        CasoValido{"a statement from standard input; values that look like options",
                   {"--sql-file", "-", "--dsn", "--x", "--output", "-o.xml", "--max-rows",
                    "9223372036854775807"},
                   Con([](OpzioniRiga& o) {
                       // The word after an option that takes an argument is that argument even
                       // when it begins with dashes, so "--x" is a data source name here and not
                       // an unknown option.
                       o.dsn = "--x";
                       o.fonte = OpzioniRiga::Fonte::FileSql;
                       o.fileSql = "-";
                       o.output = "-o.xml";
                       // This is 2^63 - 1, the largest value of a signed 64-bit integer. The next
                       // number up is refused in OpzioniErrate.
                       o.massimoRighe = 9223372036854775807;
                   })},
        CasoValido{"--into stands for the output", {"--dsn", "D", "--sql", "S", "--into", "b.xml"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.fonte = OpzioniRiga::Fonte::Sql;
                       o.sql = "S";
                       // The output field stays at its default: --into lifts the demand for
                       // --output that a --sql statement otherwise meets, but its file name is not
                       // copied into output.
                       o.into = "b.xml";
                   })},
        CasoValido{"an empty user, and a sheet name of 31 characters",
                   {"--dsn", "D", "--user", "", "--table", "T", "--sheet",
                    std::string(31, 's')},
                   Con([](OpzioniRiga& o) {
                       // The row passes --user with an empty argument and sets no utente here, so
                       // the empty user is accepted and equals the default. An empty --dsn or
                       // --output is refused instead.
                       o.dsn = "D";
                       o.fonte = OpzioniRiga::Fonte::Tabella;
                       o.tabella = "T";
                       // 31 characters is the longest name accepted; 32 of the same letter are
                       // refused in OpzioniErrate.
                       o.foglio = std::string(31, 's');
                   })},
        // The limit counts characters: 31 two-byte letters are 62 bytes, 31 characters.
        CasoValido{"a sheet name of 31 two-byte letters",
                   {"--dsn", "D", "--table", "T", "--sheet", Ripetuto("\xC3\xA8", 31)},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.fonte = OpzioniRiga::Fonte::Tabella;
                       o.tabella = "T";
                       o.foglio = Ripetuto("\xC3\xA8", 31);
                   })},
        CasoValido{"a sheet name of 30 letters and a four-byte character",
                   {"--dsn", "D", "--table", "T", "--sheet",
                    std::string(30, 'a') + "\xF0\x9F\x93\x8A"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.fonte = OpzioniRiga::Fonte::Tabella;
                       o.tabella = "T";
                       // 30 letters and one four-byte sequence are 34 bytes but 31 characters. In
                       // UTF-16 the last character would take two units and make 32, so the limit
                       // is shown to count neither bytes nor UTF-16 units.
                       o.foglio = std::string(30, 'a') + "\xF0\x9F\x93\x8A";
                   })},
        CasoValido{"the largest numbers of 64 bits",
                   {"--dsn", "D", "--table", "T", "--max-rows", "09223372036854775807",
                    "--rows-per-sheet", "2147483647"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.fonte = OpzioniRiga::Fonte::Tabella;
                       o.tabella = "T";
                       // The argument is written with a leading zero, which makes it 20 digits
                       // long instead of 19. The range therefore has to be judged by the value and
                       // not by the number of digits.
                       o.massimoRighe = 9223372036854775807;
                       // 2^31 - 1 is the largest value --rows-per-sheet takes here; 2147483648 is
                       // refused in OpzioniErrate.
                       o.righePerFoglio = 2147483647;
                   })},
        // The worksheet holds what one of its format holds, unless --rows-per-sheet says,
        // wherever it stands.
        CasoValido{"--format xlsx", {"--dsn", "D", "--table", "T", "--format", "xlsx"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.fonte = OpzioniRiga::Fonte::Tabella;
                       o.tabella = "T";
                       o.xlsx = true;
                       // No --rows-per-sheet is given, so 1048576 (2^20) comes from the format
                       // alone. In the rows without xlsx the field keeps the default of
                       // OpzioniRiga.
                       o.righePerFoglio = 1048576;
                   })},
        CasoValido{"--rows-per-sheet before --format xlsx",
                   {"--dsn", "D", "--rows-per-sheet", "1048576", "--table", "T",
                    "--format=xlsx"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.fonte = OpzioniRiga::Fonte::Tabella;
                       o.tabella = "T";
                       o.xlsx = true;
                       // The number comes before the --format that limits it, so it can be judged
                       // only once the whole line has been read. 1048576 is exactly the limit for
                       // xlsx, and one more is refused in OpzioniErrate.
                       o.righePerFoglio = 1048576;
                   })},
        CasoValido{"--format xlsx with --rows-per-sheet",
                   {"--dsn", "D", "--table", "T", "--format", "xlsx", "--rows-per-sheet", "1000"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.fonte = OpzioniRiga::Fonte::Tabella;
                       o.tabella = "T";
                       o.xlsx = true;
                       // A number given on the command line wins over the 1048576 that the format
                       // would set.
                       o.righePerFoglio = 1000;
                   })},
        CasoValido{"--format xml is the default", {"--dsn", "D", "--table", "T", "--format", "xml",
                   "--sheet", "'a'"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.fonte = OpzioniRiga::Fonte::Tabella;
                       o.tabella = "T";
                       // Apostrophes at the two ends of a name are accepted for xml. With --format
                       // xlsx the names 'a and a' are refused, so that check depends on the format
                       // and cannot be made when --sheet is read.
                       o.foglio = "'a'";
                   })},
        // Without --format the output's extension says the format, in any case of its letters.
        CasoValido{"an output ending in .xlsx", {"--dsn", "D", "--sql", "S", "--output", "r.XLSX"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.fonte = OpzioniRiga::Fonte::Sql;
                       o.sql = "S";
                       // The file name is kept with its letters as typed; only the comparison with
                       // the extension ignores their case.
                       o.output = "r.XLSX";
                       o.xlsx = true;
                       o.righePerFoglio = 1048576;
                   })},
        // The workbook refreshed in place says it too.
        CasoValido{"--into a workbook ending in .xlsx",
                   {"--dsn", "D", "--sheet", "Dati", "--sql", "S", "--into", "r.xlsx"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.fonte = OpzioniRiga::Fonte::Sql;
                       o.sql = "S";
                       o.foglio = "Dati";
                       o.into = "r.xlsx";
                       // The format is taken from the name given to --into, while output again
                       // stays at its default.
                       o.xlsx = true;
                       o.righePerFoglio = 1048576;
                   })},
        CasoValido{"--format xlsx over an extension that says nothing",
                   {"--dsn", "D", "--sql", "S", "--output", "r.dati", "--format", "xlsx"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.fonte = OpzioniRiga::Fonte::Sql;
                       o.sql = "S";
                       o.output = "r.dati";
                       // An extension that is neither .xml nor .xlsx contradicts nothing, so
                       // --format decides. With o.XML or b.xml the same option is refused.
                       o.xlsx = true;
                       o.righePerFoglio = 1048576;
                   })},
        CasoValido{"--list-sources alone", {"--list-sources"},
                   Con([](OpzioniRiga& o) { o.elencoOrigini = true; })},
        CasoValido{"--list-tables with a login",
                   {"--dsn", "D", "--user", "u", "--password-file", "p", "--list-tables"},
                   Con([](OpzioniRiga& o) {
                       o.dsn = "D";
                       o.utente = "u";
                       o.filePassword = "p";
                       // A listing needs the data source and may take a login, but no statement:
                       // fonte and the worksheet fields keep their defaults.
                       o.elencoTabelle = true;
                   })},
        CasoValido{"--help wins over what follows", {"--help", "--bogus"},
                   Con([](OpzioniRiga& o) { o.aiuto = true; })},
        CasoValido{"--version wins over what follows", {"--version", "--bogus"},
                   Con([](OpzioniRiga& o) { o.versione = true; })}),
    [](const ::testing::TestParamInfo<CasoValido>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, and the
        // texts in cosa hold spaces, dashes and dots, so the position in the table is used.
        return "Case" + std::to_string(info.index);
    });

// One refused command line. The reason is matched as a substring, so a row pins down the words
// that tell this refusal from others and leaves the rest of the sentence free to change.
struct CasoErrato {
    std::vector<std::string> argomenti;
    const char* motivo;  // a part of the reason
};

// Each argument is put in quotes so that an empty one, or one with spaces inside, can be told
// apart in the failure output. The row with no arguments prints nothing.
void PrintTo(const CasoErrato& caso, std::ostream* os) {
    for (const std::string& a : caso.argomenti) *os << "'" << a << "' ";
}

// A fixture separate from OpzioniValide because the parameter type differs; it too holds no state.
class OpzioniErrate : public ::testing::TestWithParam<CasoErrato> {};

// The refusal is checked with EXPECT and not ASSERT, so that when a line is wrongly accepted the
// output also shows what the reason held. A reason with a line break anywhere in it fails, even at
// its end.
TEST_P(OpzioniErrate, AreRefusedWithAOneLineReason) {
    OpzioniRiga lette;
    std::string motivo;
    EXPECT_FALSE(LeggeOpzioni(GetParam().argomenti, lette, motivo));
    EXPECT_THAT(motivo, HasSubstr(GetParam().motivo));
    EXPECT_EQ(motivo.find('\n'), std::string::npos);
}

// Several numbers are picked for what a careless conversion would make of them.
// 18446744073709551616 is 2^64 and would wrap to 0; 18446744073709551620 is 2^64 + 4 and would
// wrap to 4, which --rows-per-sheet accepts. 3 is refused where OpzioniValide takes 4, so 4 is the
// lowest value. For continuations, 27 letters and " (2)" make 31 bytes, the name a second
// worksheet of the 31-letter one would get.
INSTANTIATE_TEST_SUITE_P(
    Riga, OpzioniErrate,
    ::testing::Values(
        CasoErrato{{}, "manca l'origine dati"},
        CasoErrato{{"--dsn", "D"}, "manca l'istruzione"},
        CasoErrato{{"--table", "T"}, "manca l'origine dati"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--bogus"}, "opzione sconosciuta: --bogus"},
        CasoErrato{{"--dsn", "D", "--table", "T", "-x"}, "opzione sconosciuta: -x"},
        CasoErrato{{"--dsn", "D", "--table", "T", "extra"}, "argomento inatteso: extra"},
        CasoErrato{{"--dsn", "D", "--table"}, "manca l'argomento di --table"},
        CasoErrato{{"--dsn", "D", "--dsn", "E", "--table", "T"}, "opzione ripetuta: --dsn"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--sql", "S"}, "si escludono a vicenda"},
        CasoErrato{{"--dsn", "D", "--sql-file", "f", "--table", "T"}, "si escludono a vicenda"},
        CasoErrato{{"--dsn", "D", "--sql", "SELECT 1"}, "serve --output"},
        CasoErrato{{"--dsn", "D", "--sql-file", "-"}, "serve --output"},
        CasoErrato{{"--dsn", "D", "--sql", "", "--output", "o"}, "istruzione di --sql e' vuota"},
        CasoErrato{{"--dsn", "D", "--table", ""}, "nome della tabella e' vuoto"},
        CasoErrato{{"--dsn", "", "--table", "T"}, "l'argomento di --dsn e' vuoto"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--output", ""},
                   "l'argomento di --output e' vuoto"},
        // The password never goes on the command line, where every user of the machine sees it.
        CasoErrato{{"--dsn", "D", "--table", "T", "--password", "segreta"}, "CARTAVO_PASSWORD"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--password=segreta"}, "CARTAVO_PASSWORD"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--max-rows", "-1"}, "--max-rows vuole"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--max-rows", "1e3"}, "--max-rows vuole"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--max-rows", "99999999999999999999"},
                   "--max-rows vuole"},
        // Above the 64 bits' range, from 2^63 up: no number wraps round to "no limit".
        CasoErrato{{"--dsn", "D", "--table", "T", "--max-rows", "9223372036854775808"},
                   "--max-rows vuole"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--max-rows", "9999999999999999999"},
                   "--max-rows vuole"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--max-rows", "18446744073709551616"},
                   "--max-rows vuole"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--rows-per-sheet", "9223372036854775808"},
                   "--rows-per-sheet vuole"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--rows-per-sheet", "18446744073709551620"},
                   "--rows-per-sheet vuole"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--rows-per-sheet", "3"},
                   "--rows-per-sheet vuole"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--rows-per-sheet", "2147483648"},
                   "--rows-per-sheet vuole"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--quiet=1"}, "--quiet non prende argomenti"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--typed=no"}, "--typed non prende argomenti"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--sheet", ""}, "il nome del foglio e' vuoto"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--sheet", std::string(32, 's')},
                   "supera 31 caratteri"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--sheet", Ripetuto("\xC3\xA8", 32)},
                   "supera 31 caratteri"},
        // A byte that is no UTF-8 is a character of its own, as the writer takes it.
        CasoErrato{{"--dsn", "D", "--table", "T", "--sheet", std::string(32, '\xE8')},
                   "supera 31 caratteri"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--sheet", "A/B"}, "contiene '/'"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--format", "ods"},
                   "--format vuole xml o xlsx, non 'ods'"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--format", "xml", "--format", "xml"},
                   "opzione ripetuta: --format"},
        // A workbook is built on in its own format; one with macros is not refreshed.
        CasoErrato{{"--dsn", "D", "--sql", "S", "--into", "b.xml", "--format", "xlsx"},
                   "--format xlsx contraddice il nome 'b.xml'"},
        CasoErrato{{"--dsn", "D", "--sql", "S", "--into", "b.xlsx", "--format", "xml"},
                   "--format xml contraddice il nome 'b.xlsx'"},
        CasoErrato{{"--dsn", "D", "--sql", "S", "--into", "b.xlsx", "--output", "c.xml"},
                   "sono di due formati diversi"},
        CasoErrato{{"--dsn", "D", "--sql", "S", "--into", "b.xml", "--output", "c.XLSX"},
                   "sono di due formati diversi"},
        CasoErrato{{"--dsn", "D", "--sql", "S", "--output", "b.xlsm"},
                   "e' il nome di una cartella di lavoro con macro (.xlsm)"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--format", "xlsx", "--rows-per-sheet",
                    "1048577"},
                   "al massimo 1048576 righe"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--format", "xlsx", "--sheet", "'a"},
                   "apostrofo"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--format", "xlsx", "--sheet", "a'"},
                   "apostrofo"},
        // A slip of the keys gets the nearest option; a word far from all of them gets none.
        CasoErrato{{"--dns", "D", "--table", "T"}, "opzione sconosciuta: --dns (forse --dsn?)"},
        CasoErrato{{"--dsn", "D", "-table", "T"}, "opzione sconosciuta: -table (forse --table?)"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--outptu", "o"}, "(forse --output?)"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--quite"}, "(forse --quiet?)"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--rows-per-shet=4"},
                   "(forse --rows-per-sheet?)"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--list-tabels"}, "(forse --list-tables?)"},
        // The extension and --format must agree; standard output is no workbook.
        CasoErrato{{"--dsn", "D", "--sql", "S", "--output", "o.XML", "--format", "xlsx"},
                   "--format xlsx contraddice il nome 'o.XML', che finisce in .xml"},
        CasoErrato{{"--dsn", "D", "--sql", "S", "--output", "o.xlsx", "--format", "xml"},
                   "--format xml contraddice il nome 'o.xlsx', che finisce in .xlsx"},
        CasoErrato{{"--dsn", "D", "--sql", "S", "--output", "-"}, "--output - non e' accettato"},
        // Listings list, nothing else.
        CasoErrato{{"--list-tables"}, "manca l'origine dati di --list-tables"},
        CasoErrato{{"--dsn", "D", "--list-sources"}, "--list-sources non si usa con --dsn"},
        CasoErrato{{"--dsn", "D", "--list-tables", "--table", "T"},
                   "--list-tables elenca soltanto"},
        CasoErrato{{"--list-sources", "--list-tables"}, "si escludono a vicenda"},
        CasoErrato{{"--dsn", "D", "--list-tables=1"}, "--list-tables non prende argomenti"},
        CasoErrato{{"--dsn", "D", "--table", "T", "--no-title=1"},
                   "--no-title non prende argomenti"},
        // Several worksheets: each statement after its own --sheet, names their own.
        CasoErrato{{"--dsn", "D", "--output", "o", "--sheet", "A", "--sql", "S", "--sql", "R"},
                   "ogni istruzione segue il suo --sheet NOME"},
        CasoErrato{{"--dsn", "D", "--output", "o", "--sql", "S", "--sheet", "A", "--sheet", "B",
                    "--sql", "R"},
                   "ogni istruzione segue il suo --sheet NOME"},
        CasoErrato{{"--dsn", "D", "--output", "o", "--sheet", "A", "--sql", "S", "--sheet", "B"},
                   "il foglio 'B' non ha un'istruzione"},
        CasoErrato{{"--dsn", "D", "--output", "o", "--sheet", "A", "--sheet", "B", "--sql", "S",
                    "--sql", "R"},
                   "il foglio 'A' non ha un'istruzione"},
        CasoErrato{{"--dsn", "D", "--sheet", "A", "--table", "T", "--sheet", "B", "--table", "U"},
                   "con piu' fogli serve --output FILE"},
        CasoErrato{{"--dsn", "D", "--output", "o", "--sheet", "Ordini", "--sql", "S", "--sheet",
                    "Ordini", "--table", "T"},
                   "il foglio 'Ordini' compare due volte"},
        CasoErrato{{"--dsn", "D", "--output", "o", "--sheet", "Ordini", "--sql", "S", "--sheet",
                    "ORDINI", "--table", "T"},
                   "il foglio 'ORDINI' compare due volte"},
        CasoErrato{{"--dsn", "D", "--output", "o", "--sheet", "Ordini", "--sql", "S", "--sheet",
                    "Ordini (2)", "--table", "T"},
                   "il nome del foglio 'Ordini (2)' e' quello di un seguito del foglio 'Ordini'"},
        CasoErrato{{"--dsn", "D", "--output", "o", "--sheet", "ordini (12)", "--sql", "S",
                    "--sheet", "Ordini", "--table", "T"},
                   "il nome del foglio 'ordini (12)' e' quello di un seguito del foglio 'Ordini'"},
        // A continuation's name is cut so that the whole keeps within 31 bytes.
        CasoErrato{{"--dsn", "D", "--output", "o", "--sheet", std::string(31, 'a'), "--sql", "S",
                    "--sheet", std::string(27, 'a') + " (2)", "--table", "T"},
                   "e' quello di un seguito del foglio"},
        CasoErrato{{"--dsn", "D", "--output", "o", "--sheet", "A", "--sql-file", "-", "--sheet",
                    "B", "--sql-file", "-"},
                   "standard input (--sql-file -) si legge una volta sola"},
        CasoErrato{{"--dsn", "D", "--output", "o", "--sheet", "A", "--sql", "S", "--sheet", "B",
                    "--sql", ""},
                   "l'istruzione del foglio 'B' e' vuota"},
        CasoErrato{{"--dsn", "D", "--output", "o", "--sheet", "A", "--sql", "S", "--sheet", "B",
                    "--table", ""},
                   "il nome della tabella del foglio 'B' e' vuoto"},
        CasoErrato{{"--dsn", "D", "--output", "o", "--sheet", "A", "--sql", "S", "--sheet",
                    "B:C", "--sql", "R"},
                   "contiene ':'"},
        CasoErrato{{"--dsn", "D", "--output", "o", "--format", "xlsx", "--sheet", "A", "--sql",
                    "S", "--sheet", "'B'", "--sql", "R"},
                   "apostrofo"}),
    [](const ::testing::TestParamInfo<CasoErrato>& info) {
        // These rows have no description, so the position is all there is to name them by; PrintTo
        // shows the arguments beside it.
        return "Case" + std::to_string(info.index);
    });

// The worksheets of a run: one statement with its --sheet anywhere (or none), or several each
// after its own --sheet, in the order given.
TEST(Fogli, EachStatementIsAWorksheetInTheOrderGiven) {
    using Fonte = OpzioniRiga::Fonte;
    // The arguments leave out --dsn D, which the loop puts in front of each row.
    struct Caso {
        const char* cosa;
        std::vector<std::string> argomenti;
        std::vector<OpzioniRiga::Foglio> fogli;
    };
    // The first row fixes the name given to a worksheet without --sheet, "Query". With a single
    // statement --sheet may stand on either side of it. The last row scatters --typed and
    // --no-title among three worksheets, and neither may break the tie between a --sheet and the
    // statement that follows it.
    const Caso casi[] = {
        {"one statement, no --sheet", {"--table", "T"}, {{"Query", Fonte::Tabella, "T"}}},
        {"--sheet after its one statement",
         {"--sql", "S", "--output", "o", "--sheet", "Dati"},
         {{"Dati", Fonte::Sql, "S"}}},
        {"--sheet before its one statement",
         {"--sheet=Dati", "--sql-file", "f.sql", "--output", "o"},
         {{"Dati", Fonte::FileSql, "f.sql"}}},
        {"three worksheets, other options between",
         {"--output", "r.xml", "--sheet", "Ordini", "--sql", "SELECT 1", "--typed", "--sheet",
          "Clienti", "--table", "clienti", "--no-title", "--sheet", "Totali", "--sql-file", "-"},
         {{"Ordini", Fonte::Sql, "SELECT 1"},
          {"Clienti", Fonte::Tabella, "clienti"},
          {"Totali", Fonte::FileSql, "-"}}},
    };
    for (const Caso& caso : casi) {
        // Names the row in any failure below. An ASSERT that fails ends the whole test, so the
        // rows after it are then not tried.
        SCOPED_TRACE(caso.cosa);
        // Each row needs a data source to be accepted, so it is added once here.
        std::vector<std::string> argomenti{"--dsn", "D"};
        argomenti.insert(argomenti.end(), caso.argomenti.begin(), caso.argomenti.end());
        OpzioniRiga lette;
        std::string motivo;
        ASSERT_TRUE(LeggeOpzioni(argomenti, lette, motivo)) << motivo;
        // Has to be an ASSERT: the loop below indexes lette.fogli by the expected count, and a
        // shorter list would be read past its end.
        ASSERT_EQ(lette.fogli.size(), caso.fogli.size());
        for (std::size_t i = 0; i < caso.fogli.size(); ++i) {
            EXPECT_EQ(lette.fogli[i].nome, caso.fogli[i].nome) << i;
            EXPECT_EQ(lette.fogli[i].fonte, caso.fogli[i].fonte) << i;
            EXPECT_EQ(lette.fogli[i].testo, caso.fogli[i].testo) << i;
        }
        // The first worksheet is also the single statement's fields.
        EXPECT_EQ(lette.foglio, caso.fogli[0].nome);
        // With several worksheets fonte describes the first and not the last one read. In the
        // three-worksheet row it has to be Sql although the line ends with --sql-file.
        EXPECT_EQ(lette.fonte, caso.fogli[0].fonte);
    }
    OpzioniRiga lette;
    std::string motivo;
    // Uguali does not look at senzaTitolo, so --no-title is checked here, once given and once
    // absent.
    ASSERT_TRUE(LeggeOpzioni({"--dsn", "D", "--table", "T", "--no-title"}, lette, motivo));
    EXPECT_TRUE(lette.senzaTitolo);
    // The same lette is passed again while its senzaTitolo is still true from the call above. The
    // check that follows holds only if LeggeOpzioni clears what an earlier call left in the
    // object.
    ASSERT_TRUE(LeggeOpzioni({"--dsn", "D", "--table", "T"}, lette, motivo));
    EXPECT_FALSE(lette.senzaTitolo);
}

TEST(NomeFoglio, ExcelsForbiddenCharactersAreRefused) {
    for (const char* nome : {"a:b", "a\\b", "a/b", "a?b", "a*b", "[a", "a]"}) {
        EXPECT_THAT(NomeFoglioNonValido(nome), HasSubstr("che Excel non accetta")) << nome;
    }
    // Names that must pass although they hold unusual characters: an ampersand, a two-byte letter,
    // parentheses, and an apostrophe in the middle. Apostrophes are refused only at the ends of a
    // name, and only for xlsx.
    for (const char* nome : {"Query", "Vendite & acquisti", "Citt\xC3\xA0 (2)", "a'b"}) {
        EXPECT_EQ(NomeFoglioNonValido(nome), "") << nome;
    }
}

// A word that is no slip of the keys of an option gets no guess.
TEST(OpzioneSconosciuta, AFarWordGetsNoSuggestion) {
    // "--tables-list" is made of the same words as --list-tables but in another order, which is
    // too many changed letters to count as a slip. "-x" and "--k" are so short that a guess would
    // say little.
    for (const char* nome : {"--bogus", "-x", "--verbosissimo", "--tables-list", "--k"}) {
        OpzioniRiga lette;
        std::string motivo;
        EXPECT_FALSE(LeggeOpzioni({"--dsn", "D", "--table", "T", nome}, lette, motivo));
        // The whole reason is compared, not a part of it: a substring match would still pass with
        // "(forse ...?)" added at the end.
        EXPECT_EQ(motivo, std::string("opzione sconosciuta: ") + nome);
    }
}

// As GNU programs take them: the start of one option's name is that option, with its
// argument as a separate word or after "="; the start of several is refused naming them all.
TEST(OpzioneAbbreviata, TheStartOfOneOptionIsThatOptionAndOfSeveralIsRefused) {
    // There is no description field here; the loop shows the arguments themselves in the trace.
    struct Valido {
        std::vector<std::string> argomenti;
        OpzioniRiga attese;
    };
    // The abbreviations are cut just long enough to fit one option. "--ro" is needed because "--r"
    // also begins --report, "--versi" because "--ver" also begins --verbose, and "--list-t"
    // because "--li" begins both listings. The second row mixes arguments after "=" with one given
    // as a separate word.
    const std::vector<Valido> validi = {
        {{"--ds", "D", "--tab", "T", "--out", "x.xml"},
         Con([](OpzioniRiga& o) {
             o.dsn = "D";
             o.fonte = OpzioniRiga::Fonte::Tabella;
             o.tabella = "T";
             o.output = "x.xml";
         })},
        {{"--dsn=D", "--sql=SELECT 1", "--o=x.xml", "--max=5", "--ro", "9", "--q", "--ty"},
         Con([](OpzioniRiga& o) {
             o.dsn = "D";
             o.fonte = OpzioniRiga::Fonte::Sql;
             o.sql = "SELECT 1";
             o.output = "x.xml";
             o.massimoRighe = 5;
             // Comes from "--ro" followed by the word "9": an abbreviation that takes an argument
             // consumes the next word just as the full name does.
             o.righePerFoglio = 9;
             o.silenzioso = true;
             o.tipizzate = true;
         })},
        // --sql is whole, and so not the start of --sql-file.
        {{"--dsn", "D", "--sql", "S", "--output", "o.xml", "--sh", "Vendite"},
         Con([](OpzioniRiga& o) {
             o.dsn = "D";
             o.fonte = OpzioniRiga::Fonte::Sql;
             o.sql = "S";
             o.output = "o.xml";
             // "--sh" fits --sheet alone, while "--s" would also fit --sql and --sql-file and is
             // refused further down.
             o.foglio = "Vendite";
         })},
        {{"--dsn", "D", "--list-t"}, Con([](OpzioniRiga& o) {
             o.dsn = "D";
             o.elencoTabelle = true;
         })},
        {{"--he"}, Con([](OpzioniRiga& o) { o.aiuto = true; })},
        {{"--versi"}, Con([](OpzioniRiga& o) { o.versione = true; })},
    };
    for (const Valido& caso : validi) {
        SCOPED_TRACE(::testing::PrintToString(caso.argomenti));
        OpzioniRiga lette;
        std::string motivo;
        ASSERT_TRUE(LeggeOpzioni(caso.argomenti, lette, motivo)) << motivo;
        // The expected values list the same fields as for full names, so an abbreviation must have
        // no effect beyond that of its option.
        EXPECT_TRUE(Uguali(lette, caso.attese));
    }

    // Each --sheet NAME is followed by its statement, abbreviated or not.
    OpzioniRiga fogli;
    std::string motivo;
    ASSERT_TRUE(LeggeOpzioni({"--dsn", "D", "--out", "r.xml", "--she", "Ordini", "--sql", "S1",
                              "--sheet", "Clienti", "--tab", "clienti"},
                             fogli, motivo))
        << motivo;
    // An ASSERT because the lines below index the first two elements.
    ASSERT_EQ(fogli.fogli.size(), 2u);
    EXPECT_EQ(fogli.fogli[0].nome, "Ordini");
    EXPECT_EQ(fogli.fogli[0].testo, "S1");
    EXPECT_EQ(fogli.fogli[1].nome, "Clienti");
    // "--tab" has to count as a statement when statements are paired with worksheets, so the
    // abbreviation must be resolved before the pairing is made.
    EXPECT_EQ(fogli.fogli[1].fonte, OpzioniRiga::Fonte::Tabella);

    // An abbreviation that fits several options, with the whole reason expected for it.
    struct Ambiguo {
        const char* nome;
        const char* motivo;
    };
    // The candidates are expected in alphabetical order, with commas between them and "o" before
    // the last. "--pa" fits three options and "--pass" only two, because --param drops out at the
    // third letter. --password is listed as a candidate even though giving it is refused, so
    // "--pass" does not quietly become --password-file.
    for (const Ambiguo& caso : {
             Ambiguo{"--s", "opzione ambigua: --s puo' essere --sheet, --sql o --sql-file"},
             Ambiguo{"--li", "opzione ambigua: --li puo' essere --list-sources o --list-tables"},
             Ambiguo{"--ver", "opzione ambigua: --ver puo' essere --verbose o --version"},
             Ambiguo{"--no", "opzione ambigua: --no puo' essere --no-title o --no-wait"},
             Ambiguo{"--pass", "opzione ambigua: --pass puo' essere --password o "
                               "--password-file"},
             Ambiguo{"--r", "opzione ambigua: --r puo' essere --report o --rows-per-sheet"},
             Ambiguo{"--pa", "opzione ambigua: --pa puo' essere --param, --password o "
                             "--password-file"},
         }) {
        SCOPED_TRACE(caso.nome);
        OpzioniRiga lette;
        std::string perche;
        // The trailing "x" gives the abbreviation a word to take as its argument. The reason must
        // still be the ambiguity and not a complaint about an unexpected argument.
        EXPECT_FALSE(LeggeOpzioni({"--dsn", "D", "--table", "T", caso.nome, "x"}, lette, perche));
        // Compared whole, so a candidate too many, one missing or a changed order fails.
        EXPECT_EQ(perche, caso.motivo);
    }
}

// The cut notice counts its values in the singular and the plural.
TEST(AvvisoValoriTroncati, SaysOneValueAndTwoValues) {
    struct Caso {
        int64_t valori;
        const char* avviso;
    };
    // No value cut gives an empty notice, so a caller can test the text itself to know whether
    // there is something to say. One and two are both needed, since in Italian the verb, the
    // participle and the noun all change with the number.
    for (const Caso& caso :
         {Caso{0, ""}, Caso{1, "E' stato troncato a 3999 byte 1 valore troppo lungo"},
          Caso{2, "Sono stati troncati a 3999 byte 2 valori troppo lunghi"}}) {
        // A new object for each row, so that the notice depends on nothing but the two fields set
        // below.
        EsitoEsportazione esito;
        esito.valoriTroncati = caso.valori;
        // The length goes into the text as "3999 byte". It is left at 0 when nothing was cut, the
        // row in which no length may be shown.
        esito.byteTroncati = caso.valori > 0 ? 3999 : 0;
        EXPECT_EQ(AvvisoValoriTroncati(esito), caso.avviso);
    }
}

TEST(Uso, NamesEveryOptionAndTheExitStatuses) {
    const std::string uso = UsoRiga();
    // "--sql " ends with a space so that "--sql-file" cannot satisfy it. The numbers are exit
    // statuses in the shell's convention of 128 plus the signal's number: 129 for SIGHUP (1), 130
    // for SIGINT (2), 131 for SIGQUIT (3) and 143 for SIGTERM (15).
    for (const char* parte :
         {"--dsn", "--user", "--password-file", "CARTAVO_PASSWORD", "--table", "--sql ",
          "--sql-file", "--output", "--sheet", "--into", "--max-rows", "--rows-per-sheet",
          "--quiet", "--help", "--format xml|xlsx", "--typed", "--list-sources",
          "--list-tables", "--no-title", "--no-wait", "130", "143", "129 SIGHUP", "131 SIGQUIT"}) {
        // EXPECT and not ASSERT, so one run reports all the parts that are missing.
        EXPECT_THAT(uso, HasSubstr(parte));
    }
    // The usage ends its own last line, so whatever the terminal shows next starts on a new one.
    EXPECT_EQ(uso.back(), '\n');
}

// The manual tells of every option the usage names.
TEST(Uso, TheManualNamesEveryOption) {
    std::ifstream in(CARTAVO_MANUAL);
    // Without this stop a manual that cannot be opened would be read as empty text, and the test
    // would fail once for each option instead of saying which path is wrong.
    ASSERT_TRUE(in) << CARTAVO_MANUAL;
    std::ostringstream letto;
    letto << in.rdbuf();
    std::string manuale = letto.str();
    // In the page's source a hyphen is written "\-".
    for (std::size_t i = manuale.find("\\-"); i != std::string::npos; i = manuale.find("\\-", i)) {
        // Two characters become one, and the search resumes at the same place, which is now the
        // hyphen. "\-\-dsn" thus turns into "-\-dsn" and then "--dsn". Without this step no option
        // name would be found in the page.
        manuale.replace(i, 2, "-");
    }
    const std::string uso = UsoRiga();
    std::size_t opzioni = 0;
    // The search goes on two characters further, past the dashes just found. A single hyphen
    // inside a name, as in --password-file, does not start a new match.
    for (std::size_t i = uso.find("--"); i != std::string::npos; i = uso.find("--", i + 2)) {
        // The name ends at the first character that is neither a lowercase letter nor a hyphen, so
        // "--format xml|xlsx" yields "--format". If the text ended with a name, the result would
        // be npos, and substr would take all that is left.
        const std::size_t fine = uso.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", i + 2);
        const std::string opzione = uso.substr(i, fine - i);
        EXPECT_THAT(manuale, HasSubstr(opzione));
        // Counts occurrences and not distinct names: an option the usage mentions twice counts
        // twice.
        ++opzioni;
    }
    // Guards against a loop that finds nothing: if the usage text changed so that no "--" was met,
    // the checks above would never run and the test would pass without testing anything.
    EXPECT_GE(opzioni, 13u);
    // The environment variable does not begin with dashes, so the loop cannot pick it up.
    EXPECT_THAT(manuale, HasSubstr("CARTAVO_PASSWORD"));
}

// ---------------------------------------------------------------------------------------------
// Progress line

using Orologio = RigaAvanzamento::Orologio;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RigaAvanzamento, TellsRowsRateTimeAndSheet) {
    // The elapsed time is passed in as a duration, so the text can be checked without waiting.
    struct Caso {
        int64_t righe;
        Orologio::duration trascorso;
        const char* testo;
    };
    // At 0 ms the rate must be 0 and not the result of a division by zero. 150000 rows in 2.5 s
    // are 60000 a second, while the time shown drops the half second: 0:02. 61 s become 1:01. 3661
    // s are one hour, one minute and one second, 1:01:01, and 7322 / 3661 gives 2; the hours
    // appear only when there are some.
    const Caso casi[] = {
        {0, milliseconds(0), "0 righe esportate, 0 righe/s, 0:00, foglio 'Query'"},
        {150000, milliseconds(2500), "150000 righe esportate, 60000 righe/s, 0:02, foglio 'Query'"},
        {61, seconds(61), "61 righe esportate, 1 righe/s, 1:01, foglio 'Query'"},
        {7322, seconds(3661), "7322 righe esportate, 2 righe/s, 1:01:01, foglio 'Query'"},
    };
    for (const Caso& caso : casi) {
        EXPECT_EQ(RigaAvanzamento::Testo(caso.righe, "Query", caso.trascorso), caso.testo);
    }
    // A continuation's name has parentheses and a space of its own and must appear unchanged
    // between the quotes.
    EXPECT_THAT(RigaAvanzamento::Testo(1, "Query (2)", seconds(1)), HasSubstr("'Query (2)'"));
}

TEST(RigaAvanzamento, IsRedrawnInPlaceAtMostTenTimesASecond) {
    std::ostringstream terminale;
    // The clock's epoch serves as the start; only differences from it matter.
    const Orologio::time_point inizio{};
    RigaAvanzamento riga(terminale, inizio);

    // Every row of the first 1.05 seconds, one a millisecond.
    for (int ms = 0; ms <= 1050; ++ms) {
        // The row count equals the milliseconds elapsed, which makes the expected rate easy to
        // check: 1000 rows at 1000 ms are 1000 a second.
        riga.Aggiorna(ms, "Query", inizio + milliseconds(ms));
    }
    const std::string scritto = terminale.str();
    std::size_t disegni = 0;
    // A drawing begins with one carriage return, so counting them counts the drawings; the
    // comparison adds 1 or 0.
    for (char c : scritto) disegni += c == '\r';
    // The call at 0 ms draws nothing, and the loop ends before the 1100 ms at which an eleventh
    // would be due.
    EXPECT_EQ(disegni, 10u);  // at 100, 200, ... 1000 ms
    // The carriage return goes back to the start of the line, and ESC [ K erases from the cursor
    // to its end. Without the erasing, a shorter text would leave the tail of a longer one on the
    // screen.
    const std::string ultimo = "\r1000 righe esportate, 1000 righe/s, 0:01, foglio 'Query'\x1b[K";
    // Keeps the subtraction below from wrapping round: with less output than this, substr would
    // get a huge position and throw.
    ASSERT_GE(scritto.size(), ultimo.size());
    EXPECT_EQ(scritto.substr(scritto.size() - ultimo.size()), ultimo);
    // A line break would leave the old text behind and continue on a new line, instead of
    // redrawing in place.
    EXPECT_EQ(scritto.find('\n'), std::string::npos);

    riga.Cancella();
    // scritto is a copy made before Cancella, so the text from its length onwards is just what
    // Cancella added: back to the start of the line and erase, again with no line break.
    EXPECT_EQ(terminale.str().substr(scritto.size()), "\r\x1b[K");
}

// 99 ms is the last millisecond before the first drawing is due, so an export that ends sooner
// leaves no trace on the terminal.
TEST(RigaAvanzamento, NothingIsErasedWhenNothingWasDrawn) {
    std::ostringstream terminale;
    RigaAvanzamento riga(terminale, Orologio::time_point{});
    riga.Aggiorna(5, "Query", Orologio::time_point{} + milliseconds(99));
    riga.Cancella();
    // Cancella has to know whether anything was drawn. If it wrote its sequence regardless, a
    // short run would send control characters to a terminal where there is nothing to erase.
    EXPECT_EQ(terminale.str(), "");
}

}  // namespace
