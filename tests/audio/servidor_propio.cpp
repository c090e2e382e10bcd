/*
 * Starts a sound server of its own through a shell script, then steers it by signals to the
 * process id that the script's pid file gives.
 */
#include "servidor_propio.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

namespace corvalo::prueba {

ServidorPropio::ServidorPropio() {
  static std::atomic<int> cuenta{0};
  // The process id keeps test processes apart, and the counter keeps servers within one process
  // apart.
  dir_ = std::string(CORVALO_BUILD) + "/servidor_propio_" + std::to_string(getpid()) + "_" +
         std::to_string(cuenta++);
  // Like the fixture's server, its socket queues 128 pending connections (cola_amplia.c).
  const std::string orden = std::string("CORVALO_COLA_AMPLIA=") + CORVALO_COLA_AMPLIA + " " +
                            CORVALO_RAIZ + "/tests/audio/servidor_prueba.sh start " + dir_ +
                            " >/dev/null";
  ok_ = std::system(orden.c_str()) == 0;
  if (!ok_) return;
  std::ifstream(dir_ + "/pid") >> pid_;
  setenv("PULSE_SERVER", ("unix:" + dir_ + "/s").c_str(), 1);
}

ServidorPropio::~ServidorPropio() {
  // A stopped process acts on an ordinary termination signal only once continued, so this precedes
  // the stop script.
  if (pid_ > 0) kill(pid_, SIGCONT);
  const std::string orden =
      std::string(CORVALO_RAIZ) + "/tests/audio/servidor_prueba.sh stop " + dir_;
  (void)std::system(orden.c_str());
}

void ServidorPropio::suspender() { kill(pid_, SIGSTOP); }
void ServidorPropio::reanudar() { kill(pid_, SIGCONT); }
void ServidorPropio::matar() {
  kill(pid_, SIGCONT);
  kill(pid_, SIGKILL);
}

}  // namespace corvalo::prueba
