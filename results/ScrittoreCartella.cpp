#include "ScrittoreCartella.h"

#include "xlsxAggiorna.h"
#include "xlsxExcel.h"

#include <cstdint>
#include <type_traits>

namespace {

// A String or Number cell's text as the writer keeps it: converted to UTF-8 (a well-formed UTF-8
// character as it is, any other byte from 0x80 up as the two bytes of ISO 8859-1, a control byte
// as a blank), with & < > as entities; a character or entity is taken while the cell holds at
// most 3995 bytes and it fits within 3997, and the rest of the value is dropped.
constexpr std::size_t kCellaPrendeFinche = 3995;
constexpr std::size_t kCellaLimite = 3997;
// No byte of a value becomes more than five in a cell ("&amp;"): a value this short is whole.
constexpr std::size_t kSempreIntero = kCellaPrendeFinche / 5;

ValoreNelFoglio NelFoglioXml(const char* testo, std::size_t lunghezza) {
    if (lunghezza <= kSempreIntero) return {lunghezza, true};
    const auto* bytes = reinterpret_cast<const unsigned char*>(testo);
    std::size_t scritti = 0;
    std::size_t i = 0;
    while (i < lunghezza && scritti <= kCellaPrendeFinche) {
        std::size_t unita = 1;
        std::size_t consumati = 1;
        const unsigned char b = bytes[i];
        if (b == '&') {
            unita = 5;
        } else if (b == '<' || b == '>') {
            unita = 4;
        } else if (b >= 0x80) {
            const std::size_t sequenza = Utf8SequenceLength(bytes + i, lunghezza - i);
            unita = sequenza != 0 ? sequenza : 2;  // else one ISO 8859-1 byte, two in UTF-8
            consumati = sequenza != 0 ? sequenza : 1;
        }
        if (scritti + unita > kCellaLimite) break;
        scritti += unita;
        i += consumati;
    }
    return {scritti, i == lunghezza};
}

// Both writers offer the operations under the same names: one adapter serves them.
template <typename Writer>
class Scrittore : public ScrittoreCartella {
public:
    template <typename... Argomenti>
    explicit Scrittore(const Argomenti&... argomenti) : W(argomenti...) {}

    const xlsSheetStruct& FoglioPredefinito() const override { return W.DefaultSheet; }
    const xlsStyleStruct& StilePredefinito() const override { return W.DefaultStyle; }
    int xlsAddStyle(const xlsStyleStruct& stile, const std::string& id) override {
        return W.xlsAddStyle(stile, id);
    }
    int xlsAddSheet(const std::string& nome, const xlsSheetStruct& foglio) override {
        return W.xlsAddSheet(nome, foglio);
    }
    int xlsWriteCell(const std::string& valore, char tipo, const std::string& stile) override {
        return W.xlsWriteCell(valore, tipo, stile, Nessuno, 0, 0, 0);
    }
    int xlsNewLine(int32_t salto) override {
        ++Chiamate;
        return W.xlsNewLine(salto, 0, Nessuno);
    }
    int ScriveValore(const char* testo, std::size_t lunghezza, char tipo) override;
    int xlsColumn(int32_t indice, int32_t larghezza) override {
        return W.xlsColumn(indice, larghezza, Nessuno);
    }
    int xlsFreezeRows(int32_t righe) override { return W.xlsFreezeRows(righe); }
    int xlsColumnCount(int32_t colonne) override;
    int xlsPrintLayout(int32_t riga1, int32_t riga2, bool unaPagina) override;
    int xlsAutoFilter(int32_t riga1, int32_t colonna1, int32_t riga2,
                      int32_t colonna2) override {
        return W.xlsAutoFilter(riga1, colonna1, riga2, colonna2);
    }
    int xlsClose() override {
        const int chiusa = W.xlsClose();
        Chiusa = chiusa != 0 && W.xlsGetLastError().empty();
        return chiusa;
    }
    const std::string& xlsGetLastError() const override { return W.xlsGetLastError(); }
    Writer& Interno() { return W; }
    void xlsSheetDelete(const std::string& nome) override;
    void MantienePostoFogli() override;
    ValoreNelFoglio NelFoglio(const std::string& valore) const override {
        return NelFoglio(valore.data(), valore.size());
    }
    ValoreNelFoglio NelFoglio(const char* testo, std::size_t lunghezza) const override;
    std::uint64_t ByteDocumento() const override;
    std::uint64_t ByteNelFile() const override;
    bool TuttoAllaChiusura() const override { return !std::is_same_v<Writer, xlsExcel>; }

private:
    Writer W;
    const std::string Nessuno;
    std::string Valore;  // the text of ScriveValore, for a writer that takes a string
    std::uint64_t Chiamate = 0;  // calls that write, for a writer that counts no bytes
    bool Chiusa = false;         // closed with success
};

template <>
void Scrittore<xlsExcel>::xlsSheetDelete(const std::string& nome) {
    W.xlsSheetDelete(nome);
}
template <>
void Scrittore<xlsExcel>::MantienePostoFogli() {
    W.xlsKeepSheetPlaces();
}
template <>
void Scrittore<xlsxExcel>::MantienePostoFogli() {}
// A refresh changes the worksheets where they are.
template <>
void Scrittore<xlsxAggiorna>::MantienePostoFogli() {}
template <>
void Scrittore<xlsxExcel>::xlsSheetDelete(const std::string&) {}  // builds on no workbook
// A refresh replaces the cells of the worksheets it names and keeps the worksheets.
template <>
void Scrittore<xlsxAggiorna>::xlsSheetDelete(const std::string&) {}

template <>
int Scrittore<xlsExcel>::xlsColumnCount(int32_t colonne) {
    return W.xlsColumnCount(colonne);
}
template <>
int Scrittore<xlsxExcel>::xlsColumnCount(int32_t) {
    return -1;
}
template <>
int Scrittore<xlsxAggiorna>::xlsColumnCount(int32_t) {
    return -1;
}

template <>
int Scrittore<xlsExcel>::xlsPrintLayout(int32_t riga1, int32_t riga2, bool unaPagina) {
    return W.xlsPrintLayout(riga1, riga2, unaPagina);
}
template <>
int Scrittore<xlsxExcel>::xlsPrintLayout(int32_t riga1, int32_t riga2, bool unaPagina) {
    return W.xlsPrintLayout(riga1, riga2, unaPagina);
}
// A refresh leaves the page setup of the report's worksheets as the report has it.
template <>
int Scrittore<xlsxAggiorna>::xlsPrintLayout(int32_t, int32_t, bool) {
    return -1;
}

template <>
ValoreNelFoglio Scrittore<xlsExcel>::NelFoglio(const char* testo, std::size_t lunghezza) const {
    return NelFoglioXml(testo, lunghezza);
}
template <>
int Scrittore<xlsExcel>::ScriveValore(const char* testo, std::size_t lunghezza, char tipo) {
    return W.xlsWriteText(testo, lunghezza, tipo);
}
template <typename Writer>
int Scrittore<Writer>::ScriveValore(const char* testo, std::size_t lunghezza, char tipo) {
    Valore.assign(testo, lunghezza);
    return W.xlsWriteCell(Valore, tipo, Nessuno, Nessuno, 0, 0, 0);
}
template <>
std::uint64_t Scrittore<xlsExcel>::ByteDocumento() const {
    return W.xlsGetDocumentBytes();
}
template <>
std::uint64_t Scrittore<xlsExcel>::ByteNelFile() const {
    return W.xlsGetFileBytes();
}

// A value of at most this many bytes is whole in a cell of 32,767 characters, whatever it
// holds (a literal "_xHHHH_" costs the library seven characters of room for one).
constexpr std::size_t kSempreInteroXlsx = 32767 / 7;

ValoreNelFoglio NelFoglioXlsx(const char* testo, std::size_t lunghezza) {
    if (lunghezza <= kSempreInteroXlsx) return {lunghezza, true};
    std::string cella;
    const bool tagliato = xlsxCellText(std::string(testo, lunghezza), cella);
    return {cella.size(), !tagliato};
}

template <>
ValoreNelFoglio Scrittore<xlsxExcel>::NelFoglio(const char* testo, std::size_t lunghezza) const {
    return NelFoglioXlsx(testo, lunghezza);
}
// The library writes the file at the close: until a successful close none of the document is
// there, and then all of it.
template <>
std::uint64_t Scrittore<xlsxExcel>::ByteDocumento() const {
    return Chiamate;
}
template <>
std::uint64_t Scrittore<xlsxExcel>::ByteNelFile() const {
    return Chiusa ? UINT64_MAX : 0;
}

// Cells as the .xlsx writer holds them; the package is written whole at the close.
template <>
ValoreNelFoglio Scrittore<xlsxAggiorna>::NelFoglio(const char* testo, std::size_t lunghezza) const {
    return NelFoglioXlsx(testo, lunghezza);
}
template <>
std::uint64_t Scrittore<xlsxAggiorna>::ByteDocumento() const {
    return Chiamate;
}
template <>
std::uint64_t Scrittore<xlsxAggiorna>::ByteNelFile() const {
    return Chiusa ? UINT64_MAX : 0;
}

}  // namespace

std::unique_ptr<ScrittoreCartella> CreaScrittore(FormatoCartella formato, const std::string& file,
                                                 const std::string& sorgente,
                                                 int32_t rigaNomiColonne,
                                                 std::function<bool()> fermo) {
    if (formato == FormatoCartella::Xlsx && !sorgente.empty()) {
        auto aggiorna =
            std::make_unique<Scrittore<xlsxAggiorna>>(file, sorgente, rigaNomiColonne);
        aggiorna->Interno().Fermo = std::move(fermo);
        return aggiorna;
    }
    if (formato == FormatoCartella::Xlsx) {
        return std::make_unique<Scrittore<xlsxExcel>>(file, std::string());
    }
    return std::make_unique<Scrittore<xlsExcel>>(file, std::string(), sorgente);
}
