#include "Tipizzazione.h"

#include "wxDb.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstring>

const StileTipizzato kStileData = {"data", "Short Date", 10};
// "31/12/2024 13:14:15", or with AM/PM one more
const StileTipizzato kStileDataOra = {"dataora", "General Date", 20};
const StileTipizzato kStileOra = {"ora", "Long Time", 11};  // "01:14:15 PM"
const StileTipizzato* const kStiliTipizzati[3] = {&kStileData, &kStileDataOra, &kStileOra};

namespace {

// A double holds any decimal of 15 significant digits exactly enough to give it back as written.
constexpr int kCifreSignificative = 15;
// The size of a Number a spreadsheet takes: from 1E-307 up to, not including, 1E+308, as the
// power of ten of its first significant digit.
constexpr int64_t kPotenzaMinima = -307;
constexpr int64_t kPotenzaMassima = 307;

bool Cifra(char c) { return c >= '0' && c <= '9'; }

// A plain decimal of at most 15 significant digits, within a spreadsheet's range, and not a
// negative zero (a spreadsheet has none: it would show 0).
bool NumeroEsatto(const char* testo, std::size_t lunghezza) {
    std::size_t i = 0;
    const bool negativo = lunghezza > 0 && testo[0] == '-';
    if (negativo) ++i;

    // The digits of integer part and fraction: where the first and the last non-zero one
    // stand, counted from the first digit.
    int64_t cifre = 0;
    int64_t primaNonZero = -1;
    int64_t ultimaNonZero = -1;
    int64_t cifreIntere = 0;
    const auto leggeCifre = [&] {
        const std::size_t inizio = i;
        for (; i < lunghezza && Cifra(testo[i]); ++i, ++cifre) {
            if (testo[i] != '0') {
                if (primaNonZero < 0) primaNonZero = cifre;
                ultimaNonZero = cifre;
            }
        }
        return i > inizio;
    };
    if (!leggeCifre()) return false;
    cifreIntere = cifre;
    if (i < lunghezza && testo[i] == '.') {
        ++i;
        if (!leggeCifre()) return false;
    }
    int64_t esponente = 0;
    if (i < lunghezza && (testo[i] == 'e' || testo[i] == 'E')) {
        ++i;
        bool esponenteNegativo = false;
        if (i < lunghezza && (testo[i] == '+' || testo[i] == '-')) {
            esponenteNegativo = testo[i] == '-';
            ++i;
        }
        const std::size_t inizio = i;
        for (; i < lunghezza && Cifra(testo[i]); ++i) {
            // Beyond any size a spreadsheet takes, the exponent need not grow further.
            if (esponente < 100000) esponente = esponente * 10 + (testo[i] - '0');
        }
        if (i == inizio) return false;
        if (esponenteNegativo) esponente = -esponente;
    }
    if (i != lunghezza) return false;

    if (primaNonZero < 0) return !negativo;  // zero
    if (ultimaNonZero - primaNonZero + 1 > kCifreSignificative) return false;
    const int64_t potenza = cifreIntere - 1 - primaNonZero + esponente;
    return potenza >= kPotenzaMinima && potenza <= kPotenzaMassima;
}

// The number of the two or four digits at testo, or -1.
int Numero(const char* testo, std::size_t cifre) {
    int valore = 0;
    for (std::size_t i = 0; i < cifre; ++i) {
        if (!Cifra(testo[i])) return -1;
        valore = valore * 10 + (testo[i] - '0');
    }
    return valore;
}

bool Bisestile(int anno) { return (anno % 4 == 0 && anno % 100 != 0) || anno % 400 == 0; }

// "YYYY-MM-DD": a day of the calendar from 1900-01-01 on, the first day a spreadsheet's dates
// hold.
bool DataValida(const char* testo) {
    static const int kGiorni[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (testo[4] != '-' || testo[7] != '-') return false;
    const int anno = Numero(testo, 4);
    const int mese = Numero(testo + 5, 2);
    const int giorno = Numero(testo + 8, 2);
    if (anno < 1900 || mese < 1 || mese > 12 || giorno < 1) return false;
    const int giorniDelMese = kGiorni[mese - 1] + (mese == 2 && Bisestile(anno) ? 1 : 0);
    return giorno <= giorniDelMese;
}

// "HH:MM:SS" within one day.
bool OraValida(const char* testo) {
    if (testo[2] != ':' || testo[5] != ':') return false;
    const int ore = Numero(testo, 2);
    const int minuti = Numero(testo + 3, 2);
    const int secondi = Numero(testo + 6, 2);
    return ore >= 0 && ore <= 23 && minuti >= 0 && minuti <= 59 && secondi >= 0 && secondi <= 59;
}

constexpr std::size_t kData = 10;      // "YYYY-MM-DD"
constexpr std::size_t kOra = 8;        // "HH:MM:SS"
constexpr std::size_t kFrazione = 3;   // milliseconds: what a spreadsheet's times keep
constexpr std::size_t kFrazionePiuLunga = 9;  // nanoseconds, the most a driver gives

// The cell's data for a timestamp "YYYY-MM-DD HH:MM:SS[.f...]": a fraction of one to nine
// digits, of which any past the third are zeros; false for any other text.
bool DataOra(const char* testo, std::size_t lunghezza, std::string& dati) {
    if (lunghezza < kData + 1 + kOra || testo[kData] != ' ') return false;
    if (!DataValida(testo) || !OraValida(testo + kData + 1)) return false;
    const char* frazione = testo + kData + 1 + kOra;
    std::size_t cifre = lunghezza - (kData + 1 + kOra);
    if (cifre > 0) {
        if (frazione[0] != '.') return false;
        ++frazione;
        --cifre;
        if (cifre == 0 || cifre > kFrazionePiuLunga) return false;
        for (std::size_t i = 0; i < cifre; ++i) {
            if (!Cifra(frazione[i]) || (i >= kFrazione && frazione[i] != '0')) return false;
        }
    }
    dati.assign(testo, kData);
    dati += 'T';
    dati.append(testo + kData + 1, kOra);
    dati += '.';
    for (std::size_t i = 0; i < kFrazione; ++i) dati += i < cifre ? frazione[i] : '0';
    return true;
}

}  // namespace

GenereColonna GenereDelTipoSql(int tipoSql) {
    switch (tipoSql) {
        case SQL_NUMERIC:
        case SQL_DECIMAL:
        case SQL_INTEGER:
        case SQL_SMALLINT:
        case SQL_TINYINT:
        case SQL_BIGINT:
        case SQL_FLOAT:
        case SQL_REAL:
        case SQL_DOUBLE:
        // Without types the bit columns are numbers already; typed, they stay so.
        case SQL_BIT:
            return GenereColonna::Numero;
        case SQL_TYPE_DATE:
        case SQL_DATE:
            return GenereColonna::Data;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            return GenereColonna::DataOra;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            return GenereColonna::Ora;
        default:
            return GenereColonna::Testo;
    }
}

namespace {

// Whether the type name is the word (any case), alone or followed by its precision: "DECIMAL",
// "decimal(10,2)", "NUMERIC (8)".
bool NomeDelTipo(const char* nome, const char* parola) {
    std::size_t i = 0;
    for (; parola[i] != '\0'; ++i) {
        if (std::toupper(static_cast<unsigned char>(nome[i])) != parola[i]) return false;
    }
    return nome[i] == '\0' || nome[i] == '(' || nome[i] == ' ';
}

}  // namespace

GenereColonna GenereDellaColonna(int tipoSql, const char* nomeTipo) {
    // Character data, as a driver reports a column whose type it does not map (SQLite's DECIMAL).
    if (wxDbCharacterType(static_cast<SQLSMALLINT>(tipoSql)) && nomeTipo != nullptr &&
        (NomeDelTipo(nomeTipo, "DECIMAL") || NomeDelTipo(nomeTipo, "NUMERIC"))) {
        return GenereColonna::Numero;
    }
    return GenereDelTipoSql(tipoSql);
}

namespace {

// The s of "(p,s)" after the type's word, blanks allowed around the numbers: "numeric(15, 2)"
// gives 2; -1 when the name has no such part.
int ScalaDelNome(const char* nome) {
    const char* aperta = std::strchr(nome, '(');
    if (aperta == nullptr) return -1;
    const char* virgola = std::strchr(aperta, ',');
    if (virgola == nullptr) return -1;
    const char* c = virgola + 1;
    while (*c == ' ') ++c;
    int scala = 0;
    const char* cifre = c;
    for (; Cifra(*c); ++c) {
        if (scala <= kDecimaliMassimi) scala = scala * 10 + (*c - '0');
    }
    if (c == cifre) return -1;
    while (*c == ' ') ++c;
    return *c == ')' ? scala : -1;
}

}  // namespace

int DecimaliDellaColonna(const DescrizioneColonna& colonna) {
    int64_t decimali = 0;
    const char* nome = colonna.nomeTipo != nullptr ? colonna.nomeTipo : "";
    if (colonna.tipoSql == SQL_DECIMAL || colonna.tipoSql == SQL_NUMERIC) {
        decimali = colonna.scala;
    } else if (wxDbCharacterType(static_cast<SQLSMALLINT>(colonna.tipoSql)) &&
               GenereDellaColonna(colonna.tipoSql, nome) == GenereColonna::Numero) {
        decimali = ScalaDelNome(nome);
        if (decimali < 0) {
            decimali = colonna.precisione < colonna.dimensione ? colonna.precisione : 0;
        }
    }
    return decimali >= 1 && decimali <= kDecimaliMassimi ? static_cast<int>(decimali) : 0;
}

std::string IdStileDecimali(int decimali) { return "decimali" + std::to_string(decimali); }

std::string FormatoDecimali(int decimali) {
    return "#,##0." + std::string(static_cast<std::size_t>(std::max(decimali, 0)), '0');
}

bool TestoIntero(const char* testo, std::size_t lunghezza) {
    const std::size_t inizio = lunghezza > 0 && testo[0] == '-' ? 1 : 0;
    if (lunghezza == inizio) return false;
    for (std::size_t i = inizio; i < lunghezza; ++i) {
        if (!Cifra(testo[i])) return false;
    }
    return true;
}

void TipizzaValore(const char* testo, std::size_t lunghezza, bool nullo, GenereColonna genere,
                   CellaTipizzata& cella) {
    cella.tipo = 'S';
    cella.stile = "";
    if (nullo) {
        cella.dati.clear();
        return;
    }
    switch (genere) {
        case GenereColonna::Numero:
            if (NumeroEsatto(testo, lunghezza)) cella.tipo = 'N';
            break;
        case GenereColonna::Data:
            if (lunghezza == kData && DataValida(testo)) {
                cella.tipo = 'D';
                cella.stile = kStileData.id;
                cella.dati.assign(testo, kData);
                cella.dati += "T00:00:00.000";
                return;
            }
            break;
        case GenereColonna::DataOra:
            if (DataOra(testo, lunghezza, cella.dati)) {
                cella.tipo = 'D';
                cella.stile = kStileDataOra.id;
                return;
            }
            break;
        case GenereColonna::Ora:
            // The time of day on the day before the first: where a spreadsheet keeps times.
            if (lunghezza == kOra && OraValida(testo)) {
                cella.tipo = 'D';
                cella.stile = kStileOra.id;
                cella.dati = "1899-12-31T";
                cella.dati.append(testo, kOra);
                cella.dati += ".000";
                return;
            }
            break;
        case GenereColonna::Testo:
            break;
    }
    cella.dati.assign(testo, lunghezza);
}

namespace {

// A fixed-size field of a record: the text, cut to the field's size less its terminator, and
// NULs after it.
template <std::size_t N>
void Campo(char (&campo)[N], const char* testo) {
    std::memset(campo, 0, N);
    std::memcpy(campo, testo, std::min(std::strlen(testo), N - 1));
}

}  // namespace

xlsStyleStruct RecordStileTipizzato(const xlsStyleStruct& predefinito,
                                    const StileTipizzato& stile) {
    xlsStyleStruct record = predefinito;
    Campo(record.ID, stile.id);
    Campo(record.Horizontal, "Right");
    Campo(record.InteriorColor, "#FFFFFF");
    Campo(record.Pattern, "Solid");
    Campo(record.NumberFormat, stile.formato);
    return record;
}

xlsStyleStruct RecordStileDecimali(const xlsStyleStruct& predefinito, int decimali) {
    xlsStyleStruct record = predefinito;
    Campo(record.ID, IdStileDecimali(decimali).c_str());
    Campo(record.Horizontal, "Right");
    Campo(record.InteriorColor, "#FFFFFF");
    Campo(record.Pattern, "Solid");
    Campo(record.NumberFormat, FormatoDecimali(decimali).c_str());
    return record;
}

// ---------------------------------------------------------------------------------------------
// Column widths

bool PaginaOrizzontale(const std::vector<int32_t>& larghezze) {
    int64_t totale = 0;
    for (const int32_t larghezza : larghezze) totale += larghezza;
    return totale > kLarghezzaPaginaVerticale;
}

namespace {

// Points per character of the reader's default font, and around the text.
constexpr int32_t kPuntiPerCarattere = 6;
constexpr int32_t kMargine = 9;
// The column names are bold, and the filter's button stands beside them.
constexpr int32_t kPuntiPerCarattereNome = 7;
constexpr int32_t kPulsanteFiltro = 16;

int32_t Larghezza(std::size_t caratteri, int32_t perCarattere, int32_t margine) {
    // Long texts end at the maximum long before the product could overflow.
    const std::size_t limitati = std::min<std::size_t>(caratteri, kLarghezzaMassima);
    return static_cast<int32_t>(limitati) * perCarattere + margine;
}

}  // namespace

std::size_t CaratteriDelTesto(const char* testo, std::size_t lunghezza) {
    const auto* byte = reinterpret_cast<const unsigned char*>(testo);
    std::size_t caratteri = 0;
    for (std::size_t i = 0; i < lunghezza; ++caratteri) {
        std::size_t passo = 1;
        if (byte[i] >= 0x80) {
            const std::size_t sequenza = Utf8SequenceLength(byte + i, lunghezza - i);
            if (sequenza != 0) passo = sequenza;
        }
        i += passo;
    }
    return caratteri;
}

std::size_t CaratteriConDecimali(const std::string& numero, int decimali) {
    if (decimali <= 0) return numero.size();
    std::size_t i = numero.empty() || numero[0] != '-' ? 0 : 1;
    const std::size_t segno = i;
    // A text with an exponent has no integer part to group: its own characters, with room for
    // the decimals.
    if (numero.find_first_of("eE") != std::string::npos) {
        return numero.size() + 1 + static_cast<std::size_t>(decimali);
    }
    std::size_t intere = 0;
    for (; i < numero.size() && Cifra(numero[i]); ++i) ++intere;
    if (intere == 0) intere = 1;
    return segno + intere + (intere - 1) / 3 + 1 + static_cast<std::size_t>(decimali);
}

MisuraColonne::MisuraColonne(const std::vector<std::string>& nomi)
    : Valori(nomi.size(), 0) {
    for (const std::string& nome : nomi) {
        Nomi.push_back(CaratteriDelTesto(nome.data(), nome.size()));
    }
}

void MisuraColonne::Misura(std::size_t colonna, const CellaTipizzata& cella, int decimali) {
    if (colonna >= Valori.size()) return;
    std::size_t caratteri = 0;
    if (cella.tipo == 'D') {
        for (const StileTipizzato* stile : kStiliTipizzati) {
            if (std::strcmp(stile->id, cella.stile) == 0) caratteri = stile->caratteri;
        }
    } else if (cella.tipo == 'N' && decimali > 0) {
        caratteri = CaratteriConDecimali(cella.dati, decimali);
    } else {
        caratteri = CaratteriDelTesto(cella.dati.data(), cella.dati.size());
    }
    Valori[colonna] = std::max(Valori[colonna], caratteri);
}

std::vector<int32_t> MisuraColonne::Larghezze() const {
    std::vector<int32_t> larghezze;
    for (std::size_t c = 0; c < Valori.size(); ++c) {
        const int32_t nome =
            Larghezza(Nomi[c], kPuntiPerCarattereNome, kMargine + kPulsanteFiltro);
        const int32_t valori = Larghezza(Valori[c], kPuntiPerCarattere, kMargine);
        larghezze.push_back(
            std::clamp(std::max(nome, valori), kLarghezzaMinima, kLarghezzaMassima));
    }
    return larghezze;
}
