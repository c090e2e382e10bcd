// Start-up time of the real program beside the minimal WebKitGTK program (vista_minima) showing
// the same built page: from starting the process to the first frame painted after the page's load
// event, in a shown window. The two are started in turn, so that both see the same load of the
// machine; one discarded run of each first. Needs a display; run it through medir_arranque.sh.
//
//   bench_arranque PROGRAM MINIMAL_PROGRAM PAGE_FOLDER [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Starts the program; returns the milliseconds until it reports the painted page, or a negative
// value when it did not within 30 s.
double una_vez(const std::vector<std::string>& orden, const std::string& guion) {
  int tubo[2];
  if (pipe(tubo) != 0) return -1;
  const auto inicio = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(tubo[1], 1);
    close(tubo[0]);
    int nulo = open("/dev/null", O_WRONLY);
    dup2(nulo, 2);
    setenv("CORVALO_PRUEBA_GUION", guion.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& a : orden) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(tubo[1]);
  std::string leido;
  double ms = -1;
  const auto plazo = inicio + std::chrono::seconds(30);
  for (;;) {
    const auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(plazo - std::chrono::steady_clock::now());
    pollfd p{tubo[0], POLLIN, 0};
    if (queda.count() <= 0 || poll(&p, 1, static_cast<int>(queda.count())) <= 0) break;
    char b[256];
    ssize_t n = read(tubo[0], b, sizeof b);
    if (n <= 0) break;
    leido.append(b, static_cast<std::size_t>(n));
    if (leido.find("pintada") != std::string::npos) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
      break;
    }
  }
  close(tubo[0]);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return ms;
}

struct Serie {
  const char* nombre;
  std::vector<std::string> orden;
  std::vector<double> ms;
  double minimo() const { return *std::min_element(ms.begin(), ms.end()); }
  double mediana() const {
    std::vector<double> v = ms;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "uso (con DISPLAY; véase medir_arranque.sh): bench_arranque PROGRAMA VISTA_MINIMA CARPETA_PAGINA [VECES]\n");
    return 2;
  }
  const int veces = argc > 4 ? std::max(1, std::atoi(argv[4])) : 7;
  // The end point is the same page script in both: the first frame after the load event has been
  // painted (a task queued from the frame's animation callback runs after that frame's paint).
  const fs::path guion = fs::temp_directory_path() / ("corvalo-bench-" + std::to_string(getpid()) + ".js");
  std::ofstream(guion) << "window.addEventListener('load', () => requestAnimationFrame(() => setTimeout(() => "
                          "window.webkit.messageHandlers.prueba.postMessage('pintada'))));\n";
  std::vector<Serie> series{{"programa", {argv[1]}, {}}, {"vista_minima", {argv[2], argv[3]}, {}}};
  for (int i = -1; i < veces; ++i) {
    for (auto& s : series) {
      const double ms = una_vez(s.orden, guion.string());
      if (ms < 0) {
        std::fprintf(stderr, "%s no llegó a pintar la página\n", s.nombre);
        fs::remove(guion);
        return 1;
      }
      if (i >= 0) s.ms.push_back(ms);  // the first run of each warms the caches and is left out
    }
  }
  fs::remove(guion);
  std::printf("arranque hasta la página pintada, %d corridas alternadas (ms)\n", veces);
  for (const auto& s : series) {
    std::printf("  %-13s mín %6.0f  mediana %6.0f   (", s.nombre, s.minimo(), s.mediana());
    for (double m : s.ms) std::printf(" %.0f", m);
    std::printf(" )\n");
  }
  std::printf("  programa / vista_minima: mín %.2f×  mediana %.2f×\n", series[0].minimo() / series[1].minimo(),
              series[0].mediana() / series[1].mediana());
  return 0;
}
