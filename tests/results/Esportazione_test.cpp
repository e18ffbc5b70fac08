// The export's road from statement to file, without a window: file name and page header, then
// whole exports against the SQLite and PostgreSQL data sources of the test services.
#include "Esportazione.h"

#include "SorgentiProva.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using namespace risultatitest;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// File name

struct CasoNomeFile {
    // Table name as the user's query would give it; it may hold any byte, NUL included, which is
    // why it is a std::string and not a C string.
    std::string tabella;
    std::string file;
};

// Test names show the table name, not the record's bytes.
void PrintTo(const CasoNomeFile& caso, std::ostream* out) {
    // The bytes are read as unsigned char so that those from 0x80 up stay positive: with a signed
    // char, c >> 4 would be negative and index before the digits. The byte 0xC3 gives digits 12
    // and 3 and is printed as \xC3; a NUL is printed as \x00.
    for (const unsigned char c : caso.tabella) {
        if (c >= 0x20 && c < 0x7F) {
            *out << c;
        } else {
            static const char cifre[] = "0123456789ABCDEF";
            *out << "\\x" << cifre[c >> 4] << cifre[c & 0xF];
        }
    }
}

class NomeFile : public ::testing::TestWithParam<CasoNomeFile> {};

TEST_P(NomeFile, StaysInTheCurrentDirectory) {
    // The function is pure text work: no file is created, so the expected name is compared
    // directly.
    EXPECT_EQ(NomeFileEsportazione(GetParam().tabella), GetParam().file);
}

// A slash or a NUL becomes one underscore, and a name that is just "." or ".." has each dot
// replaced, while "..." keeps its dots and only gains the extension. The s suffix on the last case
// matters: built from a plain literal, the string would end at the NUL and the case would test
// "a".
INSTANTIATE_TEST_SUITE_P(
    Esportazione, NomeFile,
    ::testing::Values(
        CasoNomeFile{"T", "T.xml"},
        CasoNomeFile{"Clienti 2024", "Clienti 2024.xml"},
        CasoNomeFile{"Citt\xC3\xA0", "Citt\xC3\xA0.xml"},            // other names unchanged
        CasoNomeFile{".nascosta", ".nascosta.xml"},
        CasoNomeFile{"...", "....xml"},
        CasoNomeFile{"a\\b", "a\\b.xml"},                            // not a separator here
        CasoNomeFile{"../fuori", ".._fuori.xml"},                    // separators replaced
        CasoNomeFile{"/etc/passwd", "_etc_passwd.xml"},
        CasoNomeFile{"a/b/c", "a_b_c.xml"},
        CasoNomeFile{".", "_.xml"},                                  // whole-name dots
        CasoNomeFile{"..", "__.xml"},
        CasoNomeFile{"a\0b"s, "a_b.xml"}));                          // NUL would cut the name

// ---------------------------------------------------------------------------------------------
// Page header

struct CasoIntestazione {
    // Label of the case. It is both the printed parameter and the text added to a failed
    // comparison, because long runs of x would say little.
    const char* cosa;
    std::string tabella;
    std::string intestazione;
};

// GoogleTest finds this overload through the namespace of the type, so it has to stay in the same
// namespace as CasoIntestazione.
void PrintTo(const CasoIntestazione& caso, std::ostream* out) { *out << caso.cosa; }

class Intestazione : public ::testing::TestWithParam<CasoIntestazione> {};

TEST_P(Intestazione, IsEscapedAndFitsTheField) {
    const std::string intestazione = IntestazioneEsportazione(GetParam().tabella);
    EXPECT_EQ(intestazione, GetParam().intestazione) << GetParam().cosa;
    // The bound counts bytes, not characters. It is checked apart from the exact text, so a wrong
    // expected value in the table that is too long for the field would still be caught.
    EXPECT_LE(intestazione.size(), 127u);
}

const std::string kTitolo = "Esportazione di: ";  // 17 of the field's 127 bytes

// The title's 17 bytes leave 110 for the name, counted after escaping. 107 letters and a four-byte
// &lt; make 111, so the entity is dropped whole, while 106 and four fit exactly. One ampersand
// costs ten bytes: 101 + 10 is 111, so both halves go. In the last case the string has 108 + 1
// bytes but is counted as 110.
INSTANTIATE_TEST_SUITE_P(
    Esportazione, Intestazione,
    ::testing::Values(
        CasoIntestazione{"plain", "T", kTitolo + "T"},
        CasoIntestazione{"markup for the attribute", "<a\"b'>", kTitolo + "&lt;a&quot;b'&gt;"},
        // The header's code takes "&&" for one printed ampersand; "&B" alone would switch bold.
        CasoIntestazione{"ampersand", "A&B", kTitolo + "A&amp;&amp;B"},
        CasoIntestazione{"UTF-8 kept", "Citt\xC3\xA0", kTitolo + "Citt\xC3\xA0"},
        CasoIntestazione{"110 characters fit", std::string(110, 'x'),
                         kTitolo + std::string(110, 'x')},
        CasoIntestazione{"111 characters are cut", std::string(111, 'x'),
                         kTitolo + std::string(110, 'x')},
        CasoIntestazione{"an entity is not split", std::string(107, 'x') + "<",
                         kTitolo + std::string(107, 'x')},
        CasoIntestazione{"an entity that fits", std::string(106, 'x') + ">",
                         kTitolo + std::string(106, 'x') + "&gt;"},
        CasoIntestazione{"a doubled ampersand is not split", std::string(101, 'x') + "&",
                         kTitolo + std::string(101, 'x')},
        CasoIntestazione{"a UTF-8 character is not split", std::string(109, 'x') + "\xC3\xA0",
                         kTitolo + std::string(109, 'x')},
        CasoIntestazione{"a UTF-8 character that fits", std::string(108, 'x') + "\xC3\xA0",
                         kTitolo + std::string(108, 'x') + "\xC3\xA0"},
        // An ISO 8859-1 byte becomes two bytes when the writer converts the field.
        CasoIntestazione{"an 8-bit byte counts as two", std::string(109, 'x') + "\xE0",
                         kTitolo + std::string(109, 'x')},
        CasoIntestazione{"an 8-bit byte that fits", std::string(108, 'x') + "\xE0",
                         kTitolo + std::string(108, 'x') + "\xE0"}));

// ---------------------------------------------------------------------------------------------
// Whole exports

// What the user would see, in order: the limit notice (from inside the road), the notice of
// values cut and the final message.
struct Esportata {
    // State, row count and truncation figures as the export returned them; the texts below are
    // derived from it, apart from the limit notice.
    EsitoEsportazione esito;
    std::vector<std::string> messaggi;
};

// Each test of this fixture runs once per engine, on the "export" data source, and expects the
// same file from all of them.
class EsportazioneSu : public ::testing::TestWithParam<Motore> {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests can use db() without
    // checking the connection again.
    void SetUp() override {
        ASSERT_TRUE(ServiziDiProva(GetParam()));
        connessione_ = std::make_unique<Connessione>(GetParam(), "export");
        ASSERT_NE(connessione_->db(), nullptr)
            << "cannot connect to " << NomeSorgente(GetParam(), "export");
    }

    // Valid once SetUp has succeeded; the connection object keeps ownership of the handle.
    wxDb& db() { return *connessione_->db(); }

    // Runs one export and collects its messages in the order the user would meet them. The final
    // message is added last whatever the outcome, so messaggi is never empty and a plain success
    // leaves exactly one entry.
    Esportata Esporta(const std::string& sql, const std::string& tabella) {
        Esportata fatta;
        // The callback runs while EsportaQuery is still at work and writes to messaggi, whereas
        // the returned value is assigned to esito alone. Assigning a whole new Esportata here
        // would lose the limit notice.
        fatta.esito = EsportaQuery(db(), sql, tabella, colonne_, [&fatta] {
            fatta.messaggi.push_back(kAvvisoMassimoRighe);
        });
        // An empty text means that no value was cut, and then no message is recorded.
        const std::string troncati = AvvisoValoriTroncati(fatta.esito);
        if (!troncati.empty()) fatta.messaggi.push_back(troncati);
        fatta.messaggi.push_back(MessaggioEsportazione(fatta.esito));
        return fatta;
    }

    // The first column of the next row of the statement left open, or "(end)" / "(failed)".
    std::string ProssimaRiga() {
        // GetNext gives false both at the end of the rows and on an error, so EndOfData has to
        // tell the two apart. Call this before another statement is executed on the same
        // connection, since it continues the one the export left open.
        if (!db().GetNext()) return db().EndOfData() ? "(end)" : "(failed)";
        // Room for 63 characters and the terminator, enough for the small numbers the tests
        // compare.
        char valore[64] = "";
        SQLLEN indicatore = 0;
        db().GetData(1, SQL_C_CHAR, valore, sizeof valore, &indicatore);
        return valore;
    }

    // A statement of quanti rows, numbered from 1 in column i of table n, that selects cosa.
    // MariaDB stops a recursive WITH at 1000 rounds (cte_max_recursion_depth): there its
    // sequence tables count instead.
    std::string Numeri(int quanti, const std::string& cosa) const {
        // The count is pasted into the SQL as text in both branches, so the two statements differ
        // in how they count and not in what they return.
        const std::string fino = std::to_string(quanti);
        if (GetParam() == Motore::MariaDb) {
            return "SELECT " + cosa + " FROM (SELECT seq AS i FROM seq_1_to_" + fino + ") AS n";
        }
        // The condition looks at the row before the one being made: with quanti 3, row 1 makes 2,
        // row 2 makes 3, and row 3 makes nothing more. Written with <= it would give one row too
        // many. A count of 1 gives the single starting row.
        return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               fino + ") SELECT " + cosa + " FROM n";
    }

    // Declared first, so it is built before the connection and destroyed after it: the connection
    // is closed while the working directory object still exists.
    CartellaDiLavoro cartella_;
    std::unique_ptr<Connessione> connessione_;
    // Filled by the export and kept by the fixture, so a test can still read the column
    // descriptions after Esporta has returned.
    std::unique_ptr<wxDbColInf[]> colonne_;
};

// The strictest check of the format: the whole file is compared, so any change in spacing or in
// the order of attributes shows here first. The message says "righe" for a single row too.
TEST_P(EsportazioneSu, WritesTheWorkedExampleByteForByte) {
    const Esportata fatta = Esporta("SELECT \"ID\", \"NAME\" FROM \"T\"", "T");

    EXPECT_EQ(fatta.esito.stato, EsitoEsportazione::Completata);
    EXPECT_EQ(fatta.esito.righe, 1);
    EXPECT_FALSE(fatta.esito.limiteRaggiunto);
    EXPECT_EQ(fatta.messaggi,
              std::vector<std::string>{"Sono state esportate in formato Excel 1 righe"});
    ASSERT_TRUE(fs::exists("T.xml"));
    // MaskCreated is applied to the written file alone, so the expected file must already contain
    // the masked form. "T.xml" is relative to the current directory, while the expected file is
    // found through the path in the macro.
    EXPECT_EQ(xlstest::MaskCreated(LeggiFile("T.xml")),
              LeggiFile(fs::path(CARTAVO_RESULTS_TESTS) / "esempio_T.xml"));
    EXPECT_TRUE(xlstest::IsWellFormedXml("T.xml"));
    // The column descriptions of the statement are left in the caller's array.
    ASSERT_NE(colonne_, nullptr);
    // This array counts columns from 0, so 1 is the second one; GetData, as used in ProssimaRiga,
    // counts them from 1.
    EXPECT_STREQ(colonne_[1].colName, "NAME");
}

// An empty result is a success with 0 rows and still produces a workbook, unlike a statement that
// has no result set at all.
TEST_P(EsportazioneSu, ResultWithoutRowsGivesTitleAndColumnNames) {
    const Esportata fatta = Esporta("SELECT \"ID\", \"NAME\" FROM \"VUOTA\"", "VUOTA");

    EXPECT_EQ(fatta.esito.stato, EsitoEsportazione::Completata);
    EXPECT_EQ(fatta.messaggi,
              std::vector<std::string>{"Sono state esportate in formato Excel 0 righe"});
    const std::string workbook = LeggiFile("VUOTA.xml");
    EXPECT_NE(workbook.find("<Data ss:Type=\"String\">Esportazione di: VUOTA</Data>"),
              std::string::npos);
    // The closing Table tag is part of the text searched for: it must follow the row of column
    // names directly, which proves that no data row was written.
    EXPECT_NE(workbook.find("   <Row ss:Index=\"3\" >\n"
                            "    <Cell ss:StyleID=\"bold\" ><Data ss:Type=\"String\">ID</Data></Cell>\n"
                            "    <Cell ss:StyleID=\"bold\" ><Data ss:Type=\"String\">NAME</Data></Cell>\n"
                            "   </Row>\n"
                            "  </Table>\n"),
              std::string::npos)
        << workbook;
    EXPECT_TRUE(xlstest::IsWellFormedXml("VUOTA.xml"));
}

// The first export has one full row and one of NULLs, so the same integer column must give a
// Number cell in one row and an empty String cell in the next. The second export repeats this for
// more column types.
TEST_P(EsportazioneSu, NullGivesAnEmptyStringCellWhateverTheClass) {
    const Esportata fatta =
        Esporta("SELECT \"ID\", \"NAME\" FROM \"NULLI\" ORDER BY \"ORD\"", "NULLI");

    EXPECT_EQ(fatta.esito.righe, 2);
    const std::string workbook = LeggiFile("NULLI.xml");
    // An empty Number cell is no number: a reader takes it for 0.
    EXPECT_EQ(RigheDati(workbook),
              "   <Row>\n"
              "    <Cell ><Data ss:Type=\"Number\">7</Data></Cell>\n"
              "    <Cell ><Data ss:Type=\"String\">sette</Data></Cell>\n"
              "   </Row>\n"
              "   <Row>\n"
              "    <Cell ><Data ss:Type=\"String\"></Data></Cell>\n"
              "    <Cell ><Data ss:Type=\"String\"></Data></Cell>\n"
              "   </Row>\n");
    EXPECT_TRUE(xlstest::IsWellFormedXml("NULLI.xml"));

    // Integer class (integer, smallint), text, numeric and date: values keep their types.
    const Esportata tipi = Esporta(
        "SELECT \"I\", \"S\", \"T\", \"N\", \"D\" FROM \"NULLI_TIPI\" ORDER BY \"ORD\"",
        "NULLI_TIPI");
    const std::string dati = RigheDati(LeggiFile("NULLI_TIPI.xml"));
    const std::string vuota = "    <Cell ><Data ss:Type=\"String\"></Data></Cell>\n";
    // The search starts at 1 to step over the row at position 0 and find the second one. The
    // substring runs to the end of the data, so the comparison also proves that no third row
    // follows.
    EXPECT_EQ(dati.substr(dati.find("   <Row>\n", 1)),
              "   <Row>\n" + vuota + vuota + vuota + vuota + vuota + "   </Row>\n");
    // The two number cells must start right after the opening line of the first row, that is at
    // position 9, the length of that line. Finding them further on would not be enough.
    EXPECT_EQ(dati.find("    <Cell ><Data ss:Type=\"Number\">7</Data></Cell>\n"
                        "    <Cell ><Data ss:Type=\"Number\">-2</Data></Cell>\n"),
              std::string("   <Row>\n").size())
        << dati;
}

// Two sizes straddle the limit: a result of exactly 20000 rows and one of 20001. Both must give
// the same file and the same messages.
TEST_P(EsportazioneSu, StopsAtTwentyThousandRowsAndLeavesTheRestUnfetched) {
    struct Caso {
        int righeNelRisultato;
        const char* dopo;  // what the open statement gives after the export
    };
    // The statement is executed for 20000 rows at most: the driver does not even make the rest.
    for (const Caso caso : {Caso{20000, "(end)"}, Caso{20001, "(end)"}}) {
        SCOPED_TRACE(caso.righeNelRisultato);
        const std::string sql = Numeri(caso.righeNelRisultato, "i AS \"N\"");
        const Esportata fatta = Esporta(sql, "N");

        EXPECT_EQ(fatta.esito.stato, EsitoEsportazione::Completata);
        // The flag means that the limit was reached, not that rows were left out: it is set for
        // the result of exactly 20000 rows as well.
        EXPECT_TRUE(fatta.esito.limiteRaggiunto);
        EXPECT_EQ(fatta.esito.righe, 20000);
        EXPECT_EQ(fatta.messaggi,
                  (std::vector<std::string>{"E' stato raggiunto il massimo di 20000 righe esportate",
                                            "Sono state esportate in formato Excel 20000 righe"}));
        // Even the result of 20001 rows is at its end here. A limit kept merely by counting
        // fetches would leave row 20001 waiting and give "20001".
        EXPECT_EQ(ProssimaRiga(), caso.dopo);

        const std::string dati = RigheDati(LeggiFile("N.xml"));
        // Counting the rows and looking for the values 20000 and 20001 together shows that the
        // file ends at the right row, not just that it has the right size.
        EXPECT_EQ(Conta(dati, "   <Row>\n"), 20000u);
        EXPECT_NE(dati.find(">20000</Data>"), std::string::npos);
        EXPECT_EQ(dati.find(">20001</Data>"), std::string::npos);
        EXPECT_TRUE(xlstest::IsWellFormedXml("N.xml"));

        // The limit is lifted afterwards: the same statement run again gives all its rows.
        std::unique_ptr<wxDbColInf[]> colonne;
        // Local descriptions, so this second run does not replace those in colonne_.
        short numeroColonne = 0;
        ASSERT_TRUE(db().ExecSql(sql, &colonne, numeroColonne));
        int righe = 0;
        while (db().GetNext()) ++righe;
        // The case of 20001 is the telling one: if the limit stayed on the connection, the count
        // would stop at 20000.
        EXPECT_EQ(righe, caso.righeNelRisultato);
    }
}

// One row under the limit, the largest result that must pass without a notice.
TEST_P(EsportazioneSu, BelowTheLimitNoNoticeIsGiven) {
    const Esportata fatta = Esporta(Numeri(19999, "i AS \"N\""), "N");

    EXPECT_FALSE(fatta.esito.limiteRaggiunto);
    EXPECT_EQ(fatta.messaggi,
              std::vector<std::string>{"Sono state esportate in formato Excel 19999 righe"});
    EXPECT_TRUE(xlstest::IsWellFormedXml("N.xml"));
}

TEST_P(EsportazioneSu, MarkupAndControlCharactersAreEscaped) {
    // The name has neither a slash nor a NUL, so the file keeps all these characters, and the same
    // name passes through three rules: file name, cell text and header attribute.
    const std::string tabella = "S&<\"x\">";
    const Esportata fatta = Esporta(
        "SELECT \"A&B\", \"<C>\" AS \"uno\tdue\" FROM \"SEGNI\" ORDER BY \"<C>\"", tabella);

    EXPECT_EQ(fatta.esito.stato, EsitoEsportazione::Completata);
    const std::string file = NomeFileEsportazione(tabella);
    ASSERT_TRUE(fs::exists(file));
    const std::string workbook = LeggiFile(file);
    // The same name is written in two ways. In a cell the quotes stay as they are and the
    // ampersand becomes one entity; in the header attribute the quotes become &quot; and the
    // ampersand is doubled. The tab in the column name "uno due" is expected as a space, as are
    // the control characters in the value "a b c d".
    for (const char* atteso : {
             "<Data ss:Type=\"String\">Esportazione di: S&amp;&lt;\"x\"&gt;</Data>",
             "x:Data=\"Esportazione di: S&amp;&amp;&lt;&quot;x&quot;&gt;\"",
             "<Cell ss:StyleID=\"bold\" ><Data ss:Type=\"String\">A&amp;B</Data></Cell>",
             "<Cell ss:StyleID=\"bold\" ><Data ss:Type=\"String\">uno due</Data></Cell>",
             "<Data ss:Type=\"String\">x&lt;y &amp; z&gt;w</Data>",
             "<Data ss:Type=\"String\">a b c d</Data>",
         }) {
        EXPECT_NE(workbook.find(atteso), std::string::npos) << atteso << "\n" << workbook;
    }
    EXPECT_TRUE(xlstest::IsWellFormedXml(file));
}

// Accented text travels by three roads here: the table name into the file name, the title and the
// page header, and the column values into the cells. The bytes must be the same UTF-8 in all of
// them.
TEST_P(EsportazioneSu, ItalianTextFromAUtf8DatabaseArrivesUnchanged) {
    const std::string tabella = "Citt\xC3\xA0";
    const Esportata fatta =
        Esporta("SELECT \"NOME\", \"NOTE\" FROM \"CITTA\" ORDER BY \"NOME\" DESC", tabella);

    EXPECT_EQ(fatta.esito.righe, 2);
    ASSERT_TRUE(fs::exists("Citt\xC3\xA0.xml"));
    const std::string workbook = LeggiFile("Citt\xC3\xA0.xml");
    EXPECT_EQ(RigheDati(workbook),
              "   <Row>\n"
              "    <Cell ><Data ss:Type=\"String\">Forl\xC3\xAC</Data></Cell>\n"
              "    <Cell ><Data ss:Type=\"String\">perch\xC3\xA9 \xC3\xA8 gi\xC3\xA0 "
              "cos\xC3\xAC</Data></Cell>\n"
              "   </Row>\n"
              "   <Row>\n"
              "    <Cell ><Data ss:Type=\"String\">Cant\xC3\xB9</Data></Cell>\n"
              "    <Cell ><Data ss:Type=\"String\">Citt\xC3\xA0 pi\xC3\xB9 \xC2\xAB"
              "bella\xC2\xBB</Data></Cell>\n"
              "   </Row>\n");
    EXPECT_NE(workbook.find("x:Data=\"Esportazione di: Citt\xC3\xA0\""), std::string::npos);
    EXPECT_NE(workbook.find(">Esportazione di: Citt\xC3\xA0<"), std::string::npos);
    EXPECT_TRUE(xlstest::IsWellFormedXml("Citt\xC3\xA0.xml"));
}

// The value is shortened twice, by the fetch to 3999 characters and by the writer to 3996 bytes,
// yet it must be counted once: the notice speaks of one value, in the singular.
TEST_P(EsportazioneSu, AValueLongerThanTheBufferIsCutNotEmptied) {
    const Esportata fatta = Esporta("SELECT \"V\" FROM \"LUNGO\"", "LUNGO");

    EXPECT_EQ(fatta.esito.stato, EsitoEsportazione::Completata);
    // 3999 characters arrive; the writer keeps a cell text to 3996 bytes of plain text.
    EXPECT_EQ(RigheDati(LeggiFile("LUNGO.xml")),
              "   <Row>\n    <Cell ><Data ss:Type=\"String\">" + std::string(3996, '0') +
                  "</Data></Cell>\n   </Row>\n");
    EXPECT_TRUE(xlstest::IsWellFormedXml("LUNGO.xml"));
    EXPECT_EQ(fatta.messaggi,
              (std::vector<std::string>{"E' stato troncato a 3996 byte 1 valore troppo lungo",
                                        "Sono state esportate in formato Excel 1 righe"}));
}

TEST_P(EsportazioneSu, StatementWithoutResultSetWritesNoFile) {
    {
        // The inner block closes the stream, so the old content is on disk before the export
        // starts.
        std::ofstream prima("T.xml");
        prima << "prima";
    }
    // The only row of T has ID 1, so the UPDATE matches nothing and the table is left as the other
    // tests expect it.
    const Esportata fatta =
        Esporta("UPDATE \"T\" SET \"NAME\" = 'abc' WHERE \"ID\" = -1", "T");

    EXPECT_EQ(fatta.esito.stato, EsitoEsportazione::QueryFallita);
    EXPECT_EQ(fatta.messaggi, std::vector<std::string>{"Errore nella Query "});
    EXPECT_EQ(LeggiFile("T.xml"), "prima");
    // One entry in the directory, the earlier T.xml: no temporary or partial file may be left
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_P(EsportazioneSu, FailedStatementWritesNoFileAndTellsTheDriversReasonOnStandardError) {
    ::testing::internal::CaptureStderr();
    const Esportata fatta = Esporta("SELECT \"ID\" FROM \"NESSUNA\"", "T");
    // The capture ends right after the export, before the checks, so the text holds what was
    // written during that call.
    const std::string errori = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(fatta.esito.stato, EsitoEsportazione::QueryFallita);
    EXPECT_EQ(fatta.messaggi, std::vector<std::string>{"Errore nella Query "});
    EXPECT_FALSE(fs::exists("T.xml"));
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with SQLSTATE.
    EXPECT_EQ(errori.rfind("SQLSTATE ", 0), 0u) << errori;
    EXPECT_NE(errori.find("NESSUNA"), std::string::npos) << errori;
    EXPECT_EQ(errori.back(), '\n');
}

TEST_P(EsportazioneSu, AFileThatCannotBeWrittenIsReportedAsAFailure) {
    struct Caso {
        const char* cosa;
        // A plain function pointer is enough because the lambdas capture nothing; each one
        // prepares the obstacle in the current directory.
        void (*prepara)();
    };
    const Caso casi[] = {
        // Tests run as root, so permissions stop nothing: a folder stands under the name.
        {"a folder under the file's name", [] { fs::create_directory("T.xml"); }},
        // A link to a device is not followed: the writer refuses any name that is not a
        // regular file.
        {"a link to a device", [] { fs::create_symlink("/dev/full", "T.xml"); }},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        // Clears the obstacle of the case before. remove_all deletes a symbolic link itself and
        // does not follow it, so the device is not touched.
        fs::remove_all("T.xml");
        caso.prepara();

        const Esportata fatta = Esporta("SELECT \"ID\", \"NAME\" FROM \"T\"", "T");

        EXPECT_EQ(fatta.esito.stato, EsitoEsportazione::ScritturaFallita);
        ASSERT_EQ(fatta.messaggi.size(), 1u);
        // Just the beginning is compared, since the row count that follows is not what this test
        // is about.
        EXPECT_EQ(fatta.messaggi[0].rfind("Errore nella scrittura del file 'T.xml'", 0), 0u)
            << fatta.messaggi[0];
        EXPECT_EQ(fatta.messaggi[0].find("Sono state esportate"), std::string::npos);
        EXPECT_NE(fatta.messaggi[0].find("righe scritte: "), std::string::npos);
    }
}

// The disk fills up in the middle of the rows: the export stops fetching, its message counts
// only the rows whose bytes reached the file, and the earlier workbook stays as it was.
TEST_P(EsportazioneSu, AFullDiskStopsTheExportAndCountsTheRowsInTheFile) {
    xlstest::SmallDisk disco("256k");
    ASSERT_TRUE(disco.mounted());
    // From here relative names fall on the small disk, so "T.xml" below and the one the export
    // writes are both there.
    fs::current_path(disco.path());
    const std::string prima = "<?xml version=\"1.0\"?>\n<prima/>\n";
    {
        std::ofstream file("T.xml", std::ios::binary);
        file << prima;
    }
    // Every row the same: a number and 200 letters.
    const std::string lettere(200, 'x');
    // The exact text of one data row, 318 bytes: 9 for the opening line, 50 for the number cell,
    // 249 for the text cell and 10 for the closing line. All 20000 rows would need over six
    // million bytes, so the disk is sure to fill.
    const std::string riga = "   <Row>\n    <Cell ><Data ss:Type=\"Number\">1</Data></Cell>\n"
                             "    <Cell ><Data ss:Type=\"String\">" + lettere +
                             "</Data></Cell>\n   </Row>\n";
    const Esportata fatta =
        Esporta(Numeri(20000, "1 AS \"N\", '" + lettere + "' AS \"T\""), "T");

    EXPECT_EQ(fatta.esito.stato, EsitoEsportazione::ScritturaFallita);
    // The system's reason is kept in the result, while the message for the user gives the number
    // of rows written instead.
    EXPECT_EQ(fatta.esito.erroreScrittura,
              "Errore in scrittura del file 'T.xml': " + std::string(std::strerror(ENOSPC)));
    EXPECT_EQ(fatta.messaggi,
              std::vector<std::string>{"Errore nella scrittura del file 'T.xml': esportazione "
                                       "non riuscita (righe scritte: " +
                                       std::to_string(fatta.esito.righe) + ")"});
    // The rows counted fill the disk, less the earlier file, the head of the workbook and the
    // piece of a row the disk took last.
    const std::size_t spazio = 256 * 1024;
    const auto righe = static_cast<std::size_t>(fatta.esito.righe);
    // 262144 bytes hold at most 824 rows of 318 bytes, so a higher count would include rows that
    // never reached the file.
    EXPECT_LE(righe * riga.size(), spazio);
    // The lower bound grants 4096 bytes to the earlier file and 4096 to the head of the workbook,
    // and adds one row for the piece cut off. With 318 bytes a row the count must be at least 798,
    // so a message that always said 0 would fail.
    EXPECT_GT((righe + 1) * riga.size(), spazio - 4096 - 4096);
    // The fetching stopped at the failure: the next row is there.
    EXPECT_NE(ProssimaRiga(), "(end)");
    EXPECT_EQ(LeggiFile("T.xml"), prima);
    // The unfinished workbook must be gone too: the earlier file is the only one left.
    EXPECT_EQ(xlstest::FilesBeside("T.xml"), std::vector<std::string>{"T.xml"});
    // Leaves the small disk before disco goes out of scope: a mounted file system counts as busy
    // while a process has its current directory there.
    fs::current_path(cartella_.percorso());
}

TEST_P(EsportazioneSu, AFileThatCannotBeCreatedStopsTheFetching) {
    // A folder already bears the file's name, so the failure comes before any row can be written.
    fs::create_directory("T.xml");
    const Esportata fatta = Esporta("SELECT \"ID\", \"NAME\" FROM \"T\"", "T");

    EXPECT_EQ(fatta.esito.righe, 0);
    EXPECT_EQ(fatta.messaggi,
              std::vector<std::string>{"Errore nella scrittura del file 'T.xml': esportazione "
                                       "non riuscita (righe scritte: 0)"});
    EXPECT_EQ(ProssimaRiga(), "1");  // the only row is still there to be fetched
    EXPECT_TRUE(fs::is_empty("T.xml"));
}

TEST_P(EsportazioneSu, TheTableNameNeverTakesTheFileOutOfTheCurrentDirectory) {
    const fs::path qui = fs::current_path();
    fs::create_directory("sotto");
    // Working one level down keeps the parent inside the test's own directory: a name that did
    // climb out with "../" would land where the checks at the end can see it.
    fs::current_path("sotto");
    struct Caso {
        const char* tabella;
        const char* file;
    };
    for (const Caso caso : {Caso{"../fuori", ".._fuori.xml"}, Caso{"..", "__.xml"},
                            Caso{"a/b", "a_b.xml"}}) {
        SCOPED_TRACE(caso.tabella);
        const Esportata fatta = Esporta("SELECT \"ID\", \"NAME\" FROM \"T\"", caso.tabella);

        EXPECT_EQ(fatta.esito.stato, EsitoEsportazione::Completata);
        // Checked through the absolute path of the subfolder, so the result does not depend on
        // where the process stands.
        EXPECT_TRUE(fs::is_regular_file(qui / "sotto" / caso.file));
        EXPECT_TRUE(xlstest::IsWellFormedXml(caso.file));
    }
    fs::current_path(qui);
    EXPECT_FALSE(fs::exists("fuori.xml"));
    EXPECT_FALSE(fs::exists("..xml"));
    // Back in the parent, the subfolder must be the single entry: this catches a stray file under
    // any name, not just the ones listed above.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// The last argument puts the engine's name in the test name in place of an index. GoogleTest
// requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Esportazione, EsportazioneSu,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres, Motore::MariaDb),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

// ---------------------------------------------------------------------------------------------
// Backend-specific

// A test on one data source: a working directory of its own and the connection.
class SuUnaSorgente : public ::testing::Test {
protected:
    // An ASSERT leaves just this function, not the test that called it. Tests therefore wrap the
    // call in ASSERT_NO_FATAL_FAILURE, or they would go on to use db() without a connection.
    void Connetti(Motore motore, const std::string& fixture) {
        ASSERT_TRUE(ServiziDiProva(motore));
        connessione_ = std::make_unique<Connessione>(motore, fixture);
        ASSERT_NE(connessione_->db(), nullptr)
            << "cannot connect to " << NomeSorgente(motore, fixture);
    }
    wxDb& db() { return *connessione_->db(); }

    CartellaDiLavoro cartella_;
    std::unique_ptr<Connessione> connessione_;
    std::unique_ptr<wxDbColInf[]> colonne_;
};

using EsportazionePostgres = SuUnaSorgente;
using EsportazioneSqlite = SuUnaSorgente;

// The data source CartavoPg_layer_cursor reads the result through a server-side cursor two rows
// at a time, so the division by zero of the third row makes a fetch fail after two rows.
TEST_F(EsportazionePostgres, AFailedFetchIsToldApartFromTheEndOfTheData) {
    ASSERT_NO_FATAL_FAILURE(Connetti(Motore::Postgres, "layer_cursor"));

    ::testing::internal::CaptureStderr();
    // Integer division gives 1 / 2 = 0 for the first row and 1 / 1 = 1 for the second; the third
    // divides by zero. Rows 4 and 5 could be computed, but the export must not reach them.
    const EsitoEsportazione esito = EsportaQuery(
        db(), "SELECT 1 / (3 - i) AS \"N\" FROM generate_series(1, 5) AS g(i)", "N",
        colonne_);

    // A failed read has its own state: taken for the end of the data, it would be reported as a
    // complete export of 2 rows.
    EXPECT_EQ(esito.stato, EsitoEsportazione::LetturaFallita);
    EXPECT_EQ(esito.righe, 2);
    const std::string errori = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errori.find("SQLSTATE 22012"), std::string::npos) << errori;  // division by zero
    EXPECT_EQ(MessaggioEsportazione(esito),
              "Errore nella lettura dei dati: esportazione interrotta dopo 2 righe");
    // The workbook is whole, with the rows fetched before the failure.
    EXPECT_EQ(RigheDati(LeggiFile("N.xml")),
              "   <Row>\n    <Cell ><Data ss:Type=\"Number\">0</Data></Cell>\n   </Row>\n"
              "   <Row>\n    <Cell ><Data ss:Type=\"Number\">1</Data></Cell>\n   </Row>\n");
    EXPECT_TRUE(xlstest::IsWellFormedXml("N.xml"));
}

TEST_F(EsportazionePostgres, AStatementAnsweredWithANoticeIsExported) {
    ASSERT_NO_FATAL_FAILURE(Connetti(Motore::Postgres, "layer"));

    // avviso() raises a notice: the execution answers SQL_SUCCESS_WITH_INFO.
    const EsitoEsportazione esito = EsportaQuery(
        db(), "SELECT avviso() AS \"A\", 'due' AS \"B\"", "AVVISO", colonne_);

    // An execution that succeeds with a notice must be treated as a success. The value 1 returned
    // by avviso() also shows that the row arrived intact.
    EXPECT_EQ(esito.stato, EsitoEsportazione::Completata);
    EXPECT_EQ(MessaggioEsportazione(esito), "Sono state esportate in formato Excel 1 righe");
    EXPECT_EQ(RigheDati(LeggiFile("AVVISO.xml")),
              "   <Row>\n"
              "    <Cell ><Data ss:Type=\"Number\">1</Data></Cell>\n"
              "    <Cell ><Data ss:Type=\"String\">due</Data></Cell>\n"
              "   </Row>\n");
}

TEST_F(EsportazionePostgres, IntegerTypesBecomeNumbersAndTheOthersText) {
    ASSERT_NO_FATAL_FAILURE(Connetti(Motore::Postgres, "export"));

    const EsitoEsportazione esito = EsportaQuery(
        db(), "SELECT \"S\", \"I\", \"B\", \"N\", \"D\", \"DT\" FROM \"TIPI\"",
        "TIPI", colonne_);

    EXPECT_EQ(esito.stato, EsitoEsportazione::Completata);
    // The bigint is 2^53 + 1, which a double cannot hold: as a Number it would come back as a
    // neighbouring value, so it is written as text. As text the numeric also keeps its final zero.
    EXPECT_EQ(RigheDati(LeggiFile("TIPI.xml")),
              "   <Row>\n"
              "    <Cell ><Data ss:Type=\"Number\">-3</Data></Cell>\n"         // smallint
              "    <Cell ><Data ss:Type=\"Number\">123456</Data></Cell>\n"     // integer
              "    <Cell ><Data ss:Type=\"String\">9007199254740993</Data></Cell>\n"  // bigint
              "    <Cell ><Data ss:Type=\"String\">1234.50</Data></Cell>\n"    // numeric
              "    <Cell ><Data ss:Type=\"String\">2.5</Data></Cell>\n"        // double precision
              "    <Cell ><Data ss:Type=\"String\">2024-02-29</Data></Cell>\n" // date
              "   </Row>\n");
    EXPECT_TRUE(xlstest::IsWellFormedXml("TIPI.xml"));
}

// Values around the cell's limit, one column each, in one row: which reach the file cut, and how
// many bytes they keep there. The writer converts a cell to UTF-8 with & < > as entities.
TEST_F(EsportazioneSqlite, ValuesCutOnTheirWayToTheFileAreCountedWithTheBytesTheyKeep) {
    ASSERT_NO_FATAL_FAILURE(Connetti(Motore::Sqlite, "export"));

    struct Caso {
        const char* cosa;
        std::string espressione;  // SQLite: hex(zeroblob(n)) is 2n zeros
        bool troncato;
        // Bytes between the Data tags as they stand in the file, after conversion to UTF-8 and
        // with entities counted in full.
        std::size_t byteNelFile;
    };
    // Makes n pairs of zeros and replaces each pair with testo. The text is placed between single
    // quotes, so the ISO 8859-1 cases can close the literal, join one byte 0xE9 and open it again.
    auto volte = [](int n, const std::string& testo) {
        return "replace(hex(zeroblob(" + std::to_string(n) + ")), '00', '" + testo + "')";
    };
    // 6000 zeros become 6000 letters x, of which the first n are taken, so n can go up to 6000.
    auto lettere = [](int n) {
        return "substr(replace(hex(zeroblob(3000)), '0', 'x'), 1, " + std::to_string(n) + ")";
    };
    // The limit is about bytes in the file. 1999 ISO 8859-1 letters are 1999 bytes when fetched
    // but 3998 when written, so they are cut. 799 ampersands take 3995 bytes, and the next entity
    // of five is left out whole. A two-byte letter starting at that same point is kept, which
    // gives 3997.
    const Caso casi[] = {
        {"3996 letters fit", lettere(3996), false, 3996},
        {"3997 letters are cut by the writer", lettere(3997), true, 3996},
        {"3999 letters, the whole buffer", lettere(3999), true, 3996},
        {"5000 letters are cut by the fetch", lettere(5000), true, 3996},
        {"1998 ISO 8859-1 letters fit in 3996 bytes", volte(1998, "' || CAST(x'E9' AS TEXT) || '"),
         false, 3996},
        {"1999 ISO 8859-1 letters do not", volte(1999, "' || CAST(x'E9' AS TEXT) || '"), true,
         3996},
        {"1998 UTF-8 letters fit", volte(1998, "\xC3\xA0"), false, 3996},
        {"1999 UTF-8 letters do not", volte(1999, "\xC3\xA0"), true, 3996},
        {"799 ampersands fit as entities", volte(799, "&"), false, 3995},
        {"800 ampersands do not", volte(800, "&"), true, 3995},
        {"3995 letters and a two-byte letter fit in 3997 bytes",
         lettere(3995) + " || '\xC3\xA0'", false, 3997},
        {"NULL", "NULL", false, 0},
    };
    std::string sql = "SELECT ";
    int attesi = 0;
    for (std::size_t i = 0; i < std::size(casi); ++i) {
        sql += (i > 0 ? ", " : "") + casi[i].espressione + " AS c" + std::to_string(i);
        // The expected count comes from the table itself, so a new case needs no other change; the
        // present ones give 6.
        attesi += casi[i].troncato ? 1 : 0;
    }
    const EsitoEsportazione esito = EsportaQuery(db(), sql, "LIMITI", colonne_);

    ASSERT_EQ(esito.stato, EsitoEsportazione::Completata) << MessaggioEsportazione(esito);
    EXPECT_EQ(esito.valoriTroncati, attesi);
    // This is the limit itself, not the bytes kept by any one value: the 800 ampersands are cut
    // too and keep 3995.
    EXPECT_EQ(esito.byteTroncati, 3996u);
    EXPECT_EQ(AvvisoValoriTroncati(esito),
              "Sono stati troncati a 3996 byte " + std::to_string(attesi) +
                  " valori troppo lunghi");
    // What the writer really kept.
    const std::string dati = RigheDati(LeggiFile("LIMITI.xml"));
    // Where the search for the next cell begins. It moves to the end of each cell read, so the
    // cells are matched with the cases in column order.
    std::size_t da = 0;
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        // Finds the next Data tag, then the quote and bracket that end its attribute, and skips
        // those two characters to reach the text. For the NULL the closing tag follows at once and
        // the length is 0.
        const std::size_t inizio = dati.find("\">", dati.find("<Data", da)) + 2;
        const std::size_t fine = dati.find("</Data>", inizio);
        ASSERT_NE(fine, std::string::npos);
        EXPECT_EQ(fine - inizio, caso.byteNelFile);
        da = fine;
    }
    EXPECT_TRUE(xlstest::IsWellFormedXml("LIMITI.xml"));
}

}  // namespace
