// The MASTER chain (peak meter over processor over equaliser) pulling a synthetic 44.1 kHz stereo
// source, in runs of 256 frames as the playback layer takes them, and one sample at a time.
// Reports frames per second and the real-time factor: seconds of audio processed per second of
// one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "chain/cadena_master.h"
#include "chain/ajustes_y_medidas.h"
#include "engine/estado_audio.h"
#include "todo_encendido.h"

using namespace corvalo;

namespace {

constexpr std::uint32_t kFs = 44100;

// A never-ending stereo source looping one second of program-like material.
class FuenteSintetica final : public Fuente {
 public:
  FuenteSintetica() : muestras_(2 * kFs) {
    std::mt19937 g(11);
    std::normal_distribution<float> ruido(0.0f, 0.05f);
    for (std::size_t i = 0; i < kFs; ++i) {
      const double t = double(i) / kFs;
      const float base = float(0.4 * std::sin(2 * M_PI * 55 * t) + 0.2 * std::sin(2 * M_PI * 440 * t) +
                               0.1 * std::sin(2 * M_PI * 3520 * t));
      muestras_[2 * i] = base + ruido(g);
      muestras_[2 * i + 1] = 0.8f * base + ruido(g);
    }
  }
  std::optional<float> siguiente_muestra() override {
    const float v = muestras_[pos_];
    if (++pos_ == muestras_.size()) pos_ = 0;
    return v;
  }
  std::size_t llenar(float* destino, std::size_t n) override {
    for (std::size_t i = 0; i < n;) {
      const std::size_t k = std::min(n - i, muestras_.size() - pos_);
      std::copy_n(muestras_.data() + pos_, k, destino + i);
      pos_ += k;
      if (pos_ == muestras_.size()) pos_ = 0;
      i += k;
    }
    return n;
  }
  std::optional<std::size_t> largo_tramo_actual() const override { return std::nullopt; }
  std::uint16_t canales() const override { return 2; }
  std::uint32_t frecuencia_muestreo() const override { return kFs; }
  std::optional<double> duracion_total() const override { return std::nullopt; }
  Resultado<void> buscar_posicion(double) override { return {}; }

 private:
  std::vector<float> muestras_;
  std::size_t pos_ = 0;
};

// Pulled as the player pulls: a run of 256 frames at a time, or one sample at a time.
void correr(benchmark::State& state, bool encendido, bool en_tandas = true) {
  EstadoAudio estado;
  if (encendido) banco::todo_encendido(estado);
  auto izq = std::make_shared<CeldaPico>(0), der = std::make_shared<CeldaPico>(0);
  std::unique_ptr<Fuente> cadena =
      construir_cadena_master(std::make_unique<FuenteSintetica>(), estado, izq, der);
  constexpr std::size_t kMarcosPorVuelta = 4096;
  float acumulado = 0;
  std::vector<float> tanda(2 * 256);
  for (auto _ : state) {
    if (en_tandas) {
      for (std::size_t i = 0; i < kMarcosPorVuelta / 256; ++i) {
        cadena->llenar(tanda.data(), tanda.size());
        acumulado += tanda[0];
      }
    } else {
      for (std::size_t i = 0; i < 2 * kMarcosPorVuelta; ++i) acumulado += *cadena->siguiente_muestra();
    }
    benchmark::DoNotOptimize(acumulado);
  }
  const double marcos = double(state.iterations()) * kMarcosPorVuelta;
  state.counters["marcos_por_s"] = benchmark::Counter(marcos, benchmark::Counter::kIsRate);
  state.counters["tiempo_real_x"] = benchmark::Counter(marcos / kFs, benchmark::Counter::kIsRate);
}

void BM_CadenaValoresDeInicio(benchmark::State& s) { correr(s, false); }
void BM_CadenaTodoEncendido(benchmark::State& s) { correr(s, true); }
void BM_CadenaTodoEncendidoPorMuestra(benchmark::State& s) { correr(s, true, false); }

}  // namespace

BENCHMARK(BM_CadenaValoresDeInicio);
BENCHMARK(BM_CadenaTodoEncendido);
BENCHMARK(BM_CadenaTodoEncendidoPorMuestra);
BENCHMARK_MAIN();
