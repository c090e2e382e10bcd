/*
 * Loads a null sink with pactl and keeps a parec child recording its monitor, so the sink stays
 * active between a test's own streams. The module index and the child's process id are the state:
 * quitar() ends the child first, then unloads the module. flujos_en_sumidero() stands apart and
 * asks the server afresh on each call.
 */
#include "sumidero_propio.h"

#include "grabacion.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace corvalo::prueba {

namespace {

std::string ejecutar(const std::string& orden) {
  std::string salida;
  if (FILE* p = popen(orden.c_str(), "r")) {
    char b[256];
    while (std::fgets(b, sizeof b, p)) salida += b;
    pclose(p);
  }
  return salida;
}

// The format is pasted unquoted into a shell command, so only letters, digits, '_' and '-' pass;
// an empty one is refused as well.
bool seguro(const std::string& s) {
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return !s.empty();
}

}  // namespace

SumideroPropio::SumideroPropio(const std::string& formato, std::uint32_t frecuencia,
                               std::uint16_t canales) {
  static std::atomic<int> cuenta{0};
  nombre_ = "corvalo_propio_" + std::to_string(getpid()) + "_" + std::to_string(cuenta++);
  if (!seguro(formato)) return;
  const std::string orden = "pactl load-module module-null-sink sink_name=" + nombre_ +
                            " format=" + formato + " rate=" + std::to_string(frecuencia) +
                            " channels=" + std::to_string(canales) + " 2>/dev/null";
  const std::string r = ejecutar(orden);
  // On success pactl prints the new module's index. With no digits to read, strtol leaves fin at
  // the start, modulo_ stays -1 and ok() is false.
  char* fin = nullptr;
  const long m = std::strtol(r.c_str(), &fin, 10);
  if (fin == r.c_str() || m < 0) return;
  modulo_ = m;
  // A listener on its monitor for its whole life keeps the sink going: the first stream on an
  // idle null sink waits up to two seconds before it is first pulled.
  oyente_ = fork();
  if (oyente_ == 0) {
    // It ends with the test, also when the test dies without unloading the sink.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    setsid();
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    const std::string monitor = nombre_ + ".monitor";
    execlp("parec", "parec", "-d", monitor.c_str(), "--fix-format", "--fix-rate",
           "--fix-channels", "--latency-msec=10", static_cast<char*>(nullptr));
    // Reached only if execlp fails; _exit skips the exit handlers and stream buffers inherited
    // from the test process.
    _exit(127);
  }
  // Ready once the monitor delivers.
  Grabacion::iniciar(nombre_);
}

// Both ids go back to -1, so the destructor does nothing more after an explicit call.
void SumideroPropio::quitar() {
  if (oyente_ > 0) {
    kill(oyente_, SIGTERM);
    waitpid(oyente_, nullptr, 0);
    oyente_ = -1;
  }
  if (modulo_ < 0) return;
  ejecutar("pactl unload-module " + std::to_string(modulo_) + " 2>/dev/null");
  modulo_ = -1;
}

SumideroPropio::~SumideroPropio() { quitar(); }

// The stream list names its sink by index, not by name, hence the first pass that turns the name
// into an index.
int flujos_en_sumidero(const std::string& sumidero) {
  std::string indice;
  std::istringstream sinks(ejecutar("pactl list short sinks 2>/dev/null"));
  for (std::string linea; std::getline(sinks, linea);) {
    std::istringstream campos(linea);
    std::string i, nombre;
    campos >> i >> nombre;
    if (nombre == sumidero) indice = i;
  }
  if (indice.empty()) return -1;
  int n = 0;
  std::istringstream entradas(ejecutar("pactl list short sink-inputs 2>/dev/null"));
  for (std::string linea; std::getline(entradas, linea);) {
    std::istringstream campos(linea);
    std::string i, sink;
    campos >> i >> sink;
    if (sink == indice) ++n;
  }
  return n;
}

}  // namespace corvalo::prueba
