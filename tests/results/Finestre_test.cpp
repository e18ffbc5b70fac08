// The handlers of "Connetti", the double click in the table list, "Vedi" and "Esporta" in the
// real main window, reached through its event table; message boxes are recorded, not shown.
// Run under a display (xvfb-run), against the test services' data sources.
#include "Esportazione.h"
#include "FinestraPrincipale.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/wx.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace finestretest;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// "Connetti"

TEST_F(FinestraPrincipale, AnEmptyDataSourceNameIsReportedAndLeavesTheConnectionAlone) {
    // An ASSERT that fails inside a helper only returns from the helper. ASSERT_NO_FATAL_FAILURE
    // stops the test body as well, so nothing below runs on a connection that was not opened.
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    // The pointer itself is kept, because the later check wants the same connection object in db,
    // not another one opened to the same source.
    wxDb* aperta = db;
    const std::vector<wxString> elenco = Tabelle();

    Registratore registratore;
    // User and password are given along with the empty name: the checks below expect both to be
    // stored although no connection can be tried.
    Connetti(wxEmptyString, wxT("utente"), wxT("segreta"));

    // The whole list of boxes is compared, so a second box would fail too. The trailing space is
    // part of the expected text.
    EXPECT_EQ(Messaggi(registratore),
              Solo(wxT("Nome Database mancante "), kMessage));
    EXPECT_EQ(UserName, "utente");
    EXPECT_EQ(Password, "segreta");
    EXPECT_EQ(db, aperta);
    EXPECT_EQ(Tabelle(), elenco);
}

TEST_F(FinestraPrincipale, AFailedConnectionNamesTheDataSourceAsTyped) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    // The double click puts a name in NomeTabella and a statement in the box, so that the checks
    // after each failure can tell "kept" from "emptied".
    DoppioClick(wxT("UNA"));
    const std::vector<wxString> elenco = Tabelle();
    const wxString sqlPrima = CasellaSql()->GetValue();

    // Three blanks are not an empty name: they are tried as a data source and give the error of a
    // failed connection, not the one of a missing name. Only the first turn starts with a
    // connection open; the other two start with db already null.
    for (const wxString& sorgente : {wxString(wxT("NessunaSorgente")), wxString(wxT("   ")),
                                    // 45 characters: the driver gets 32, the message all.
                                    wxString(wxT("CartavoSqlite_gui_con_un_nome_troppo_lungo_X"))}) {
        SCOPED_TRACE(sorgente.utf8_string());
        // The recorder belongs to one turn, so the single message expected below is that of this
        // source alone.
        Registratore registratore;
        Connetti(sorgente);

        EXPECT_EQ(Messaggi(registratore),
                  Solo(wxT("Errore in apertura database '") + sorgente + wxT("'"), kMessage));
        // Unlike an empty name, which leaves the open connection in place, a failed attempt ends
        // with no connection, while the list, the box and the chosen table stay as they were.
        EXPECT_EQ(db, nullptr);
        EXPECT_EQ(Tabelle(), elenco);
        EXPECT_EQ(CasellaSql()->GetValue(), sqlPrima);
        EXPECT_EQ(NomeTabella, "UNA");
    }
}

// A wrong password: the message names the data source, the standard error the driver's reason
// (and never the password).
class ConnessioneRifiutataSu : public FinestraPrincipale,
                               public ::testing::WithParamInterface<Motore> {};

TEST_P(ConnessioneRifiutataSu, TellsTheDriversReasonOnStandardError) {
    // Without this check a missing variable would give an empty user name, and the test would fail
    // on the driver's text instead of saying how to set up the services.
    ASSERT_TRUE(ServiziDiProva(GetParam()));
    // The struct has no name, so each branch spells its type as decltype(atteso), which is already
    // usable in the variable's own initialiser. Both branches of the conditional need that same
    // type.
    const struct {
        // The expected start of the error text. For PostgreSQL it stops after "codice nativo " and
        // leaves the number open; for MariaDB it includes the code 1045.
        const char* sqlstate;
        const char* motivo;
    } atteso = GetParam() == Motore::Postgres
                   ? decltype(atteso){"SQLSTATE 08001, codice nativo ",
                                      "password authentication failed"}
                   : decltype(atteso){"SQLSTATE 28000, codice nativo 1045",
                                      "Access denied for user"};
    const wxString sorgente = wxString::FromUTF8(NomeSorgente(GetParam(), "gui"));
    const wxString password = wxT("sbagliata-ma-segreta");

    Registratore registratore;
    ::testing::internal::CaptureStderr();
    Connetti(sorgente, wxString::FromUTF8(UtenteDiProva(GetParam())), password);
    // Reading the capture also ends it, so that standard error is back to normal before the checks
    // run.
    const std::string errori = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(Messaggi(registratore),
              Solo(wxT("Errore in apertura database '") + sorgente + wxT("'"), kMessage));
    EXPECT_EQ(db, nullptr);
    // rfind() with position 0 can match only at the very start, so this asks that the text begins
    // with the SQLSTATE, not merely that it contains it.
    EXPECT_EQ(errori.rfind(atteso.sqlstate, 0), 0u) << errori;
    EXPECT_NE(errori.find(atteso.motivo), std::string::npos) << errori;
    EXPECT_EQ(errori.find("sbagliata-ma-segreta"), std::string::npos) << errori;
}

// SQLite is left out because its data sources take no login, so there is no password to refuse.
INSTANTIATE_TEST_SUITE_P(Finestre, ConnessioneRifiutataSu,
                         ::testing::Values(Motore::Postgres, Motore::MariaDb),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             // The name becomes the last part of the test's name, as in
                             // ".../Postgres". GoogleTest wants these suffixes unique and made
                             // only of letters, digits and underscores.
                             return std::string(NomeMotore(info.param));
                         });

// WithParamInterface adds GetParam() to the fixture without changing it: tests written with TEST_F
// on FinestraPrincipale still run once, those written with TEST_P on this class once for each
// engine.
class ElencoTabelleSu : public FinestraPrincipale,
                        public ::testing::WithParamInterface<Motore> {};

TEST_P(ElencoTabelleSu, ListsOnlyThePlainTablesSortedAndEmptiesTheStatement) {
    const std::vector<wxString> attese =
        GetParam() == Motore::Sqlite
            ? std::vector<wxString>{wxT("CLIENTI"), wxT("OTTO"), wxT("RIGHE"), wxT("SEI"),
                                    wxT("TREDICI"), wxT("UNA")}
            : std::vector<wxString>{wxT("Alfa"), wxT("CLIENTI"), wxT("UNA"), wxT("zeta")};
    // The box, SQL and NomeTabella get leftovers first, so that finding them empty after the
    // connection proves that it cleared them. On the second turn they are empty already, and what
    // counts then is the list, which must not hold each name twice.
    CasellaSql()->SetValue(wxT("SELECT 1"));
    SQL = "SELECT 1";
    NomeTabella = "VECCHIA";

    // A second press refills the list rather than adding to it.
    for (int volta = 1; volta <= 2; ++volta) {
        SCOPED_TRACE(volta);
        ASSERT_NO_FATAL_FAILURE(ConnettiA(GetParam(), "gui"));
        EXPECT_EQ(Tabelle(), attese);
        EXPECT_TRUE(CasellaSql()->GetValue().empty());
        EXPECT_TRUE(SQL.empty());
        EXPECT_TRUE(NomeTabella.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Finestre, ElencoTabelleSu,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres, Motore::MariaDb),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

// ---------------------------------------------------------------------------------------------
// Double click: the generated SELECT

TEST_F(FinestraPrincipale, TheGeneratedSelectHoldsSixColumnNamesALine) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    struct Caso {
        const char* tabella;
        const char* sql;
    };
    // The texts are compared exactly, blanks at the line ends included. A break comes only when
    // another name follows the sixth: SEI, with six columns, stays on one line, OTTO breaks after
    // "F, " and TREDICI splits its thirteen names into 6, 6 and 1.
    const Caso casi[] = {
        {"UNA", "SELECT A\nFROM UNA"},
        {"SEI", "SELECT A, B, C, D, E, F\nFROM SEI"},
        {"OTTO", "SELECT A, B, C, D, E, F, \nG, H\nFROM OTTO"},
        {"TREDICI",
         "SELECT C01, C02, C03, C04, C05, C06, \nC07, C08, C09, C10, C11, C12, \nC13\n"
         "FROM TREDICI"},
        {"", "SELECT \nFROM "},  // no entry selected: nothing found for an empty name
    };
    // One recorder spans all the cases, so the single check after the loop covers each double
    // click, the one with the empty name included.
    Registratore registratore;
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.tabella);
        // Text typed by hand is put back before each double click, which must replace it and not
        // append to it.
        CasellaSql()->SetValue(wxT("testo scritto a mano"));
        DoppioClick(wxString::FromUTF8(caso.tabella));

        EXPECT_EQ(CasellaSql()->GetValue(), wxString::FromUTF8(caso.sql));
        EXPECT_EQ(SQL, caso.sql);
        EXPECT_EQ(NomeTabella, caso.tabella);
    }
    EXPECT_TRUE(registratore.boxes().empty());
}

// From the double click to the file, on every engine, with names that a SELECT cannot hold bare:
// each is quoted with the quote the driver reports (MariaDB's backquote), the statement runs
// for "Vedi" and for "Esporta", and the file takes the table's name.
struct CasoNomi {
    const char* tabella;
    const char* sqlVirgolette;  // SQLite and PostgreSQL
    const char* sqlBackquote;   // MariaDB
    // Column names and values go in the same order, which is also the order of the grid's columns
    // and of the SELECT.
    std::vector<const char*> colonne;
    std::vector<const char*> valori;
    // Left empty when MariaDB's table has the same columns as the others; the test then falls back
    // on colonne and valori.
    std::vector<const char*> colonneMariaDb;  // where MariaDB's table has one more column
    std::vector<const char*> valoriMariaDb;
};

class NomiDaQuotareSu : public FinestraPrincipale,
                        public ::testing::WithParamInterface<Motore> {};

TEST_P(NomiDaQuotareSu, TheGeneratedSelectRunsForVediAndEsporta) {
    // Only the quote in use is doubled inside a name: a"b becomes "a""b" between double quotes but
    // stays `a"b` between backquotes, where a`b becomes `a``b`. Plain names such as id stay bare;
    // words of SQL (select, Group, Order), names with a blank or a sign, and names starting with a
    // digit are quoted.
    const CasoNomi casi[] = {
        {"clienti 2024",
         "SELECT id, \"data iscrizione\", \"select\", \"a\"\"b\"\nFROM \"clienti 2024\"",
         "SELECT id, `data iscrizione`, `select`, `a\"b`, `a``b`\nFROM `clienti 2024`",
         {"id", "data iscrizione", "select", "a\"b"},
         {"1", "2024-01-02", "s\xC3\xAC", "3"},
         {"id", "data iscrizione", "select", "a\"b", "a`b"},
         {"1", "2024-01-02", "s\xC3\xAC", "3", "4"}},
        {"Order", "SELECT \"Group\"\nFROM \"Order\"", "SELECT `Group`\nFROM `Order`",
         {"Group"}, {"7"}, {}, {}},
        {"100%", "SELECT \"1a\", \"x-y\"\nFROM \"100%\"", "SELECT `1a`, `x-y`\nFROM `100%`",
         {"1a", "x-y"}, {"1", "2"}, {}, {}},
    };
    const bool mariaDb = GetParam() == Motore::MariaDb;
    ASSERT_NO_FATAL_FAILURE(ConnettiA(GetParam(), "nomi"));
    for (const CasoNomi& caso : casi) {
        SCOPED_TRACE(caso.tabella);
        const std::vector<const char*>& colonne =
            mariaDb && !caso.colonneMariaDb.empty() ? caso.colonneMariaDb : caso.colonne;
        const std::vector<const char*>& valori =
            mariaDb && !caso.valoriMariaDb.empty() ? caso.valoriMariaDb : caso.valori;
        const char* sql = mariaDb ? caso.sqlBackquote : caso.sqlVirgolette;

        // The recorder is in place before the double click, so the one message expected after
        // "Esporta" also shows that neither the double click nor "Vedi" opened a box.
        Registratore registratore;
        DoppioClick(wxString::FromUTF8(caso.tabella));
        EXPECT_EQ(CasellaSql()->GetValue(), wxString::FromUTF8(sql));
        EXPECT_EQ(SQL, sql);

        Premi(ID_BUTTON_VEDI);
        // Exactly one preview, which holds on the later turns only because each turn destroys its
        // own at the end.
        ASSERT_EQ(Anteprime().size(), 1u);
        wxGrid* griglia = FiglioDi<wxGrid>(Anteprime()[0]);
        // The sizes are asserted, not just expected, because the loop below reads the grid by
        // index and must not go past its last column.
        ASSERT_EQ(griglia->GetNumberCols(), static_cast<int>(colonne.size()));
        ASSERT_EQ(griglia->GetNumberRows(), 1);
        for (std::size_t c = 0; c < colonne.size(); ++c) {
            const int colonna = static_cast<int>(c);
            EXPECT_EQ(griglia->GetColLabelValue(colonna).utf8_string(), colonne[c]);
            EXPECT_EQ(griglia->GetCellValue(0, colonna).utf8_string(), valori[c]);
        }

        Premi(ID_BUTTON_ESPORTA);
        EXPECT_EQ(Messaggi(registratore),
                  Solo(wxT("Sono state esportate in formato Excel 1 righe"), kMessage));
        // The file name is asked of NomeFileEsportazione and not spelled out, so this test
        // requires the export to write where that function says, whatever the name looks like.
        const std::string file = NomeFileEsportazione(caso.tabella);
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        // The search is limited to the data rows; in the whole workbook a value could also be
        // found in the title or in the column headings.
        const std::string dati = RigheDati(LeggiFile(file));
        for (const char* valore : valori) {
            // The value is looked for with the end of its opening tag and its closing tag around
            // it, so that 1 is not found inside 2024-01-02.
            EXPECT_NE(dati.find(std::string(">") + valore + "</Data>"), std::string::npos)
                << valore << "\n" << dati;
        }
        // There is one data row, so the cells are as many as the values: for "clienti 2024", 5 on
        // MariaDB and 4 on the other engines.
        EXPECT_EQ(Conta(dati, "<Cell "), valori.size()) << dati;
        EXPECT_TRUE(xlstest::IsWellFormedXml(file));

        // For a top-level window Destroy() only queues the deletion. The queue is emptied right
        // after, before the next table expects a single preview.
        for (MyQuery* anteprima : Anteprime()) anteprima->Destroy();
        DestroyPendingWindows();
    }
}

INSTANTIATE_TEST_SUITE_P(Finestre, NomiDaQuotareSu,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres, Motore::MariaDb),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

// ---------------------------------------------------------------------------------------------
// Without a connection

TEST_F(FinestraPrincipale, WithoutAConnectionNoActionDoesAnything) {
    // A working connection, then a failed one: the list still shows the tables.
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    DoppioClick(wxT("UNA"));
    {
        // This recorder takes the message of the failed connection and goes out of scope with the
        // block, so the one created below starts with no boxes.
        Registratore ignorato;
        Connetti(wxT("NessunaSorgente"));
    }
    ASSERT_EQ(db, nullptr);
    // Counted after the failed connection, so that a new top-level window of any kind would show
    // in the comparison, not just a preview.
    const std::size_t finestre = wxTopLevelWindows.GetCount();

    Registratore registratore;
    CasellaSql()->SetValue(wxT("SELECT \"A\" FROM \"UNA\""));
    Premi(ID_BUTTON_VEDI);
    Premi(ID_BUTTON_ESPORTA);
    EXPECT_EQ(SQL, "SELECT \"A\" FROM \"UNA\"");  // the box's text is taken all the same
    // With no connection the double click must not even take the new name: the box keeps the typed
    // statement and NomeTabella stays "UNA".
    DoppioClick(wxT("SEI"));

    EXPECT_TRUE(registratore.boxes().empty());
    EXPECT_EQ(wxTopLevelWindows.GetCount(), finestre);
    EXPECT_TRUE(fs::is_empty("."));
    EXPECT_EQ(CasellaSql()->GetValue(), wxT("SELECT \"A\" FROM \"UNA\""));
    EXPECT_EQ(NomeTabella, "UNA");
}

// ---------------------------------------------------------------------------------------------
// "Vedi"

TEST_F(FinestraPrincipale, VediShowsTheResultInANewPreviewWindow) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    // The double click supplies both things that "Vedi" uses here: the SELECT in the box and the
    // table name shown above the grid.
    DoppioClick(wxT("CLIENTI"));

    Registratore registratore;
    Premi(ID_BUTTON_VEDI);

    EXPECT_TRUE(registratore.boxes().empty());
    const std::vector<MyQuery*> anteprime = Anteprime();
    ASSERT_EQ(anteprime.size(), 1u);
    MyQuery* anteprima = anteprime[0];
    EXPECT_EQ(anteprima->GetTitle(), wxT("Risultato della Query"));
    EXPECT_TRUE(anteprima->IsShown());
    EXPECT_EQ(anteprima->GetParent(), nullptr);
    wxStaticText* etichetta = FiglioDi<wxStaticText>(anteprima);
    // Asserted because the next line dereferences the pointer; a plain EXPECT would go on and
    // crash the whole test program.
    ASSERT_NE(etichetta, nullptr);
    EXPECT_EQ(etichetta->GetLabel(), wxT("CLIENTI"));

    wxGrid* griglia = FiglioDi<wxGrid>(anteprima);
    ASSERT_NE(griglia, nullptr);
    ASSERT_EQ(griglia->GetNumberCols(), 3);
    EXPECT_EQ(griglia->GetColLabelValue(0), wxT("ID"));
    EXPECT_EQ(griglia->GetColLabelValue(1), wxT("NOME"));
    EXPECT_EQ(griglia->GetColLabelValue(2), wxT("CITTA"));
    // Indexed by row, then column. The generated SELECT has no ORDER BY, so these rows rely on the
    // order in which SQLite returns them.
    const wxString attese[3][3] = {
        {wxT("1"), wxT("Rossi & figli"), wxString::FromUTF8("Forl\xC3\xAC")},
        {wxT("2"), wxT("Bianchi"), wxT("")},  // NULL after a value: empty, not the value before
        {wxT("3"), wxT(""), wxString::FromUTF8("Cant\xC3\xB9")},
    };
    ASSERT_EQ(griglia->GetNumberRows(), 3);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(griglia->GetCellValue(r, c), attese[r][c]) << r << "," << c;
        }
    }
    EXPECT_FALSE(griglia->IsEditable());

    // Each press opens a window of its own.
    Premi(ID_BUTTON_VEDI);
    // The first preview was not destroyed, so two windows now exist side by side.
    EXPECT_EQ(Anteprime().size(), 2u);
}

TEST_F(FinestraPrincipale, VediLoadsAtMost2000RowsAndSaysSoBeforeShowingThem) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    // Typed by hand: no table chosen, so the label above the grid stays empty.
    CasellaSql()->SetValue(wxT("SELECT \"N\", \"TESTO\" FROM \"RIGHE\" ORDER BY \"N\""));

    Registratore registratore;
    Premi(ID_BUTTON_VEDI);

    EXPECT_EQ(Messaggi(registratore),
              Solo(wxT("E' stato raggiunto il massimo di 2000 righe caricate"), kAvviso));
    // One entry for the one box, and it is false: the preview was not yet visible when the message
    // came up. IsShown() below gives the state once the handler has finished.
    EXPECT_EQ(registratore.anteprimaVisibile, std::vector<bool>{false});
    const std::vector<MyQuery*> anteprime = Anteprime();
    ASSERT_EQ(anteprime.size(), 1u);
    EXPECT_TRUE(anteprime[0]->IsShown());
    EXPECT_TRUE(FiglioDi<wxStaticText>(anteprime[0])->GetLabel().empty());
    wxGrid* griglia = FiglioDi<wxGrid>(anteprime[0]);
    ASSERT_EQ(griglia->GetNumberRows(), 2000);
    EXPECT_EQ(griglia->GetCellValue(1999, 0), wxT("2000"));
    EXPECT_EQ(griglia->GetCellValue(1999, 1), wxT("riga 2000"));

    // The statement was run for 2000 rows at most, and its result closed once they were
    // loaded: nothing is left open on the connection.
    EXPECT_FALSE(db->GetNext());
    // GetNext() returns false both at the end of the data and on an error. EndOfData() tells them
    // apart, and false here means that there was no open result to read from.
    EXPECT_FALSE(db->EndOfData());
}

TEST_F(FinestraPrincipale, VediAfterAFailedStatementSaysSoThenShowsAnEmptyWindow) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    DoppioClick(wxT("UNA"));
    // The statement names a table that does not exist, while the chosen table stays UNA: the label
    // checked below follows the choice, not the statement.
    CasellaSql()->SetValue(wxT("SELECT \"A\" FROM \"NESSUNA\""));

    Registratore registratore;
    Premi(ID_BUTTON_VEDI);

    EXPECT_EQ(Messaggi(registratore),
              Solo(wxT("Errore nella Query "), kMessage));
    EXPECT_EQ(registratore.anteprimaVisibile, std::vector<bool>{false});
    const std::vector<MyQuery*> anteprime = Anteprime();
    ASSERT_EQ(anteprime.size(), 1u);
    EXPECT_TRUE(anteprime[0]->IsShown());
    EXPECT_EQ(FiglioDi<wxStaticText>(anteprime[0])->GetLabel(), wxT("UNA"));
    EXPECT_EQ(FiglioDi<wxGrid>(anteprime[0])->GetNumberCols(), 0);
    EXPECT_EQ(FiglioDi<wxGrid>(anteprime[0])->GetNumberRows(), 0);
}

TEST_F(FinestraPrincipale, VediCutsValuesTo255BytesOnACharacterBoundary) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    // replace(hex(zeroblob(n)), '0', 'x') is 2n letters x.
    struct Caso {
        const char* sql;
        // The expected cell in UTF-8, which can be longer than the 255 bytes kept: in the ISO
        // 8859-1 cases the last byte becomes two, giving 254 + 2 = 256.
        std::string cella;
    };
    // The first case makes 300 letters and keeps 255. In the second, 254 letters put the cut
    // between the two bytes of the first accented letter, so the cell ends at 254. In the third,
    // 252 + 1 letters leave exactly two bytes, so that accented letter fits whole and only the
    // next one is lost.
    const Caso casi[] = {
        {"SELECT replace(hex(zeroblob(150)), '0', 'x')", std::string(255, 'x')},
        // 254 letters and the first byte of a two-byte character: that byte is dropped.
        {"SELECT replace(hex(zeroblob(127)), '0', 'x') || '\xC3\xA0\xC3\xA8'",
         std::string(254, 'x')},
        {"SELECT replace(hex(zeroblob(126)), '0', 'x') || 'x\xC3\xA0\xC3\xA8'",
         std::string(253, 'x') + "\xC3\xA0"},
        // An ISO 8859-1 byte at the cut, not followed by the rest of a UTF-8 character: the
        // value is not UTF-8, and the byte is a letter of its own.
        {"SELECT replace(hex(zeroblob(127)), '0', 'x') || CAST(x'E9' AS TEXT) || 'abc'",
         std::string(254, 'x') + "\xC3\xA9"},
        {"SELECT replace(hex(zeroblob(127)), '0', 'x') || CAST(x'E9A9' AS TEXT) || 'abc'",
         std::string(254, 'x') + "\xC3\xA9"},
    };
    Registratore registratore;
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.sql);
        CasellaSql()->SetValue(wxString::FromUTF8(caso.sql));
        Premi(ID_BUTTON_VEDI);
        // back() on an empty vector is undefined, so the test stops here if "Vedi" opened no
        // window.
        ASSERT_FALSE(Anteprime().empty());
        wxGrid* griglia = FiglioDi<wxGrid>(Anteprime().back());
        ASSERT_EQ(griglia->GetNumberRows(), 1);
        EXPECT_EQ(griglia->GetCellValue(0, 0).utf8_string(), caso.cella);
        for (MyQuery* anteprima : Anteprime()) anteprima->Destroy();
        DestroyPendingWindows();
    }
    EXPECT_TRUE(registratore.boxes().empty());
}

// CartavoPg_layer_cursor reads through a server-side cursor two rows at a time: the division by
// zero of the third row makes a fetch fail, which is not the end of the data.
TEST_F(FinestraPrincipale, VediTellsAFailedFetchFromTheEndOfTheData) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Postgres, "layer_cursor"));
    // Integer division: the first row gives 1 / 2 = 0, the second 1 / 1 = 1, and the third divides
    // by zero. The two good rows arrive with the first fetch, so the error comes up after data has
    // already been loaded.
    CasellaSql()->SetValue(wxT("SELECT 1 / (3 - i) AS n FROM generate_series(1, 5) AS g(i)"));

    Registratore registratore;
    ::testing::internal::CaptureStderr();
    Premi(ID_BUTTON_VEDI);
    const std::string errori = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(Messaggi(registratore),
              Solo(wxT("Errore nella lettura dei dati: caricate solo 2 righe"), kMessage));
    EXPECT_NE(errori.find("SQLSTATE 22012"), std::string::npos) << errori;  // division by zero
    EXPECT_EQ(registratore.anteprimaVisibile, std::vector<bool>{false});
    ASSERT_EQ(Anteprime().size(), 1u);
    wxGrid* griglia = FiglioDi<wxGrid>(Anteprime()[0]);
    ASSERT_EQ(griglia->GetNumberRows(), 2);
    EXPECT_EQ(griglia->GetCellValue(0, 0), wxT("0"));
    EXPECT_EQ(griglia->GetCellValue(1, 0), wxT("1"));
}

TEST_F(FinestraPrincipale, VediShowsAStatementAnsweredWithANotice) {
    // avviso() raises a notice: the execution answers SQL_SUCCESS_WITH_INFO.
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Postgres, "layer"));
    CasellaSql()->SetValue(wxT("SELECT avviso() AS uno, 'due' AS due"));

    Registratore registratore;
    Premi(ID_BUTTON_VEDI);

    // The notice must not count as a failure: no box is shown and the row is loaded as usual.
    EXPECT_TRUE(registratore.boxes().empty());
    ASSERT_EQ(Anteprime().size(), 1u);
    wxGrid* griglia = FiglioDi<wxGrid>(Anteprime()[0]);
    ASSERT_EQ(griglia->GetNumberRows(), 1);
    EXPECT_EQ(griglia->GetCellValue(0, 0), wxT("1"));
    EXPECT_EQ(griglia->GetCellValue(0, 1), wxT("due"));
}

TEST_F(FinestraPrincipale, VediShowsTheTableNameWithItsAmpersand) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "nomi"));
    DoppioClick(wxT("A&B"));
    EXPECT_EQ(CasellaSql()->GetValue(), wxT("SELECT x\nFROM \"A&B\""));

    Registratore registratore;
    Premi(ID_BUTTON_VEDI);

    EXPECT_TRUE(registratore.boxes().empty());
    ASSERT_EQ(Anteprime().size(), 1u);
    // GetLabelText() strips mnemonic markers: a label set to "A&B" would come back as "AB", so it
    // reads as the name only if the ampersand was escaped when the label was set.
    wxStaticText* etichetta = FiglioDi<wxStaticText>(Anteprime()[0]);
    // Not a mnemonic marker: the label reads as the name.
    EXPECT_EQ(etichetta->GetLabelText(), wxT("A&B"));
    EXPECT_EQ(FiglioDi<wxGrid>(Anteprime()[0])->GetNumberRows(), 1);
}

TEST_F(FinestraPrincipale, VediWithAnEmptyBoxOpensNothing) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    Registratore registratore;
    Premi(ID_BUTTON_VEDI);
    EXPECT_TRUE(registratore.boxes().empty());
    EXPECT_TRUE(Anteprime().empty());
}

// ---------------------------------------------------------------------------------------------
// "Esporta"

TEST_F(FinestraPrincipale, EsportaWritesTheTablesWorkbookAndCountsTheRows) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    DoppioClick(wxT("CLIENTI"));

    Registratore registratore;
    Premi(ID_BUTTON_ESPORTA);

    EXPECT_EQ(Messaggi(registratore),
              Solo(wxT("Sono state esportate in formato Excel 3 righe"), kMessage));
    ASSERT_TRUE(fs::is_regular_file("CLIENTI.xml"));
    const std::string workbook = LeggiFile("CLIENTI.xml");
    // The ampersand of the value must appear as an entity, since a bare one would make the XML
    // malformed.
    EXPECT_NE(workbook.find("<Data ss:Type=\"String\">Rossi &amp; figli</Data>"),
              std::string::npos);
    EXPECT_NE(workbook.find("<Data ss:Type=\"String\">Forl\xC3\xAC</Data>"), std::string::npos);
    EXPECT_TRUE(xlstest::IsWellFormedXml("CLIENTI.xml"));
}

TEST_F(FinestraPrincipale, EsportaAtTheLimitGivesTheNoticeBeforeTheCount) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    DoppioClick(wxT("UNA"));
    // The recursion yields 1 to 20001, one row over the limit. UNA is not read at all: it was
    // chosen because the export takes its file name from the chosen table.
    CasellaSql()->SetValue(
        wxT("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20001)\n"
            "SELECT i FROM n"));

    Registratore registratore;
    Premi(ID_BUTTON_ESPORTA);

    // The vector fixes the order of the two boxes as well as their texts, and the count is of the
    // rows written, 20000, not of the 20001 that the statement would give.
    EXPECT_EQ(Messaggi(registratore),
              (std::vector<Messaggio>{
                  {wxT("E' stato raggiunto il massimo di 20000 righe esportate"), kAvviso},
                  {wxT("Sono state esportate in formato Excel 20000 righe"), kMessage}}));
    EXPECT_TRUE(xlstest::IsWellFormedXml("UNA.xml"));
}

TEST_F(FinestraPrincipale, EsportaTellsOfTheValuesItCutBeforeTheCount) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "export"));
    DoppioClick(wxT("LUNGO"));  // one value of 5000 characters
    // The long column is selected twice and a short value added: the notice must count values and
    // not rows, so one row gives 2, and 'corto' is not among them.
    CasellaSql()->SetValue(wxT("SELECT \"V\", \"V\" AS \"ANCORA\", 'corto' FROM \"LUNGO\""));

    Registratore registratore;
    Premi(ID_BUTTON_ESPORTA);

    EXPECT_EQ(Messaggi(registratore),
              (std::vector<Messaggio>{
                  {wxT("Sono stati troncati a 3996 byte 2 valori troppo lunghi"), kAvviso},
                  {wxT("Sono state esportate in formato Excel 1 righe"), kMessage}}));
    EXPECT_TRUE(xlstest::IsWellFormedXml("LUNGO.xml"));
}

TEST_F(FinestraPrincipale, EsportaReportsAFileThatCannotBeCreated) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    DoppioClick(wxT("UNA"));
    // A directory already bearing the file's name makes the creation fail whatever the user's
    // permissions, so the test also works when run as root.
    fs::create_directory("UNA.xml");

    Registratore registratore;
    Premi(ID_BUTTON_ESPORTA);

    EXPECT_EQ(Messaggi(registratore),
              Solo(wxT("Errore nella scrittura del file 'UNA.xml': "
                                          "esportazione non riuscita (righe scritte: 0)"),
                                      kMessage));
}

TEST_F(FinestraPrincipale, EsportaWithoutAChosenTableOrStatementDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    Registratore registratore;

    CasellaSql()->SetValue(wxT("SELECT \"A\" FROM \"UNA\""));  // typed, no table chosen
    Premi(ID_BUTTON_ESPORTA);
    // The typed statement is copied into SQL even though the export then stops for want of a table
    // name.
    EXPECT_EQ(SQL, "SELECT \"A\" FROM \"UNA\"");

    DoppioClick(wxT("UNA"));
    // Emptied after the double click, which would otherwise fill the box again with the generated
    // SELECT.
    CasellaSql()->SetValue(wxEmptyString);
    Premi(ID_BUTTON_ESPORTA);

    EXPECT_TRUE(registratore.boxes().empty());
    EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(FinestraPrincipale, EsportaOfAStatementWithoutResultSetWritesNoFile) {
    ASSERT_NO_FATAL_FAILURE(ConnettiA(Motore::Sqlite, "gui"));
    DoppioClick(wxT("UNA"));
    // An UPDATE runs but has no columns to export. The WHERE limits it to rows where A is -1.
    CasellaSql()->SetValue(wxT("UPDATE \"UNA\" SET \"A\" = 1 WHERE \"A\" = -1"));

    Registratore registratore;
    Premi(ID_BUTTON_ESPORTA);

    EXPECT_EQ(Messaggi(registratore),
              Solo(wxT("Errore nella Query "), kMessage));
    // UNA was chosen, so a file name was available: no file must appear because there is no result
    // set, not for lack of a name.
    EXPECT_TRUE(fs::is_empty("."));
}

}  // namespace
