#include "ErroriRiga.h"

#include <sstream>

const char* const kProgrammaRiga = "cartavo-export: ";

RigheLibrerie::~RigheLibrerie() {
    if (Flusso) std::fclose(Flusso);
    if (!Riga.empty()) FineRiga();
    Scarica();
}

void RigheLibrerie::Scarica(const std::string& piegata) {
    for (const std::string& riga : Righe) {
        if (!piegata.empty() && riga == piegata) continue;
        Destinazione << kProgrammaRiga << riga << '\n';
    }
    Destinazione.flush();
    Righe.clear();
}

void RigheLibrerie::FineRiga() {
    if (PassaSubito) {
        Destinazione << kProgrammaRiga << Riga << '\n' << std::flush;
    } else {
        Righe.push_back(Riga);
    }
    Riga.clear();
}

RigheLibrerie::int_type RigheLibrerie::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char carattere = traits_type::to_char_type(c);
    if (carattere == '\n') {
        FineRiga();
    } else {
        Riga.push_back(carattere);
    }
    return c;
}

std::streamsize RigheLibrerie::xsputn(const char* testo, std::streamsize quanti) {
    for (std::streamsize i = 0; i < quanti; ++i) overflow(traits_type::to_int_type(testo[i]));
    return quanti;
}

int RigheLibrerie::sync() { return 0; }

namespace {

ssize_t ScriveNelBuffer(void* buffer, const char* testo, size_t quanti) {
    static_cast<RigheLibrerie*>(buffer)->sputn(testo, static_cast<std::streamsize>(quanti));
    return static_cast<ssize_t>(quanti);
}

}  // namespace

std::FILE* RigheLibrerie::FlussoC() {
    if (Flusso) return Flusso;
    cookie_io_functions_t funzioni{};
    funzioni.write = ScriveNelBuffer;
    Flusso = fopencookie(this, "w", funzioni);
    if (Flusso) std::setvbuf(Flusso, nullptr, _IOLBF, 0);
    return Flusso;
}

std::string MotivoDatabase(const std::vector<wxDbDiagnostic>& diagnostica) {
    for (const wxDbDiagnostic& record : diagnostica) {
        // Class 01 is a warning: it says nothing of why the call failed.
        if (record.state.rfind("01", 0) == 0) continue;
        std::string testo = record.message;
        // The driver's lines after the first tell what it was doing (";\nError while
        // executing the query", or after a failed prepare "; No query has been executed with
        // that handle", the line end a blank in the record), not why the database refused.
        for (const char* dopo : {"\r", "\n", "; Error while ", "; No query has been "}) {
            const std::size_t fine = testo.find(dopo);
            if (fine != std::string::npos) testo.resize(fine);
        }
        while (!testo.empty() && testo.front() == '[') {
            const std::size_t chiusa = testo.find(']');
            if (chiusa == std::string::npos) break;
            testo.erase(0, chiusa + 1);
        }
        // The client library's account of the attempt: "connection to server at \"host\",
        // port 5432 failed: " and then the server's reason.
        const std::string fallita = " failed: ";
        if (testo.rfind("connection to server", 0) == 0 && testo.find(fallita) != std::string::npos) {
            testo.erase(0, testo.find(fallita) + fallita.size());
        }
        for (const char* gravita : {"ERROR:", "FATAL:", "PANIC:"}) {
            if (testo.rfind(gravita, 0) == 0) testo.erase(0, std::string(gravita).size());
        }
        // "... syntax error (1)": the native code, which the record already carries.
        const std::string codice = " (" + std::to_string(record.nativeError) + ")";
        if (testo.size() > codice.size() &&
            testo.compare(testo.size() - codice.size(), codice.size(), codice) == 0) {
            testo.resize(testo.size() - codice.size());
        }
        const std::size_t inizio = testo.find_first_not_of(" \t");
        const std::size_t fine = testo.find_last_not_of(" \t;");
        if (inizio == std::string::npos) continue;
        return testo.substr(inizio, fine - inizio + 1);
    }
    return std::string();
}

void ScriveDiagnosticaRiga(const std::vector<wxDbDiagnostic>& diagnostica, std::ostream& out) {
    std::ostringstream righe;
    ScriveDiagnostica(diagnostica, righe);
    std::istringstream lette(righe.str());
    for (std::string riga; std::getline(lette, riga);) out << kProgrammaRiga << riga << '\n';
    out.flush();
}
