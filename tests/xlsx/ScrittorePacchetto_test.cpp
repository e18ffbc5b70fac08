// The package writer: entries written piece by piece or whole, and entries of another package
// copied as they are stored, read back with libzip (names, methods, sizes, CRCs, the bytes and
// the compressed bytes) and tested by unzip, a reader of its own.
#include "ScrittorePacchetto.h"

#include "VociAPezzi.h"

#include <zip.h>
#include <zlib.h>

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::HasSubstr;

struct VoceLetta {
    std::string nome;
    uint16_t metodo = 0;
    uint64_t dimensione = 0, compressa = 0;
    uint32_t crc = 0;
    time_t quando = 0;
    std::string dati;    // as a reader gets them
    std::string grezzi;  // as they are stored
};

std::string LeggeVoce(zip_t* zip, zip_uint64_t i, zip_flags_t modo) {
    std::string dati;
    zip_file_t* f = zip_fopen_index(zip, i, modo);
    if (f == nullptr) return "(not readable)";
    char blocco[65536];
    zip_int64_t n;
    while ((n = zip_fread(f, blocco, sizeof blocco)) > 0) dati.append(blocco, static_cast<std::size_t>(n));
    if (n < 0) dati = "(read error)";
    zip_fclose(f);
    return dati;
}

// Every entry of the package in its order; none when libzip does not open it (with its
// consistency checks).
std::vector<VoceLetta> Legge(const std::string& file) {
    std::vector<VoceLetta> voci;
    int errore = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &errore);
    if (zip == nullptr) return voci;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t s;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &s);
        VoceLetta v;
        v.nome = s.name;
        v.metodo = s.comp_method;
        v.dimensione = s.size;
        v.compressa = s.comp_size;
        v.crc = s.crc;
        v.quando = s.mtime;
        v.dati = LeggeVoce(zip, static_cast<zip_uint64_t>(i), 0);
        v.grezzi = LeggeVoce(zip, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        voci.push_back(v);
    }
    zip_close(zip);
    return voci;
}

uint32_t Crc(const std::string& dati) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(dati.data()), static_cast<uInt>(dati.size())));
}

bool UnzipLoProva(const std::string& file) {
    return std::system(("unzip -tqq '" + file + "' > /dev/null 2>&1").c_str()) == 0;
}

bool Esiste(const std::string& file) {
    struct stat s {};
    return ::stat(file.c_str(), &s) == 0;
}

// Rows of a worksheet as the writers make them.
std::string Righe(int n) {
    std::string testo;
    for (int r = 1; r <= n; ++r) {
        const std::string riga = std::to_string(r);
        testo += "<row r=\"" + riga + "\"><c r=\"A" + riga + "\" t=\"inlineStr\"><is><t>Riga " +
                 riga + "</t></is></c><c r=\"B" + riga + "\"><v>" + std::to_string(r * 7 % 1000) +
                 ".5</v></c></row>";
    }
    return testo;
}

// Text that deflates to about half its size: a range of it crosses the blocks the rows' file
// gives back while it is copied.
std::string Casuale(std::size_t n) {
    std::string testo(n, ' ');
    uint64_t seme = 12345;
    for (char& c : testo) {
        seme = seme * 6364136223846793005ULL + 1442695040888963407ULL;
        c = "0123456789ABCDEF"[(seme >> 33) % 16];
    }
    return testo;
}

const time_t kQuando = 1767261600;  // 1 January 2026, 10:00 UTC

TEST(ScrittorePacchetto, EntriesWrittenInPiecesOrWholeReadBackTheSame) {
    const std::string foglio = "<worksheet><sheetData>" + Righe(20000) + "</sheetData></worksheet>";
    const std::string tipi = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                             "content-types\"/>";
    for (const int livello : {0, 1, 6, 9}) {
        SCOPED_TRACE(livello);
        const std::string file = "pezzi-" + std::to_string(livello) + ".zip";
        ScrittorePacchetto p(livello);
        ASSERT_TRUE(p.Apre(file)) << p.Errore();
        ASSERT_TRUE(p.IniziaVoce("xl/worksheets/sheet1.xml", kQuando)) << p.Errore();
        // Pieces of every size: one byte, a few, a block, the rest.
        std::size_t i = 0;
        for (const std::size_t pezzo : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
            for (int volte = 0; volte < 10; ++volte, i += pezzo) {
                ASSERT_TRUE(p.Scrive(foglio.data() + i, pezzo)) << p.Errore();
            }
        }
        ASSERT_TRUE(p.Scrive(foglio.substr(i))) << p.Errore();
        ASSERT_TRUE(p.FinisceVoce()) << p.Errore();
        ASSERT_TRUE(p.Voce("[Content_Types].xml", tipi, kQuando)) << p.Errore();
        ASSERT_TRUE(p.Voce("xl/vuota.xml", "", kQuando)) << p.Errore();
        ASSERT_TRUE(p.Voce("xl/media/citt\xc3\xa0.xml", "<a/>", kQuando)) << p.Errore();
        ASSERT_TRUE(p.Chiude()) << p.Errore();

        const std::vector<VoceLetta> voci = Legge(file);
        ASSERT_EQ(voci.size(), 4u);
        const struct {
            const char* nome;
            const std::string& dati;
        } attese[] = {{"xl/worksheets/sheet1.xml", foglio},
                      {"[Content_Types].xml", tipi},
                      {"xl/vuota.xml", std::string()},
                      {"xl/media/citt\xc3\xa0.xml", std::string("<a/>")}};
        for (std::size_t v = 0; v < voci.size(); ++v) {
            SCOPED_TRACE(attese[v].nome);
            EXPECT_EQ(voci[v].nome, attese[v].nome);
            EXPECT_EQ(voci[v].metodo, livello > 0 ? ZIP_CM_DEFLATE : ZIP_CM_STORE);
            EXPECT_EQ(voci[v].dimensione, attese[v].dati.size());
            EXPECT_EQ(voci[v].crc, Crc(attese[v].dati));
            EXPECT_TRUE(voci[v].dati == attese[v].dati);
            EXPECT_EQ(voci[v].quando, kQuando);
        }
        if (livello > 0) {
            EXPECT_LT(voci[0].compressa * 5, voci[0].dimensione);
        }
        EXPECT_TRUE(UnzipLoProva(file));
    }
}

TEST(ScrittorePacchetto, CopiedEntriesKeepTheirStoredBytes) {
    // The source, as another program writes it: deflated at the strongest level, one entry
    // stored, one empty.
    const std::string sorgente = "sorgente.zip";
    const std::vector<std::pair<std::string, std::string>> parti = {
        {"xl/worksheets/sheet1.xml", Righe(5000)},
        {"xl/media/image1.png", std::string("\x89PNG\r\n\x1a\n", 8) + Righe(10)},
        {"docProps/core.xml", ""}};
    {
        int errore = 0;
        zip_t* zip = zip_open(sorgente.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &errore);
        ASSERT_NE(zip, nullptr);
        for (std::size_t i = 0; i < parti.size(); ++i) {
            zip_source_t* s =
                zip_source_buffer(zip, parti[i].second.data(), parti[i].second.size(), 0);
            const zip_int64_t indice = zip_file_add(zip, parti[i].first.c_str(), s, 0);
            ASSERT_GE(indice, 0);
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(indice),
                                     i == 1 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, i == 1 ? 0 : 9);
            zip_file_set_mtime(zip, static_cast<zip_uint64_t>(indice), kQuando, 0);
        }
        ASSERT_EQ(zip_close(zip), 0);
    }
    const std::vector<VoceLetta> prima = Legge(sorgente);
    ASSERT_EQ(prima.size(), parti.size());

    int errore = 0;
    zip_t* zip = zip_open(sorgente.c_str(), ZIP_RDONLY, &errore);
    ASSERT_NE(zip, nullptr);
    ScrittorePacchetto p(1);
    ASSERT_TRUE(p.Apre("copia.zip")) << p.Errore();
    // Between the copies, an entry of our own; the first copied twice, once under a new name.
    for (int64_t i = 0; i < 3; ++i) ASSERT_TRUE(p.CopiaVoce(zip, i)) << p.Errore();
    ASSERT_TRUE(p.Voce("xl/workbook.xml", "<workbook/>", kQuando)) << p.Errore();
    ASSERT_TRUE(p.CopiaVoce(zip, 0, "xl/worksheets/sheet2.xml")) << p.Errore();
    EXPECT_FALSE(p.CopiaVoce(zip, 7));
    EXPECT_THAT(p.Errore(), HasSubstr("copia.zip"));
    zip_close(zip);
    // A failed copy leaves no package.
    EXPECT_FALSE(Esiste("copia.zip"));

    zip = zip_open(sorgente.c_str(), ZIP_RDONLY, &errore);
    ASSERT_NE(zip, nullptr);
    ASSERT_TRUE(p.Apre("copia.zip")) << p.Errore();
    for (int64_t i = 0; i < 3; ++i) ASSERT_TRUE(p.CopiaVoce(zip, i)) << p.Errore();
    ASSERT_TRUE(p.Voce("xl/workbook.xml", "<workbook/>", kQuando)) << p.Errore();
    ASSERT_TRUE(p.CopiaVoce(zip, 0, "xl/worksheets/sheet2.xml")) << p.Errore();
    ASSERT_TRUE(p.Chiude()) << p.Errore();
    zip_close(zip);

    const std::vector<VoceLetta> dopo = Legge("copia.zip");
    ASSERT_EQ(dopo.size(), 5u);
    const struct {
        std::size_t copia, originale;
        const char* nome;
    } copie[] = {{0, 0, "xl/worksheets/sheet1.xml"},
                 {1, 1, "xl/media/image1.png"},
                 {2, 2, "docProps/core.xml"},
                 {4, 0, "xl/worksheets/sheet2.xml"}};
    for (const auto& c : copie) {
        SCOPED_TRACE(c.nome);
        const VoceLetta& a = dopo[c.copia];
        const VoceLetta& o = prima[c.originale];
        EXPECT_EQ(a.nome, c.nome);
        EXPECT_EQ(a.metodo, o.metodo);
        EXPECT_EQ(a.dimensione, o.dimensione);
        EXPECT_EQ(a.compressa, o.compressa);
        EXPECT_EQ(a.crc, o.crc);
        EXPECT_EQ(a.quando, o.quando);
        EXPECT_TRUE(a.grezzi == o.grezzi) << "the stored bytes changed";
        EXPECT_TRUE(a.dati == parti[c.originale].second);
    }
    EXPECT_EQ(dopo[3].dati, "<workbook/>");
    EXPECT_TRUE(UnzipLoProva("copia.zip"));
}

// Entries made of pieces deflated apart and at different times: a worksheet's rows deflated
// as they came, with marks where a text is put in their place or a range starts; the head, known
// at the end, deflated then; a formula written again over the rows' own. The first entry takes
// the last range of the rows, the second the ones before it; one writer of pieces writes both,
// its deflate stream paused between pieces and started over for the second entry.
TEST(ScrittorePacchetto, PiecesDeflatedApartReadBackAsOneEntry) {
    const struct {
        const char* nome;
        std::string testa, prima, buco, nuovoBuco, dopo, ultime, coda;
        int livello;
    } casi[] = {
        {"worksheet", "<worksheet><sheetData>", Righe(3000), "<c><f>SUM(B2:B9)</f></c>",
         "<c><f>SUM(B2:B3001)</f></c>", Righe(20), Righe(7), "</sheetData></worksheet>", 2},
        {"strongest level", "<worksheet>", Righe(50), "<x/>", "<y/>", "", Righe(2),
         "</worksheet>", 9},
        {"no head, an empty hole", "", Righe(5), "<x/>", "", Righe(3), "z", "", 1},
        {"one byte each", "a", "b", "c", "C", "d", "e", "f", 2},
        {"ranges of megabytes", "<w>", Casuale(12 << 20), "<x/>", "<y/>", Casuale(3 << 20),
         Casuale(9 << 20), "</w>", 1},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.nome);
        RigheCompresse righe;
        ASSERT_TRUE(righe.Apre("righe.zip", caso.livello)) << righe.Errore();
        ASSERT_TRUE(righe.Scrive(caso.prima) && righe.Segna());
        const uint64_t buco = righe.Byte();
        ASSERT_TRUE(righe.Scrive(caso.buco) && righe.Segna());
        const uint64_t dopo = righe.Byte();
        ASSERT_TRUE(righe.Scrive(caso.dopo) && righe.Segna());
        const uint64_t ultime = righe.Byte();
        ASSERT_TRUE(righe.Scrive(caso.ultime) && righe.Segna());
        const uint64_t fine = righe.Byte();

        const std::string file = "pezzi-uniti.zip";
        ScrittorePacchetto p(caso.livello);
        ASSERT_TRUE(p.Apre(file)) << p.Errore();
        VoceAPezzi voce(p, caso.livello);
        ASSERT_TRUE(voce.Inizia("xl/worksheets/sheet2.xml", kQuando) &&
                    voce.Righe(righe, ultime, fine) && voce.Testo(caso.coda) && voce.Finisce())
            << voce.Errore();
        ASSERT_TRUE(voce.Inizia("xl/worksheets/sheet1.xml", kQuando) && voce.Testo(caso.testa) &&
                    voce.Righe(righe, 0, buco) && voce.Testo(caso.nuovoBuco) &&
                    voce.Righe(righe, dopo, ultime) && voce.Testo(caso.coda) && voce.Finisce())
            << voce.Errore();
        ASSERT_TRUE(p.Chiude()) << p.Errore();

        const std::string attese[] = {
            caso.ultime + caso.coda,
            caso.testa + caso.prima + caso.nuovoBuco + caso.dopo + caso.coda};
        const std::vector<VoceLetta> voci = Legge(file);
        ASSERT_EQ(voci.size(), 2u);
        for (std::size_t v = 0; v < 2; ++v) {
            EXPECT_EQ(voci[v].metodo, ZIP_CM_DEFLATE);
            EXPECT_EQ(voci[v].dimensione, attese[v].size());
            EXPECT_EQ(voci[v].crc, Crc(attese[v]));
            EXPECT_TRUE(voci[v].dati == attese[v]) << "the pieces read back otherwise";
        }
        EXPECT_TRUE(UnzipLoProva(file));
    }
}

// A range of the rows must start and end at marks: anywhere else a piece is under way, and its
// bytes cannot be taken apart from the rest.
TEST(ScrittorePacchetto, RowsAreTakenFromMarkToMarkOnly) {
    RigheCompresse righe;
    ASSERT_TRUE(righe.Apre("righe.zip", 2)) << righe.Errore();
    ASSERT_TRUE(righe.Scrive(Righe(10)) && righe.Segna());
    const uint64_t segno = righe.Byte();
    ASSERT_TRUE(righe.Scrive(Righe(10)));
    const struct {
        const char* cosa;
        uint64_t da, a;
        bool presa;
    } casi[] = {{"mark to mark", 0, segno, true},
                {"past the last mark", 0, righe.Byte(), false},
                {"from no mark", 1, segno, false},
                {"backwards", segno, 0, false}};
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        {
            ScrittorePacchetto p(2);
            ASSERT_TRUE(p.Apre("segni.zip")) << p.Errore();
            VoceAPezzi voce(p, 2);
            ASSERT_TRUE(voce.Inizia("a.xml", kQuando)) << voce.Errore();
            EXPECT_EQ(caso.presa, voce.Righe(righe, caso.da, caso.a));
            EXPECT_EQ(caso.presa, voce.Finisce() && p.Chiude());
        }
        // A package left unfinished goes with its writer.
        EXPECT_EQ(caso.presa, Esiste("segni.zip"));
        ::unlink("segni.zip");
    }
}

TEST(ScrittorePacchetto, AMisuseOrAFailureLeavesNoPackage) {
    ScrittorePacchetto p;
    EXPECT_FALSE(p.Apre("cartella-che-non-c-e/pacchetto.zip"));
    EXPECT_THAT(p.Errore(), HasSubstr("'cartella-che-non-c-e/pacchetto.zip'"));
    EXPECT_THAT(p.Errore(), HasSubstr("No such file or directory"));
    EXPECT_FALSE(p.IniziaVoce("a.xml", kQuando));

    const struct {
        const char* cosa;
        bool (*passi)(ScrittorePacchetto&);
    } casi[] = {
        {"bytes outside an entry",
         [](ScrittorePacchetto& s) { return s.Scrive("abc"); }},
        {"an entry begun before the last one ended",
         [](ScrittorePacchetto& s) {
             return s.IniziaVoce("a.xml", kQuando) && s.IniziaVoce("b.xml", kQuando);
         }},
        {"a compressed entry ended as a plain one",
         [](ScrittorePacchetto& s) {
             return s.IniziaVoceCompressa("a.xml", kQuando) && s.FinisceVoce();
         }},
        {"a plain entry ended as a compressed one",
         [](ScrittorePacchetto& s) {
             return s.IniziaVoce("a.xml", kQuando) && s.FinisceVoceCompressa(0, 0);
         }},
        {"closed with an entry open",
         [](ScrittorePacchetto& s) {
             return s.IniziaVoce("a.xml", kQuando) && s.Scrive("abc") && s.Chiude();
         }},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        ScrittorePacchetto s;
        ASSERT_TRUE(s.Apre("uso.zip")) << s.Errore();
        EXPECT_FALSE(caso.passi(s));
        EXPECT_THAT(s.Errore(), HasSubstr("'uso.zip'"));
        EXPECT_FALSE(Esiste("uso.zip"));
    }
    // A writer that goes before its package is closed takes the file with it.
    {
        ScrittorePacchetto s;
        ASSERT_TRUE(s.Apre("lasciato.zip"));
        ASSERT_TRUE(s.Voce("a.xml", "<a/>", kQuando));
        EXPECT_TRUE(Esiste("lasciato.zip"));
    }
    EXPECT_FALSE(Esiste("lasciato.zip"));
}

}  // namespace
