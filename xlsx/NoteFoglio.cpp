#include "NoteFoglio.h"

#include <cctype>
#include <cstring>

SpostamentoNote::Destino SpostamentoNote::Nota(int64_t riga, int64_t colonna) const {
    if (colonna < 1 || colonna > colonne) return Resta;
    if (riga >= primaRiga && riga <= ultimaRiga) return Va;
    if (vecchioTotale > 0 && riga == vecchioTotale && nuovoTotale != vecchioTotale) return Sposta;
    return Resta;
}

namespace {

// A note's element: <comment> in a comments part, <threadedComment> in a threaded one.
bool ElementoNota(const char* nome) {
    const char* locale = NomeLocale(nome);
    return std::strcmp(locale, "comment") == 0 || std::strcmp(locale, "threadedComment") == 0;
}

// Calls nota(cella, da, fineTag, fine) for each note of the part: its cell, where its start tag
// is and where the element ends.
template <typename Nota>
bool PerOgniNota(const std::string& parte, std::string& errore, Nota nota) {
    int profondita = 0, profonditaNota = 0;
    uint64_t da = 0, fineTag = 0, fineUltimoTag = 0;
    Area cella;
    bool conCella = false;
    LettoreXml lettore;
    lettore.Inizio = [&](const char* q, const char** a, uint64_t inizio, uint64_t n) {
        ++profondita;
        fineUltimoTag = inizio + n;
        if (profonditaNota > 0 || !ElementoNota(q)) return;
        profonditaNota = profondita;
        da = inizio;
        fineTag = inizio + n;
        const char* ref = Attributo(a, "ref");
        conCella = ref != nullptr && LeggeArea(ref, cella);
    };
    lettore.Fine = [&](const char*, uint64_t inizio, uint64_t n) {
        if (profondita-- != profonditaNota) return;
        profonditaNota = 0;
        // An empty element's end is told right after its start, with no bytes of its own.
        if (conCella) nota(cella, da, fineTag, n > 0 ? inizio + n : fineUltimoTag);
    };
    if (!lettore.Legge(parte.data(), parte.size(), true)) {
        errore = lettore.Errore();
        return false;
    }
    return true;
}

}  // namespace

bool CelleNote(const std::string& parte, std::vector<Area>& celle, std::string& errore) {
    celle.clear();
    return PerOgniNota(parte, errore, [&](const Area& cella, uint64_t, uint64_t, uint64_t) {
        celle.push_back(cella);
    });
}

bool SpostaNote(const std::string& parte, const SpostamentoNote& s, std::string& nuova,
                std::string& errore) {
    std::vector<Modifica> modifiche;
    const bool letta = PerOgniNota(
        parte, errore, [&](const Area& cella, uint64_t da, uint64_t fineTag, uint64_t fine) {
            switch (s.Nota(cella.riga1, cella.colonna1)) {
            case SpostamentoNote::Va:
                modifiche.push_back({da, fine, ""});
                break;
            case SpostamentoNote::Sposta: {
                // Only the ref's value changes, the rest of the tag as it was written.
                const std::string tag = parte.substr(da, fineTag - da);
                std::size_t valoreDa = 0, valoreA = 0;
                if (!PostoAttributo(tag, "ref", valoreDa, valoreA)) break;
                const int64_t righe = cella.riga2 - cella.riga1;
                const std::string ref =
                    righe == 0 && cella.colonna2 == cella.colonna1
                        ? RiferimentoCella(s.nuovoTotale, cella.colonna1)
                        : RiferimentoArea(s.nuovoTotale, cella.colonna1, s.nuovoTotale + righe,
                                          cella.colonna2);
                modifiche.push_back({da + valoreDa, da + valoreA, ref});
                break;
            }
            case SpostamentoNote::Resta:
                break;
            }
        });
    if (!letta) return false;
    nuova = ApplicaModifiche(parte, modifiche);
    return true;
}

namespace {

// A tag of a text read tag by tag: where it is, its name as written, and its kind.
struct TagTesto {
    std::size_t da = 0, a = 0;  // from '<' to past '>'
    std::string nome;
    bool chiusura = false;  // </...>
    bool vuoto = false;     // <.../>
};

// The next tag from i, past comments, CDATA sections, declarations and processing
// instructions; false at the end of the text or at a tag left unfinished.
bool ProssimoTag(const std::string& t, std::size_t& i, TagTesto& tag) {
    for (;;) {
        const std::size_t da = t.find('<', i);
        if (da == std::string::npos || da + 1 >= t.size()) return false;
        const auto salta = [&](std::size_t dopo, const char* fine) {
            const std::size_t k = t.find(fine, dopo);
            if (k == std::string::npos) return false;
            i = k + std::strlen(fine);
            return true;
        };
        if (t.compare(da, 4, "<!--") == 0) {
            if (!salta(da + 4, "-->")) return false;
            continue;
        }
        if (t.compare(da, 9, "<![CDATA[") == 0) {
            if (!salta(da + 9, "]]>")) return false;
            continue;
        }
        if (t[da + 1] == '?' || t[da + 1] == '!') {
            if (!salta(da + 2, ">")) return false;
            continue;
        }
        // The tag ends at the first '>' outside an attribute's quotes.
        std::size_t k = da + 1;
        char virgolette = 0;
        for (; k < t.size(); ++k) {
            if (virgolette != 0) {
                if (t[k] == virgolette) virgolette = 0;
            } else if (t[k] == '"' || t[k] == '\'') {
                virgolette = t[k];
            } else if (t[k] == '>') {
                break;
            }
        }
        if (k >= t.size()) return false;
        tag.da = da;
        tag.a = k + 1;
        tag.chiusura = t[da + 1] == '/';
        tag.vuoto = !tag.chiusura && t[k - 1] == '/';
        const std::size_t nome = da + (tag.chiusura ? 2 : 1);
        std::size_t fineNome = nome;
        while (fineNome < k && !std::isspace(static_cast<unsigned char>(t[fineNome])) &&
               t[fineNome] != '/') {
            ++fineNome;
        }
        tag.nome = t.substr(nome, fineNome - nome);
        i = tag.a;
        return true;
    }
}

std::string Locale(const std::string& nome) {
    const std::size_t due = nome.find(':');
    return due == std::string::npos ? nome : nome.substr(due + 1);
}

// The numbers of a text between two tags ("2", " 1, 15, 0, 2, 3, 15, 4, 16"), separated by
// commas and spaces, with where each one's digits are; false when anything else is there.
struct Numero {
    int64_t valore;
    std::size_t da, a;
};
bool Numeri(const std::string& t, std::size_t da, std::size_t a, std::vector<Numero>& numeri) {
    numeri.clear();
    for (std::size_t k = da; k < a;) {
        const unsigned char c = static_cast<unsigned char>(t[k]);
        if (std::isspace(c) || c == ',') {
            ++k;
            continue;
        }
        if (!std::isdigit(c)) return false;
        Numero n{0, k, k};
        while (k < a && std::isdigit(static_cast<unsigned char>(t[k])) && k - n.da < 9) {
            n.valore = n.valore * 10 + (t[k] - '0');
            ++k;
        }
        if (k < a && std::isdigit(static_cast<unsigned char>(t[k]))) return false;
        n.a = k;
        numeri.push_back(n);
    }
    return true;
}

}  // namespace

std::string SpostaDisegnoNote(const std::string& t, const SpostamentoNote& s) {
    std::vector<Modifica> modifiche;
    // The shape being read: where it starts, whether it is a note, and the numbers of its
    // cell (x:Row, x:Column) and of its box's place (x:Anchor).
    struct Forma {
        std::size_t da = 0;
        bool nota = false;
        std::vector<Numero> riga, colonna, ancora;
    };
    Forma forma;
    bool inForma = false, inDati = false;
    std::string dentro;  // the element of ClientData whose text is being read
    std::size_t testoDa = 0;
    std::size_t i = 0;
    TagTesto tag;
    while (ProssimoTag(t, i, tag)) {
        const std::string locale = Locale(tag.nome);
        if (locale == "shape") {
            if (tag.chiusura && inForma) {
                inForma = false;
                if (!forma.nota || forma.riga.size() != 1 || forma.colonna.size() != 1) continue;
                const int64_t riga = forma.riga[0].valore + 1, colonna = forma.colonna[0].valore + 1;
                const SpostamentoNote::Destino destino = s.Nota(riga, colonna);
                if (destino == SpostamentoNote::Va) {
                    modifiche.push_back({forma.da, tag.a, ""});
                } else if (destino == SpostamentoNote::Sposta) {
                    const int64_t scarto = s.nuovoTotale - s.vecchioTotale;
                    modifiche.push_back(
                        {forma.riga[0].da, forma.riga[0].a, std::to_string(s.nuovoTotale - 1)});
                    // The box's top and bottom rows, the third and seventh of the eight numbers.
                    if (forma.ancora.size() == 8) {
                        for (const std::size_t k : {std::size_t{2}, std::size_t{6}}) {
                            const Numero& n = forma.ancora[k];
                            const int64_t nuova = n.valore + scarto;
                            modifiche.push_back({n.da, n.a, std::to_string(nuova > 0 ? nuova : 0)});
                        }
                    }
                }
            } else if (!tag.chiusura) {
                inForma = !tag.vuoto;
                inDati = false;
                forma = Forma();
                forma.da = tag.da;
            }
            continue;
        }
        if (!inForma) continue;
        if (locale == "ClientData") {
            inDati = !tag.chiusura && !tag.vuoto;
            if (inDati) {
                forma.nota =
                    ValoreAttributo(t.substr(tag.da, tag.a - tag.da), "ObjectType") == "Note";
            }
        } else if (inDati && !tag.chiusura && !tag.vuoto &&
                   (locale == "Row" || locale == "Column" || locale == "Anchor")) {
            dentro = locale;
            testoDa = tag.a;
        } else if (tag.chiusura && !dentro.empty() && locale == dentro) {
            std::vector<Numero>& numeri =
                dentro == "Row" ? forma.riga : dentro == "Column" ? forma.colonna : forma.ancora;
            if (!Numeri(t, testoDa, tag.da, numeri)) numeri.clear();
            dentro.clear();
        }
    }
    return modifiche.empty() ? t : ApplicaModifiche(t, modifiche);
}

bool SpostaNoteParti(const std::vector<std::string>& partiNote,
                     const std::vector<std::string>& disegniNote, const SpostamentoNote& s,
                     const std::function<bool(const std::string&, std::string&)>& legge,
                     std::map<std::string, std::string>& testi, std::string& errata,
                     std::string& errore) {
    for (const std::string& parte : partiNote) {
        std::string testo, nuova;
        if (!legge(parte, testo)) continue;
        if (!SpostaNote(testo, s, nuova, errore)) {
            errata = parte;
            return false;
        }
        if (nuova != testo) testi[parte] = nuova;
    }
    for (const std::string& parte : disegniNote) {
        std::string testo;
        if (!legge(parte, testo)) continue;
        std::string nuovo = SpostaDisegnoNote(testo, s);
        if (nuovo != testo) testi[parte] = std::move(nuovo);
    }
    return true;
}
