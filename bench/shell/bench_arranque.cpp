// Start-up time of the real program: from starting the process to the page's load event in a
// shown window. Needs a display; run it through medir_arranque.sh.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

namespace {

namespace fs = std::filesystem;

// Starts the program; returns the seconds until it reports the load event, or a negative value.
double una_vez(const std::string& programa, const std::string& guion) {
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
    execl(programa.c_str(), programa.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(tubo[1]);
  std::string leido;
  double segundos = -1;
  for (;;) {
    pollfd p{tubo[0], POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    char b[256];
    ssize_t n = read(tubo[0], b, sizeof b);
    if (n <= 0) break;
    leido.append(b, static_cast<std::size_t>(n));
    if (leido.find("cargada") != std::string::npos) {
      segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
      break;
    }
  }
  close(tubo[0]);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return segundos;
}

void BM_ArranqueHastaPaginaCargada(benchmark::State& estado) {
  const char* programa = std::getenv("CORVALO_PROGRAMA_PRUEBA");
  if (!programa || !std::getenv("DISPLAY")) {
    estado.SkipWithError("hace falta DISPLAY y CORVALO_PROGRAMA_PRUEBA (use medir_arranque.sh)");
    return;
  }
  const fs::path guion = fs::temp_directory_path() / ("corvalo-bench-" + std::to_string(getpid()) + ".js");
  std::ofstream(guion) << "window.addEventListener('load', () => "
                          "window.webkit.messageHandlers.prueba.postMessage('cargada'));\n";
  for (auto _ : estado) {
    double s = una_vez(programa, guion.string());
    if (s < 0) {
      estado.SkipWithError("el programa no llegó a cargar la página");
      break;
    }
    estado.SetIterationTime(s);
  }
  fs::remove(guion);
}

BENCHMARK(BM_ArranqueHastaPaginaCargada)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
