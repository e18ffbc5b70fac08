// The notes of a refreshed worksheet: in the comments part, the threaded comments part and the
// legacy drawing, those on the old data's cells go, those on the total line move with it, and
// every other byte stays as written.
#include "NoteFoglio.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

// "Dati": column names in row 1, old data A2:C6, the total line in row 7, moving to totale.
SpostamentoNote Blocco(int64_t totale, int64_t vecchioTotale = 7) {
    // Rows and columns count from 1 here, as in cell references, while the legacy drawings below
    // count from 0. The data block is therefore A2:C6, and a note in column D or beyond lies
    // outside it even when its row is one of these.
    SpostamentoNote s;
    s.primaRiga = 2;
    s.ultimaRiga = 6;
    s.colonne = 3;
    // Passing 0 stands for a worksheet with no total line: a note in C7 is then just a note below
    // the data and stays there, although nuovoTotale is still set.
    s.vecchioTotale = vecchioTotale;
    s.nuovoTotale = totale;
    return s;
}

const char kMain[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The prefix is given with its colon, as "x:", so that it can be put straight before each tag
// name. Only the namespace declaration needs it without the colon, hence the substr: "x:" declares
// xmlns:x, and an empty prefix declares the default namespace.
std::string Commenti(const std::string& lista, const std::string& prefisso = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<" + prefisso +
           "comments xmlns" + (prefisso.empty() ? "" : ":" + prefisso.substr(0, prefisso.size() - 1)) +
           "=\"" + kMain + "\"><" + prefisso + "authors><" + prefisso + "author>Io</" + prefisso +
           "author></" + prefisso + "authors><" + prefisso + "commentList>" + lista + "</" +
           prefisso + "commentList></" + prefisso + "comments>";
}

// The prefix must be the one given to Commenti for the same part, or the note's tags would use a
// prefix the root never declares.
std::string Nota(const std::string& ref, const std::string& testo, const std::string& prefisso = "") {
    return "<" + prefisso + "comment ref=\"" + ref + "\" authorId=\"0\"><" + prefisso + "text><" +
           prefisso + "t>" + testo + "</" + prefisso + "t></" + prefisso + "text></" + prefisso +
           "comment>";
}

std::string Discussioni(const std::string& lista) {
    return "<ThreadedComments xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/"
           "threadedcomments\">" +
           lista + "</ThreadedComments>";
}

// An empty padre writes no parentId, which makes the entry the start of a thread. A reply has a
// ref of its own beside its parent's id, so in the case below both entries on B3 name the data
// cell.
std::string Discussione(const std::string& ref, const std::string& id, const std::string& padre,
                        const std::string& testo) {
    return "<threadedComment ref=\"" + ref + "\" dT=\"2026-01-05T10:00:00.00\" personId=\"{P1}\" id=\"" +
           id + "\"" + (padre.empty() ? "" : " parentId=\"" + padre + "\"") + "><text>" + testo +
           "</text></threadedComment>";
}

TEST(SpostaNote, NotesOnTheOldDataGoThoseOnTheTotalLineMoveTheRestStay) {
    // One note for each way of lying outside the block: A1 is above the first data row, F3 is in a
    // data row but past column C, and A9 is below the total line.
    const std::string intorno = Nota("A1", "nome") + Nota("F3", "accanto") + Nota("A9", "sotto");
    // The total line's note takes the new row and keeps its column and its place in the list: C7
    // becomes C12 with Blocco(12) and C4 with Blocco(4), where it still comes before A1. D7 is in
    // the total line's row, but column 4 is past the block's 3, so it stays.
    const struct {
        const char* cosa;
        SpostamentoNote s;
        std::string parte;
        std::string attesa;
    } casi[] = {
        {"more rows: the total line's note moves down", Blocco(12),
         Commenti(Nota("A1", "nome") + Nota("B3", "dato") + Nota("C7", "totale") +
                  Nota("F3", "accanto") + Nota("A9", "sotto")),
         Commenti(Nota("A1", "nome") + Nota("C12", "totale") + Nota("F3", "accanto") +
                  Nota("A9", "sotto"))},
        {"fewer rows: it moves up; notes on the first and last data rows go", Blocco(4),
         Commenti(Nota("A2", "primo") + Nota("C7", "totale") + intorno + Nota("C6", "ultimo")),
         Commenti(Nota("C4", "totale") + intorno)},
        {"no total line: the note below the data stays", Blocco(12, 0),
         Commenti(Nota("B3", "dato") + Nota("C7", "sotto")), Commenti(Nota("C7", "sotto"))},
        {"the total line's note beside the block's columns stays", Blocco(12),
         Commenti(Nota("D7", "accanto al totale")), Commenti(Nota("D7", "accanto al totale"))},
        {"the ref's quotes and the other attributes as written",
         Blocco(12),
         Commenti("<comment authorId='0' ref='C7' shapeId=\"0\"><text><t>t</t></text></comment>"
                  "<comment ref=\"B4\" authorId=\"0\"/>"),
         Commenti("<comment authorId='0' ref='C12' shapeId=\"0\"><text><t>t</t></text></comment>")},
        {"a prefixed part left with an empty list", Blocco(12),
         Commenti(Nota("B3", "dato", "x:") + Nota("A5", "dato", "x:"), "x:"), Commenti("", "x:")},
        {"threaded comments: a thread and its reply on a data cell go, one on the total line moves",
         Blocco(12),
         Discussioni(Discussione("B3", "{A}", "", "domanda") + Discussione("B3", "{B}", "{A}", "risposta") +
                     Discussione("C7", "{C}", "", "totale") + Discussione("F3", "{D}", "", "accanto")),
         Discussioni(Discussione("C12", "{C}", "", "totale") + Discussione("F3", "{D}", "", "accanto"))},
        {"nothing in the block: the same bytes", Blocco(12), Commenti(intorno), Commenti(intorno)},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        std::string nuova, errore;
        ASSERT_TRUE(SpostaNote(caso.parte, caso.s, nuova, errore)) << errore;
        // The whole part is compared as text, so a changed quote, attribute order or declaration
        // fails the case as much as a wrong cell does.
        EXPECT_EQ(nuova, caso.attesa);
    }
}

TEST(SpostaNote, APartThatIsNoXmlIsNotChanged) {
    // The first part is cut before its comment list begins, so the parser meets no note at all
    // before the text ends. The second does reach a note on a data cell, and fails only when the
    // root closes while that note is still open.
    for (const std::string& parte : {Commenti(Nota("B3", "dato")).substr(0, 150),
                                    std::string("<comments><comment ref=\"B3\"></comments>")}) {
        // The output starts with a known text, so the check below shows that a failure leaves the
        // caller's string alone, even when the error comes after a note that would have gone.
        std::string nuova = "prima", errore;
        EXPECT_FALSE(SpostaNote(parte, Blocco(12), nuova, errore)) << parte;
        EXPECT_FALSE(errore.empty());
        EXPECT_EQ(nuova, "prima");
        std::vector<Area> celle;
        EXPECT_FALSE(CelleNote(parte, celle, errore));
    }
}

TEST(CelleNote, EveryNoteWithItsCellInTheOrderOfThePart) {
    std::vector<Area> celle;
    std::string errore;
    // The ref "zz" has letters but no row, so it names no cell: that note is passed over without
    // making the call fail, and three of the four are returned.
    ASSERT_TRUE(CelleNote(Commenti(Nota("F3", "a") + Nota("B12", "b") + "<comment ref=\"zz\"/>" +
                                   Nota("AA1", "c")),
                          celle, errore))
        << errore;
    ASSERT_EQ(celle.size(), 3u);
    EXPECT_EQ(RiferimentoCella(celle[0].riga1, celle[0].colonna1), "F3");
    EXPECT_EQ(RiferimentoCella(celle[1].riga1, celle[1].colonna1), "B12");
    EXPECT_EQ(RiferimentoCella(celle[2].riga1, celle[2].colonna1), "AA1");
}

// A legacy drawing's shape: its kind, its cell (0-based, as the drawing holds it) and its box's
// anchor. Its text box holds an unclosed <br>, as such drawings may.
std::string Forma(const std::string& tipo, int riga, int colonna, const std::string& ancora) {
    // Every shape gets the same id, so shapes can be told apart only by their kind and cell. The
    // line break and spaces before the anchor's numbers are in the expected drawings too, so a
    // moved anchor must keep them.
    return "<v:shape id=\"_x0000_s1025\" type=\"#_x0000_t202\" style=\"position:absolute;visibility:hidden\" "
           "fillcolor=\"#ffffe1\"><v:textbox><div style='text-align:left'>a<br>b</div></v:textbox>"
           "<x:ClientData ObjectType=\"" +
           tipo + "\"><x:MoveWithCells/><x:Anchor>\n    " + ancora +
           "</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>" + std::to_string(riga) +
           "</x:Row><x:Column>" + std::to_string(colonna) + "</x:Column></x:ClientData></v:shape>";
}

std::string Disegno(const std::string& forme) {
    // The comment and the CDATA section hold what looks like the start of a shape, the first even
    // with a note's row inside the data. Code that searched the bare text would begin a shape
    // there and run on into the first real one.
    return "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" "
           "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
           "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">\n <o:shapelayout v:ext=\"edit\">"
           "<o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" "
           "coordsize=\"21600,21600\" o:spt=\"202\"><v:stroke joinstyle=\"miter\"/></v:shapetype>"
           "<!-- <v:shape><x:ClientData ObjectType=\"Note\"><x:Row>2</x:Row> --><![CDATA[<v:shape>]]>\n" +
           forme + "</xml>";
}

TEST(SpostaDisegnoNote, NoteShapesGoOrMoveWithTheirCellsOtherShapesStay) {
    const std::string accanto = Forma("Note", 2, 5, "6, 15, 1, 10, 8, 15, 5, 4");
    // This one sits on A2, inside the data, and stays only because its kind is not Note.
    const std::string casella = Forma("Checkbox", 1, 0, "0, 2, 1, 2, 1, 20, 1, 18");
    const std::string sotto = Forma("Note", 8, 0, "1, 15, 7, 10, 3, 15, 11, 4");
    // The box moves by as many rows as the note, in the anchor's third and seventh numbers. From
    // row 7 to 12 is 5 more: 5 and 9 become 10 and 14. From 7 to 3 is 4 fewer: 3 and 7 become 0
    // and 3, since 3 - 4 would fall below the first row. The note with anchor "x" is on A6, a data
    // row, and goes whatever its anchor says.
    const struct {
        const char* cosa;
        SpostamentoNote s;
        std::string disegno;
        std::string atteso;
    } casi[] = {
        {"more rows: the data's note goes, the total line's moves with its box", Blocco(12),
         Disegno(Forma("Note", 2, 1, "2, 15, 1, 10, 4, 15, 5, 4") + accanto +
                 Forma("Note", 6, 2, "3, 15, 5, 10, 5, 15, 9, 4") + casella + sotto),
         Disegno(accanto + Forma("Note", 11, 2, "3, 15, 10, 10, 5, 15, 14, 4") + casella + sotto)},
        {"fewer rows: the box moves up, never above the first row", Blocco(3),
         Disegno(Forma("Note", 6, 1, "2, 15, 3, 10, 4, 15, 7, 4") +
                 Forma("Note", 6, 0, "1, 15, 5, 10, 3, 15, 9, 4") + Forma("Note", 5, 0, "x")),
         Disegno(Forma("Note", 2, 1, "2, 15, 0, 10, 4, 15, 3, 4") +
                 Forma("Note", 2, 0, "1, 15, 1, 10, 3, 15, 5, 4"))},
        {"an anchor that is no list of eight numbers: only the note's row moves", Blocco(12),
         Disegno(Forma("Note", 6, 0, "1, 15, 5")), Disegno(Forma("Note", 11, 0, "1, 15, 5"))},
        {"nothing on the block", Blocco(12), Disegno(accanto + casella + sotto),
         Disegno(accanto + casella + sotto)},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        EXPECT_EQ(SpostaDisegnoNote(caso.disegno, caso.s), caso.atteso);
    }
}

TEST(SpostaDisegnoNote, ADrawingCutShortLosesNothingItCannotRead) {
    const std::string intero = Disegno(Forma("Note", 2, 5, "6, 15, 1, 10, 8, 15, 5, 4") +
                                       Forma("Note", 2, 1, "2, 15, 1, 10, 4, 15, 5, 4"));
    // Cut inside the second shape, whose end is not there: it is left as it is.
    const std::string tagliato = intero.substr(0, intero.size() - 60);
    EXPECT_EQ(SpostaDisegnoNote(tagliato, Blocco(12)), tagliato);
}

}  // namespace
