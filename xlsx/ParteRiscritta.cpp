#include "ParteRiscritta.h"

#include <zip.h>

#include <algorithm>

bool RiscriveParte(zip_t* sorgente, int64_t indice, std::vector<Sostituzione> sost,
                   VoceAPezzi& voce, RigheCompresse* righe, const std::function<bool()>& fermo,
                   std::string& motivo) {
    motivo.clear();
    // An insertion at a place where a replacement starts goes before it; insertions at one
    // place go in their order.
    std::stable_sort(sost.begin(), sost.end(), [](const Sostituzione& a, const Sostituzione& b) {
        return a.da != b.da ? a.da < b.da : a.a < b.a;
    });
    zip_file_t* file = zip_fopen_index(sorgente, static_cast<zip_uint64_t>(indice), 0);
    if (file == nullptr) {
        motivo = zip_strerror(sorgente);
        return false;
    }
    const auto sostituisce = [&](const Sostituzione& s) {
        if (!voce.Testo(s.testo)) return false;
        if (!s.righe) return true;
        return righe != nullptr && voce.Righe(*righe, s.righeDa, s.righeA);
    };
    uint64_t posizione = 0;  // in the source part
    std::size_t prossima = 0;
    bool buono = true;
    char letto[65536];
    zip_int64_t letti = 0;
    while (buono && (letti = zip_fread(file, letto, sizeof letto)) > 0) {
        if (fermo && fermo()) {
            zip_fclose(file);
            return false;
        }
        uint64_t i = 0;
        const auto n = static_cast<uint64_t>(letti);
        while (i < n) {
            const uint64_t assoluta = posizione + i;
            if (prossima < sost.size() && assoluta >= sost[prossima].da) {
                // Inside a replaced range: skip to its end, once its text is out.
                if (assoluta == sost[prossima].da && !sostituisce(sost[prossima])) {
                    buono = false;
                    break;
                }
                i += std::min(n - i, sost[prossima].a - assoluta);
                if (posizione + i >= sost[prossima].a) ++prossima;
                continue;
            }
            const uint64_t fino =
                prossima < sost.size() ? std::min(n, sost[prossima].da - posizione) : n;
            if (!voce.Testo(letto + i, fino - i)) {
                buono = false;
                break;
            }
            i = fino;
        }
        posizione += n;
    }
    if (letti < 0) {
        motivo = zip_file_strerror(file);
        buono = false;
    }
    zip_fclose(file);
    // Replacements at the part's very end (an insertion after its last byte).
    for (; buono && prossima < sost.size(); ++prossima) {
        if (sost[prossima].da == posizione) buono = sostituisce(sost[prossima]);
    }
    if (!buono && motivo.empty()) motivo = voce.Errore();
    return buono;
}
