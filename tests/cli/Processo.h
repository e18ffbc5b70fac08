// Runs cartavo-export as a child process of the test: arguments, environment, standard input,
// working directory; standard output and error are collected, and the exit status kept.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace clitest {

// The program under test, as CMake built it.
inline std::string Programma() { return CARTAVO_EXPORT; }

struct Esito {
    int stato = -1;       // the exit status, or 128 + the signal that ended the process
    bool terminato = false;  // true when a signal ended it (rather than an exit)
    std::string uscita;   // standard output
    std::string errori;   // standard error
};

inline void PrintTo(const Esito& esito, std::ostream* os) {
    *os << "status " << esito.stato << (esito.terminato ? " (killed)" : "") << ", stdout \""
        << esito.uscita << "\", stderr \"" << esito.errori << "\"";
}

// A running cartavo-export. The environment is the test's, with the variables of ambiente
// added or replaced (an empty value removes the variable).
class Processo {
public:
    Processo(const std::vector<std::string>& argomenti,
             const std::map<std::string, std::string>& ambiente = {},
             const std::string& cartella = ".") {
        std::vector<std::string> variabili;
        for (char** voce = environ; *voce; ++voce) {
            const std::string testo = *voce;
            const std::string nome = testo.substr(0, testo.find('='));
            if (ambiente.count(nome) == 0) variabili.push_back(testo);
        }
        for (const auto& [nome, valore] : ambiente) {
            if (!valore.empty()) variabili.push_back(nome + "=" + valore);
        }
        std::vector<std::string> comando{Programma()};
        comando.insert(comando.end(), argomenti.begin(), argomenti.end());

        int ingresso[2], uscita[2], errori[2];
        if (::pipe(ingresso) != 0 || ::pipe(uscita) != 0 || ::pipe(errori) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        posix_spawn_file_actions_t azioni;
        posix_spawn_file_actions_init(&azioni);
        posix_spawn_file_actions_adddup2(&azioni, ingresso[0], 0);
        posix_spawn_file_actions_adddup2(&azioni, uscita[1], 1);
        posix_spawn_file_actions_adddup2(&azioni, errori[1], 2);
        for (int fd : {ingresso[0], ingresso[1], uscita[0], uscita[1], errori[0], errori[1]}) {
            posix_spawn_file_actions_addclose(&azioni, fd);
        }
        posix_spawn_file_actions_addchdir_np(&azioni, cartella.c_str());
        std::vector<char*> argv, envp;
        for (std::string& a : comando) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& v : variabili) envp.push_back(v.data());
        envp.push_back(nullptr);
        const int fallito = ::posix_spawn(&Pid, argv[0], &azioni, nullptr, argv.data(),
                                          envp.data());
        posix_spawn_file_actions_destroy(&azioni);
        ::close(ingresso[0]);
        ::close(uscita[1]);
        ::close(errori[1]);
        Ingresso = ingresso[1];
        Uscita = uscita[0];
        Errori = errori[0];
        if (fallito != 0) {
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(fallito);
            Pid = -1;
        }
    }

    ~Processo() {
        if (Pid > 0) {
            ::kill(Pid, SIGKILL);
            int stato = 0;
            ::waitpid(Pid, &stato, 0);
        }
        for (int fd : {Ingresso, Uscita, Errori}) {
            if (fd >= 0) ::close(fd);
        }
    }

    Processo(const Processo&) = delete;
    Processo& operator=(const Processo&) = delete;

    pid_t pid() const { return Pid; }

    void Scrive(const std::string& testo) {
        std::size_t scritti = 0;
        while (scritti < testo.size()) {
            const ssize_t n = ::write(Ingresso, testo.data() + scritti, testo.size() - scritti);
            if (n <= 0) {
                ADD_FAILURE() << "cannot write to the program's standard input";
                return;
            }
            scritti += static_cast<std::size_t>(n);
        }
    }

    void ChiudeIngresso() {
        if (Ingresso >= 0) ::close(Ingresso);
        Ingresso = -1;
    }

    // Collects what the process writes until either condition holds or ten minutes pass:
    // true when condizione() held. For waiting on what the process does meanwhile.
    bool AttendeChe(const std::function<bool(const std::string& errori)>& condizione) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (std::chrono::steady_clock::now() < limite) {
            if (condizione(Raccolti[1])) return true;
            if (!Raccoglie(20)) return condizione(Raccolti[1]);
        }
        return false;
    }

    // Waits until the process waits for its standard input: it has read all that was written
    // to it, and it is blocked in poll, as the kernel tells in /proc/PID/syscall. True when it
    // does; false when the process ends first or two minutes pass (a bound for a failing run
    // only: on a busy machine the start alone can take seconds).
    bool AttendeLettura() const {
        const std::string cartella = "/proc/" + std::to_string(Pid);
        const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (Pid > 0 && std::chrono::steady_clock::now() < limite) {
            if (!InVita(cartella)) return false;
            int nonLetti = 0;
            const bool tuttoLetto =
                Ingresso < 0 || (::ioctl(Ingresso, FIONREAD, &nonLetti) == 0 && nonLetti == 0);
            std::ifstream in(cartella + "/syscall");
            long numero = -1;
            if (tuttoLetto && in >> numero && (numero == 7 || numero == 271)) {  // poll, ppoll
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Closes standard input, collects the rest of the output and waits for the end.
    Esito Attende() {
        ChiudeIngresso();
        while (Raccoglie(-1)) {
        }
        Esito esito;
        esito.uscita = Raccolti[0];
        esito.errori = Raccolti[1];
        if (Pid > 0) {
            int stato = 0;
            if (::waitpid(Pid, &stato, 0) == Pid) {
                if (WIFEXITED(stato)) esito.stato = WEXITSTATUS(stato);
                if (WIFSIGNALED(stato)) {
                    esito.stato = 128 + WTERMSIG(stato);
                    esito.terminato = true;
                }
            }
            Pid = -1;
        }
        return esito;
    }

private:
    // Whether the process is still running: not ended, nor ended and waiting to be collected.
    static bool InVita(const std::string& cartella) {
        std::ifstream in(cartella + "/stat");
        std::string riga;
        if (!std::getline(in, riga)) return false;
        // "PID (NAME) STATE ...": the name may hold spaces and parentheses, the state follows
        // the last parenthesis.
        const std::size_t fine = riga.rfind(')');
        return fine != std::string::npos && fine + 2 < riga.size() && riga[fine + 2] != 'Z' &&
               riga[fine + 2] != 'X';
    }

    // Reads what is ready on standard output and error, waiting at most attesa ms (-1: until
    // something comes). False once both are closed.
    bool Raccoglie(int attesa) {
        pollfd fds[2] = {{Uscita, POLLIN, 0}, {Errori, POLLIN, 0}};
        if (Uscita < 0 && Errori < 0) return false;
        const int pronti = ::poll(fds, 2, attesa);
        if (pronti <= 0) return pronti == 0 || errno == EINTR;
        int* descrittori[2] = {&Uscita, &Errori};
        for (int i = 0; i < 2; ++i) {
            if (*descrittori[i] < 0 || fds[i].revents == 0) continue;
            char blocco[65536];
            const ssize_t n = ::read(*descrittori[i], blocco, sizeof blocco);
            if (n > 0) {
                Raccolti[i].append(blocco, static_cast<std::size_t>(n));
            } else {
                ::close(*descrittori[i]);
                *descrittori[i] = -1;
            }
        }
        return Uscita >= 0 || Errori >= 0;
    }

    pid_t Pid = -1;
    int Ingresso = -1;
    int Uscita = -1;
    int Errori = -1;
    std::string Raccolti[2];
};

// Runs the program to its end, with the text as standard input.
inline Esito Esegue(const std::vector<std::string>& argomenti,
                    const std::map<std::string, std::string>& ambiente = {},
                    const std::string& ingresso = "", const std::string& cartella = ".") {
    Processo processo(argomenti, ambiente, cartella);
    if (!ingresso.empty()) processo.Scrive(ingresso);
    return processo.Attende();
}

// The arguments of prima followed by those of dopo.
inline std::vector<std::string> Piu(std::vector<std::string> prima,
                                    const std::vector<std::string>& dopo) {
    prima.insert(prima.end(), dopo.begin(), dopo.end());
    return prima;
}

// The names in a folder, sorted.
inline std::vector<std::string> File(const std::filesystem::path& cartella = ".") {
    std::vector<std::string> nomi;
    for (const auto& voce : std::filesystem::directory_iterator(cartella)) {
        nomi.push_back(voce.path().filename().string());
    }
    std::sort(nomi.begin(), nomi.end());
    return nomi;
}

inline void Scrive(const std::filesystem::path& file, const std::string& testo) {
    std::ofstream(file, std::ios::binary) << testo;
}

}  // namespace clitest
