// corvalo2-prueba-ventana: the real program's start-up with one more page script, read from the
// file named in CORVALO_PRUEBA_GUION, and a channel "prueba" whose messages go to standard output
// one per line. Built for the tests only; the shipped program has neither, nor the two commands
// below, which answer from a thread of their own as a long-running command would:
//   "prueba_en_hilo" {ms, valor}: answers `valor` after `ms` milliseconds;
//   "prueba_sin_respuesta" {ms}: drops its answer unsent on that thread after `ms` milliseconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <variant>

#include "lib/despachador.h"
#include "lib/iniciar_aplicacion.h"

namespace {

void en_hilo(corvalo::Solicitud& s) {
  const auto* cuerpo = std::get_if<nlohmann::json>(&s.cuerpo);
  const int ms = cuerpo && cuerpo->contains("ms") && (*cuerpo)["ms"].is_number() ? (*cuerpo)["ms"].get<int>() : 0;
  const bool responde = s.comando == "prueba_en_hilo";
  std::string valor = responde && cuerpo && cuerpo->contains("valor") ? (*cuerpo)["valor"].dump() : "null";
  auto respondedor = std::exchange(s.respondedor, corvalo::Respondedor(nullptr));
  std::thread([r = std::move(respondedor), ms, responde, valor = std::move(valor)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (responde) r.responder({true, valor});
    auto soltado = std::move(r);  // released here, on this thread, answered or not
  }).detach();
}

}  // namespace

int main() {
  std::string guion;
  if (const char* ruta = std::getenv("CORVALO_PRUEBA_GUION")) {
    std::ifstream entrada(ruta);
    std::stringstream s;
    s << entrada.rdbuf();
    guion = s.str();
  }
  corvalo::iniciar_aplicacion_con([&](corvalo::ventana::ConstructorAplicacion& c) {
    if (!guion.empty()) c.guion_adicional(guion);
    c.canal_adicional("prueba", [](const std::string& linea) {
      std::printf("%s\n", linea.c_str());
      std::fflush(stdout);
    });
    c.manejador_comandos([](corvalo::Solicitud& s) {
      if (s.comando == "prueba_en_hilo" || s.comando == "prueba_sin_respuesta") return en_hilo(s);
      corvalo::despachar_comando(s);
    });
  });
}
