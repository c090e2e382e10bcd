// How long `audio_cargar_reproducir` takes for a 5-minute mp3 and flac, and how long after its
// answer the first sample is heard on the sink (recorded from its monitor).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/estado_audio.h"
#include "grabacion.h"
#include "lib/ejecutor_lineas.h"
#include "platform/registro_estado.h"
#include "sumidero_propio.h"

using namespace corvalo;
using namespace std::chrono_literals;

namespace {

std::string carpeta_fixtures() {
  static const std::string dir = [] {
    const char* e = std::getenv("CORVALO_FIXTURES");
    std::string d = e ? e : std::string(CORVALO_BUILD) + "/fixtures";
    const std::string orden = std::string(CORVALO_RAIZ) + "/tests/medios/generar_fixtures.sh " + d;
    if (std::system(orden.c_str()) != 0) return std::string();
    return d;
  }();
  return dir;
}

void cargar(benchmark::State& state, const char* archivo) {
  const std::string ruta = carpeta_fixtures() + "/" + archivo;
  prueba::SumideroPropio sumidero;
  if (carpeta_fixtures().empty() || !sumidero.ok()) {
    state.SkipWithError("sin servidor de sonido o sin archivos (PULSE_SERVER, CORVALO_FIXTURES)");
    return;
  }
  RegistroEstado registro;
  registro.registrar(std::make_shared<EstadoAudio>());
  const std::string pedido = nlohmann::json{{"cmd", "audio_cargar_reproducir"},
                                            {"args",
                                             {{"reproductor", "master"},
                                              {"ruta", ruta},
                                              {"dispositivoId", sumidero.id()},
                                              {"volumen", 1.0}}}}
                                 .dump();
  const std::string detener =
      R"({"cmd":"audio_detener","args":{"reproductor":"master"}})";
  double primer_sonido_ms = 0;
  int medidos = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)responder_linea(detener, registro);
    auto g = prueba::Grabacion::iniciar(sumidero.nombre(), 48000);
    std::this_thread::sleep_for(150ms);
    state.ResumeTiming();
    const std::string r = responder_linea(pedido, registro);
    const auto respuesta = std::chrono::steady_clock::now();
    state.PauseTiming();
    if (r.rfind("{\"ok\"", 0) != 0) {
      state.SkipWithError(r.c_str());
      break;
    }
    std::this_thread::sleep_for(300ms);
    const double c = g->cuadro_en(respuesta);
    const auto m = g->detener();
    if (const auto s = prueba::primer_cuadro_sonoro(m, 2, -40.0); s && c >= 0) {
      primer_sonido_ms += (static_cast<double>(*s) - c) / g->frecuencia() * 1000.0;
      ++medidos;
    }
    state.ResumeTiming();
  }
  (void)responder_linea(detener, registro);
  if (medidos > 0) state.counters["primer_sonido_ms"] = primer_sonido_ms / medidos;
}

}  // namespace

BENCHMARK_CAPTURE(cargar, mp3_5min, "largo_5min.mp3")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK_CAPTURE(cargar, flac_5min, "largo_5min.flac")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)
    ->UseRealTime();

BENCHMARK_MAIN();
