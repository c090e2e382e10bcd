// How long `audio_cargar_reproducir` takes for a 5-minute mp3 and flac, and how long after its
// answer the first sample is heard on the sink (recorded from its monitor); and how soon a pause,
// a stop and the load of the next track are heard, and the longest break that load leaves.
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/estado_audio.h"
#include "grabacion.h"
#include "lib/ejecutor_lineas.h"
#include "platform/audio/mezclador.h"
#include "platform/audio/salida_audio.h"
#include "platform/registro_estado.h"
#include "sumidero_propio.h"

using namespace corvalo;
using namespace std::chrono_literals;

namespace {

// The lambda runs on the first call only, and its result is kept for the whole process, an empty
// string included: once the generating script has failed, later calls return empty without trying
// again. The script runs even when CORVALO_FIXTURES names the folder.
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

// Times only the load command itself. The wait from its answer to the first audible frame is
// worked out from a recording of the sink and reported apart, as the counter primer_sonido_ms.
void cargar(benchmark::State& state, const char* archivo) {
  const std::string ruta = carpeta_fixtures() + "/" + archivo;
  prueba::SumideroPropio sumidero;
  // With an empty folder the path above would be "/" plus the file name, so this check has to come
  // before the path is used.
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
    // Stopping the previous track, starting the recorder and letting it run for 150 ms stay off
    // the clock. The recorder must already be running when the command is sent, or the answer's
    // instant would have no frame in it.
    state.PauseTiming();
    (void)responder_linea(detener, registro);
    auto g = prueba::Grabacion::iniciar(sumidero.nombre(), 48000);
    std::this_thread::sleep_for(150ms);
    state.ResumeTiming();
    const std::string r = responder_linea(pedido, registro);
    // Taken straight after the answer, before anything else can add time, because the delay to the
    // first sound is counted from here.
    const auto respuesta = std::chrono::steady_clock::now();
    state.PauseTiming();
    if (r.rfind("{\"ok\"", 0) != 0) {
      state.SkipWithError(r.c_str());
      break;
    }
    // Leaves the sound time to reach the recording. A track that starts later than this finds no
    // sounding frame and is left out of the average.
    std::this_thread::sleep_for(300ms);
    const double c = g->cuadro_en(respuesta);
    const auto m = g->detener();
    // Both positions are frames of the same recording, so their difference over its rate is the
    // delay: sound at frame 9600 with the answer at frame 8400 gives 1200 / 48000, or 25 ms. A
    // negative c means the instant could not be placed, and the round is not counted.
    if (const auto s = prueba::primer_cuadro_sonoro(m, 2, -40.0); s && c >= 0) {
      primer_sonido_ms += (static_cast<double>(*s) - c) / g->frecuencia() * 1000.0;
      ++medidos;
    }
    state.ResumeTiming();
  }
  (void)responder_linea(detener, registro);
  // Divides by the rounds that gave a figure, not by the iterations; with none, the counter is not
  // reported at all.
  if (medidos > 0) state.counters["primer_sonido_ms"] = primer_sonido_ms / medidos;
}

// Seconds from `t` until the recording falls silent (silence held for 5 ms).
std::optional<double> hasta_el_silencio(prueba::Grabacion& g, std::chrono::steady_clock::time_point t) {
  const double c = g.cuadro_en(t);
  if (c < 0) return std::nullopt;
  // 19200 frames are 400 ms at 48000 Hz, the stretch after the command in which the silence has to
  // show.
  if (!g.esperar_cuadros(static_cast<std::size_t>(c) + 19200, 10s)) return std::nullopt;
  // This ends the caller's recording, so a new one must be started before the next measurement.
  const auto mu = g.detener();
  // The search opens 20 ms (960 frames) before the command, so a result may come out slightly
  // negative. The clamp keeps a command near the start of the recording from turning into a
  // negative index.
  const std::size_t desde = static_cast<std::size_t>(std::max(0.0, c - 0.02 * 48000));
  const auto s = prueba::primer_cuadro_silencioso(mu, 2, 240, -60.0, desde);
  if (!s) return std::nullopt;
  return (static_cast<double>(*s) - c) / 48000;
}

// A 30 s sine played on MASTER: how long after the command a pause and a stop fall silent, and the
// longest break in the sound when the same track is loaded again over the playing one. These
// depend on how busy the machine and the sound server are; the engine's tests only bound them.
void responder(benchmark::State& state) {
  prueba::SumideroPropio sumidero;
  std::string plantilla = (std::filesystem::temp_directory_path() / "corvalo_bench_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so from here on the string holds the real folder's name.
  // The sink is tested first, so no folder is made without one.
  if (!sumidero.ok() || !mkdtemp(plantilla.data())) {
    state.SkipWithError("sin servidor de sonido (PULSE_SERVER)");
    return;
  }
  const std::string tema = plantilla + "/mil.wav";
  const std::string orden = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                            "\"aevalsrc=0.3*sin(2*PI*1000*t):s=44100:c=stereo:d=30\" \"" + tema + "\"";
  if (std::system(orden.c_str()) != 0) {
    state.SkipWithError("ffmpeg no pudo crear el tema");
    return;
  }
  RegistroEstado registro;
  // Kept here as well as in the registry, so that the loop can read the output's latency directly;
  // no command is used for that.
  auto estado = std::make_shared<EstadoAudio>();
  registro.registrar(estado);
  const auto pedir = [&](const std::string& cmd, const nlohmann::json& args) {
    return responder_linea(nlohmann::json{{"cmd", cmd}, {"args", args}}.dump(), registro);
  };
  const nlohmann::json carga = {{"reproductor", "master"}, {"ruta", tema},
                                {"dispositivoId", sumidero.id()}, {"volumen", 1.0}};
  const nlohmann::json master = {{"reproductor", "master"}};
  double suma_pausa = 0, suma_detener = 0, suma_hueco = 0, suma_buffer = 0;
  int medidos = 0;
  for (auto _ : state) {
    if (pedir("audio_cargar_reproducir", carga).rfind("{\"ok\"", 0) != 0) {
      state.SkipWithError("no se pudo cargar el tema");
      break;
    }
    {
      // The guard ends with this block, before the commands below are sent.
      auto g = estado->master->bloquear();
      if (g->salida) suma_buffer += static_cast<double>(g->salida->mezclador()->latencia_ns.load()) / 1e6;
    }
    auto g = prueba::Grabacion::iniciar(sumidero.nombre(), 48000);
    // Half a second of the playing tone is recorded first, so that the silence found later is the
    // command's doing.
    if (!g || !g->esperar_cuadros(24000, 10s)) break;
    // Taken before the command, unlike in cargar, so the time the command itself needs is part of
    // the figure.
    auto t = std::chrono::steady_clock::now();
    (void)pedir("audio_play_pause", master);
    const auto pausa = hasta_el_silencio(*g, t);
    (void)pedir("audio_play_pause", master);
    // The former recording was ended by hasta_el_silencio. The play/pause command just sent is the
    // second one, which sets the track playing again for the stop to be measured.
    g = prueba::Grabacion::iniciar(sumidero.nombre(), 48000);
    if (!g || !g->esperar_cuadros(24000, 10s)) break;
    t = std::chrono::steady_clock::now();
    (void)pedir("audio_detener", master);
    const auto parada = hasta_el_silencio(*g, t);
    (void)pedir("audio_cargar_reproducir", carga);
    g = prueba::Grabacion::iniciar(sumidero.nombre(), 48000);
    if (!g || !g->esperar_cuadros(24000, 10s)) break;
    (void)pedir("audio_cargar_reproducir", carga);
    // Counted from the frames present once the load has answered, so the recording also holds half
    // a second after it and the break has sound on both sides.
    if (!g->esperar_cuadros(g->cuadros() + 24000, 10s)) break;
    const auto mu = g->detener();
    // Counting starts at the first sounding frame, so that silence at the head of the recording is
    // not taken for the break.
    const auto sonido = prueba::primer_cuadro_sonoro(mu, 2, -30.0);
    if (!pausa || !parada || !sonido) continue;
    std::size_t hueco = 0, racha = 0;
    // Finds the longest run of near-silent frames, looking at the left channel only. At 48000 Hz a
    // 1 kHz tone advances 7.5 degrees per frame, so with its peak of 0.3 a zero crossing puts no
    // more than one frame under 0.01, and longer runs are real gaps.
    for (std::size_t c = *sonido; c < mu.size() / 2; ++c) {
      racha = (std::abs(mu[2 * c]) < 0.01f) ? racha + 1 : 0;
      hueco = std::max(hueco, racha);
    }
    suma_pausa += *pausa * 1000;
    suma_detener += *parada * 1000;
    // 48 frames make a millisecond, so a run of 480 frames adds 10 ms.
    suma_hueco += static_cast<double>(hueco) / 48;
    ++medidos;
  }
  (void)pedir("audio_detener", master);
  std::error_code ec;
  // The error_code overload is used so that a failed removal does not throw and lose the figures.
  std::filesystem::remove_all(plantilla, ec);
  if (medidos > 0) {
    state.counters["buffer_ms"] = suma_buffer / medidos;
    state.counters["pausa_ms"] = suma_pausa / medidos;
    state.counters["detener_ms"] = suma_detener / medidos;
    state.counters["hueco_al_cargar_ms"] = suma_hueco / medidos;
  }
}

}  // namespace

// Each repetition makes its own sink and track and runs one round, and the aggregates are taken
// across the ten. The clock is never paused in responder, so the reported time includes the waits
// and recordings; the useful figures are the counters.
BENCHMARK(responder)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)
    ->ReportAggregatesOnly(true)->UseRealTime();
// Wall-clock time is used because the thread's CPU time would leave out whatever the command
// spends waiting.
BENCHMARK_CAPTURE(cargar, mp3_5min, "largo_5min.mp3")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK_CAPTURE(cargar, flac_5min, "largo_5min.flac")
    ->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true)
    ->UseRealTime();

BENCHMARK_MAIN();
