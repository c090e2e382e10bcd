// What the output thread spends filling one 10 ms buffer of a 48000 Hz stereo output with one
// player on it: playing and paused, for a source at the output's rate and for a 44100 Hz one
// that goes through the rate converter. A paused player is what the output thread serves for
// most of a DJ's breaks, every 10 ms for as long as the program runs.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "grabacion.h"
#include "platform/audio/mezclador.h"
#include "platform/audio/reproductor.h"

using namespace corvalo;

namespace {

constexpr std::uint32_t kSalida = 48000;
constexpr std::size_t kCuadrosBuffer = kSalida / 100;

void llenar(benchmark::State& state, std::uint32_t fuente, bool pausado) {
  auto mezclador = std::make_shared<Mezclador>(2, kSalida);
  auto r = Reproductor::crear(mezclador);
  if (!r->agregar(std::make_unique<prueba::FuenteSeno>(440, 0.5f, 2, fuente)).ok()) {
    state.SkipWithError("no se pudo agregar la fuente");
    return;
  }
  std::vector<float> buffer(kCuadrosBuffer * 2);
  // Past the pause's first buffers, so that the figure is the steady one.
  mezclador->rellenar(buffer.data(), kCuadrosBuffer);
  r->pausar(pausado);
  for (int i = 0; i < 20; ++i) mezclador->rellenar(buffer.data(), kCuadrosBuffer);
  for (auto _ : state) {
    mezclador->rellenar(buffer.data(), kCuadrosBuffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["buffers/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(llenar, sonando_48000, 48000, false);
BENCHMARK_CAPTURE(llenar, en_pausa_48000, 48000, true);
BENCHMARK_CAPTURE(llenar, sonando_44100, 44100, false);
BENCHMARK_CAPTURE(llenar, en_pausa_44100, 44100, true);

BENCHMARK_MAIN();
