// The MASTER chain against the frozen reference copy of its code: long signals with every kind of
// sample (pink noise, sines, silence, subnormals, NaN, infinities, overrange), settings, spectrum
// taps and seeks changed mid-stream, at several rates and channel counts, in both the eight-lane
// and the four-lane forms. Every sample handed out, every span length, and every meter
// publication (at the very pull where it happens) must be identical to the bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ayudas_cadena.h"
#include "chain/ajustes_y_medidas.h"
#include "chain/cadena_master.h"
#include "chain/simd.h"
#include "engine/estado_audio.h"
#include "referencia/cadena_master.h"
#include "referencia/simd.h"
#include "todo_encendido.h"

using namespace corvalo;
using namespace corvalo::prueba;

namespace {

// ---- Signals -------------------------------------------------------------------------------

// Segments of about a second each, cycling through kinds of material; channel c of a frame is
// a variant of the frame's material, so the channels differ.
std::vector<float> senal(std::uint16_t canales, std::uint32_t fs, double segundos,
                         std::uint32_t semilla) {
  std::mt19937 g(semilla);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  const std::size_t marcos = static_cast<std::size_t>(segundos * fs);
  std::vector<float> r;
  r.reserve(marcos * canales + 1);
  // Pink noise by a sum of filtered white noises, one generator per channel.
  std::vector<std::array<float, 7>> rosa(canales, std::array<float, 7>{});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::size_t fin_segmento = 0;
  int tipo = 0;
  float nivel = 0.3f;
  for (std::size_t i = 0; i < marcos; ++i) {
    if (i == fin_segmento) {
      tipo = static_cast<int>(g() % 7);
      nivel = 0.05f + 0.6f * (u(g) + 1.0f);
      fin_segmento = i + fs / 3 + g() % (fs);
    }
    const double t = static_cast<double>(i) / fs;
    for (std::uint16_t c = 0; c < canales; ++c) {
      float v = 0.0f;
      std::array<float, 7>& b = rosa[c];
      const float w = u(g);
      b[0] = 0.99886f * b[0] + w * 0.0555179f;
      b[1] = 0.99332f * b[1] + w * 0.0750759f;
      b[2] = 0.96900f * b[2] + w * 0.1538520f;
      b[3] = 0.86650f * b[3] + w * 0.3104856f;
      b[4] = 0.55000f * b[4] + w * 0.5329522f;
      b[5] = -0.7616f * b[5] - w * 0.0168980f;
      const float rosa_v = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362f) * 0.11f;
      b[6] = w * 0.115926f;
      const double f1 = 55.0 * (1 + c), f2 = 997.0 + 31.0 * c, f3 = 7040.0 - 100.0 * c;
      const float senos = static_cast<float>(0.5 * std::sin(2 * M_PI * f1 * t) +
                                             0.3 * std::sin(2 * M_PI * f2 * t) +
                                             0.2 * std::sin(2 * M_PI * f3 * t));
      switch (tipo) {
        case 0: v = nivel * rosa_v; break;                          // pink noise
        case 1: v = nivel * senos; break;                           // sines
        case 2: v = 0.0f; break;                                    // silence
        case 3: v = 1e-39f * u(g); break;                           // subnormals
        case 4: v = (c % 2 ? -1.0f : 1.0f) * 3.0f * nivel * senos; break;  // overrange
        case 5: v = nivel * rosa_v + (c == 0 ? 0.4f * senos : 0.0f); break;  // lopsided
        default: {  // noise with NaN, infinities and overrange spikes sprinkled in
          v = nivel * rosa_v;
          const unsigned d = g() % 4000;
          if (d == 0) v = nan;
          else if (d == 1) v = inf;
          else if (d == 2) v = -inf;
          else if (d == 3) v = 8.0f;
          else if (d == 4) v = -nan;
        }
      }
      r.push_back(v);
    }
  }
  r.push_back(0.25f);  // a last frame cut short (for more than one channel)
  return r;
}

// ---- Settings ------------------------------------------------------------------------------

struct Evento {
  std::size_t muestra = 0;  // applied before this pull
  enum Tipo { kEq, kDsp, kModo, kBuscar } tipo = kEq;
  bool eq_activo = true;
  std::uint8_t eq_modo = 30;
  float preamp = 0;
  std::vector<float> ganancias;
  PedidoDsp dsp;
  std::uint32_t modo = 0;
  double segundos = 0;
};

// Random settings over (and a little past) the ranges the commands store; switches mostly on.
PedidoDsp dsp_al_azar(std::mt19937& g) {
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  auto entre = [&](float lo, float hi) { return lo + (hi - lo) * u(g); };
  auto si = [&] { return u(g) < 0.7f; };
  PedidoDsp p;
  p.mb_activo = si();
  for (int k = 0; k < 5; ++k)
    p.mb_bandas.push_back({si() ? 1.0f : 0.0f, entre(-50, 0), entre(1, 10), entre(1, 100),
                           entre(40, 1000), entre(-6, 6)});
  if (u(g) < 0.2f) p.mb_bandas[1][2] = 1.0f;  // a band at ratio 1
  p.agc_activo = si();
  p.agc_objetivo = entre(-30, -12);
  p.agc_max = entre(0, 12);
  p.agc_min = entre(-18, 0);
  p.agc_recuperacion = entre(500, 10000);
  p.agc_gate = entre(-65, -30);
  p.comp_activo = si();
  p.comp_threshold_db = entre(-60, 0);
  p.comp_ratio = entre(1, 20);
  p.comp_attack_ms = entre(0.5f, 200);
  p.comp_release_ms = entre(20, 2000);
  p.comp_makeup_db = entre(-12, 12);
  p.limiter_activo = si();
  p.limiter_ceiling_db = entre(-12, 0);
  p.limiter_release_ms = entre(10, 1000);
  p.hpf_activo = si();
  p.hpf_hz = entre(10, 70);
  p.exciter_activo = si();
  p.exciter_amount = entre(0, 0.6f);
  p.exciter_freq_hz = entre(2000, 13000);
  p.stereo_activo = si();
  p.stereo_width = entre(0, 1.6f);
  p.mono_bass_activo = si();
  p.mono_bass_hz = entre(50, 260);
  return p;
}

// All on from the first sample (the benchmarks' settings), then a change every 0.2 to 1.5 s (never on a frame boundary
// by design: any sample index), with the spectrum switched between its taps and seeks.
std::vector<Evento> guion(std::size_t muestras, std::uint32_t fs, std::uint16_t canales,
                          std::uint32_t semilla) {
  std::mt19937 g(semilla);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<Evento> r;
  Evento eq;
  eq.tipo = Evento::kEq;
  eq.preamp = -2;
  for (int k = 0; k < 30; ++k) eq.ganancias.push_back(banco::ganancia_todo_encendido(k));
  r.push_back(eq);
  Evento dsp;
  dsp.tipo = Evento::kDsp;
  dsp.dsp = banco::pedido_todo_encendido();
  r.push_back(dsp);
  Evento modo;
  modo.tipo = Evento::kModo;
  modo.modo = 2;
  r.push_back(modo);
  // A first stretch long enough for several transforms with everything on.
  std::size_t i = static_cast<std::size_t>(3.0 * fs * canales) + 1;
  while (i < muestras) {
    Evento e;
    e.muestra = i;
    const float d = r.size() % 6 == 5 ? 1.0f : u(g);  // every sixth change at least is a seek
    if (d < 0.3f) {
      e.tipo = Evento::kEq;
      e.eq_activo = u(g) < 0.85f;
      e.eq_modo = u(g) < 0.6f ? 30 : 10;
      e.preamp = -14 + 28 * u(g);
      for (int k = 0; k < e.eq_modo; ++k) e.ganancias.push_back(-13 + 26 * u(g));
    } else if (d < 0.65f) {
      e.tipo = Evento::kDsp;
      e.dsp = u(g) < 0.25f ? banco::pedido_todo_encendido() : dsp_al_azar(g);
    } else if (d < 0.9f) {
      e.tipo = Evento::kModo;
      e.modo = static_cast<std::uint32_t>(g() % 4);  // 3 is stored as 2
    } else {
      e.tipo = Evento::kBuscar;
      // Near where the play would be without seeks: back a little or ahead a little.
      const double aqui = static_cast<double>(i / canales) / fs;
      e.segundos = std::max(0.0, aqui - 2.0 + 2.5 * u(g));
    }
    r.push_back(e);
    i += static_cast<std::size_t>((0.2 + 1.3 * u(g)) * fs * canales) + g() % 7;
  }
  return r;
}

void aplicar(const Evento& e, EstadoAudio& estado) {
  switch (e.tipo) {
    case Evento::kEq:
      ASSERT_TRUE(
          configurar_eq(*estado.eq, *estado.eq_version, e.eq_activo, e.eq_modo, e.preamp, e.ganancias)
              .ok());
      break;
    case Evento::kDsp:
      ASSERT_TRUE(configurar_dsp(*estado.dsp, *estado.dsp_version, e.dsp).ok());
      break;
    case Evento::kModo:
      fijar_modo_espectro(*estado.medidas, e.modo);
      break;
    case Evento::kBuscar:
      break;  // done on the chain by the caller
  }
}

// ---- Meters --------------------------------------------------------------------------------

// A bit pattern no publication writes (a NaN with a payload of its own), put back into every
// published cell once it has been compared, so that each publication is seen when it happens.
constexpr std::uint32_t kSenuelo = 0x7fa5c3e1u;

struct Celda {
  const char* nombre;
  std::atomic<std::uint32_t>* c;
  std::uint32_t vacio;  // what the cell holds when nothing was written since it was compared
};

struct Cadena {
  EstadoAudio estado;
  std::shared_ptr<CeldaPico> izq = std::make_shared<CeldaPico>(0);
  std::shared_ptr<CeldaPico> der = std::make_shared<CeldaPico>(0);
  std::unique_ptr<Fuente> fuente;
  std::vector<Celda> celdas;

  // Every cell the chain writes, in a fixed order, each set to its empty value. The peaks are
  // emptied as the meter commands empty them; the published values get the decoy.
  Cadena() {
    MedidasCompartidas& m = *estado.medidas;
    celdas = {{"pico_izq", izq.get(), 0u},
              {"pico_der", der.get(), 0u},
              {"pico_entrada", &m.pico_entrada, 0u},
              {"pico_salida", &m.pico_salida, 0u},
              {"ganancia_agc_db", &m.ganancia_agc_db, kSenuelo},
              {"reduccion_comp_db", &m.reduccion_comp_db, kSenuelo},
              {"ganancia_limiter_db", &m.ganancia_limiter_db, kSenuelo}};
    for (auto& c : m.ganancia_mb_db) celdas.push_back({"ganancia_mb_db", &c, kSenuelo});
    for (auto& c : m.espectro) celdas.push_back({"espectro", &c, kSenuelo});
    for (Celda& c : celdas) c.c->store(c.vacio);
  }
};

std::string bits(std::uint32_t b) {
  std::ostringstream o;
  o << std::bit_cast<float>(b) << " (0x" << std::hex << b << ")";
  return o.str();
}

// Compares every cell of the two chains and empties those that hold something; answers the
// first difference, or an empty text.
std::string comparar_celdas(Cadena& ref, Cadena& nueva) {
  std::string error;
  for (std::size_t i = 0; i < ref.celdas.size(); ++i) {
    Celda& a = ref.celdas[i];
    Celda& b = nueva.celdas[i];
    const std::uint32_t x = a.c->load(std::memory_order_relaxed);
    const std::uint32_t y = b.c->load(std::memory_order_relaxed);
    if (x != y && error.empty())
      error = std::string(a.nombre) + " " + std::to_string(i) + ": referencia " + bits(x) +
              ", cadena " + bits(y);
    if (x != a.vacio) a.c->store(a.vacio, std::memory_order_relaxed);
    if (y != b.vacio) b.c->store(b.vacio, std::memory_order_relaxed);
  }
  const std::uint32_t k1 = ref.estado.medidas->contador_espectro.load();
  const std::uint32_t k2 = nueva.estado.medidas->contador_espectro.load();
  if (k1 != k2 && error.empty())
    error = "contador_espectro: referencia " + std::to_string(k1) + ", cadena " + std::to_string(k2);
  return error;
}

// ---- The cases -----------------------------------------------------------------------------

struct Caso {
  const char* nombre;
  std::uint16_t canales;
  std::uint32_t fs;
  double segundos;
  std::uint32_t semilla;
};

const Caso kCasos[] = {
    {"Estereo44100", 2, 44100, 40.0, 1},
    {"Estereo48000", 2, 48000, 20.0, 2},
    {"Estereo96000", 2, 96000, 15.0, 3},
    {"Estereo22050", 2, 22050, 25.0, 4},
    {"Mono44100", 1, 44100, 20.0, 5},
    {"Seis48000", 6, 48000, 8.0, 6},
};

class BitExacta : public testing::TestWithParam<std::tuple<Caso, bool>> {};

TEST_P(BitExacta, CadenaIgualALaReferencia) {
  const auto [caso, avx] = GetParam();
  permitir_avx(avx);
  referencia::permitir_avx(true);
  const auto muestras =
      std::make_shared<const std::vector<float>>(senal(caso.canales, caso.fs, caso.segundos, caso.semilla));
  const std::vector<Evento> eventos = guion(muestras->size(), caso.fs, caso.canales, caso.semilla);

  Cadena ref, nueva;
  std::size_t siguiente = 0;
  // The events before the first sample come before the chains are built, as a load finds them.
  while (siguiente < eventos.size() && eventos[siguiente].muestra == 0) {
    aplicar(eventos[siguiente], ref.estado);
    aplicar(eventos[siguiente], nueva.estado);
    ++siguiente;
  }
  ref.fuente = referencia::construir_cadena_master(
      std::make_unique<FuenteMemoria>(*muestras, caso.canales, caso.fs), ref.estado, ref.izq, ref.der);
  nueva.fuente = construir_cadena_master(
      std::make_unique<FuenteMemoria>(*muestras, caso.canales, caso.fs), nueva.estado, nueva.izq,
      nueva.der);
  ASSERT_EQ(comparar_celdas(ref, nueva), "");

  // The new chain is pulled one sample at a time and in runs of random length (as the player
  // takes them), the reference always one sample at a time; after each pull or run the two
  // must have handed out the same samples, hold the same span and have published the same.
  std::mt19937 g(caso.semilla);
  std::vector<float> lote_ref(1024), lote_nuevo(1024);
  std::size_t tirada = 0, busquedas = 0, espectros = 0, lotes = 0;
  for (bool fin = false; !fin;) {
    while (siguiente < eventos.size() && eventos[siguiente].muestra <= tirada) {
      const Evento& e = eventos[siguiente++];
      if (e.tipo == Evento::kBuscar) {
        const bool a = ref.fuente->buscar_posicion(e.segundos).ok();
        const bool b = nueva.fuente->buscar_posicion(e.segundos).ok();
        ASSERT_EQ(a, b) << caso.nombre << " búsqueda antes de la muestra " << tirada;
        ++busquedas;
      } else {
        aplicar(e, ref.estado);
        aplicar(e, nueva.estado);
      }
    }
    std::size_t pedidas = 1;
    if (g() % 2 == 0) {
      pedidas = 2 + g() % (lote_ref.size() - 1);
      if (siguiente < eventos.size())
        pedidas = std::min(pedidas, std::max<std::size_t>(eventos[siguiente].muestra - tirada, 1));
    }
    std::size_t dadas_ref = 0, dadas = 0;
    for (; dadas_ref < pedidas; ++dadas_ref) {
      const std::optional<float> x = ref.fuente->siguiente_muestra();
      if (!x) break;
      lote_ref[dadas_ref] = *x;
    }
    if (pedidas == 1) {
      if (const std::optional<float> y = nueva.fuente->siguiente_muestra()) {
        lote_nuevo[0] = *y;
        dadas = 1;
      }
    } else {
      dadas = nueva.fuente->llenar(lote_nuevo.data(), pedidas);
      ++lotes;
    }
    ASSERT_EQ(dadas_ref, dadas) << caso.nombre << " fin tras la muestra " << tirada;
    for (std::size_t i = 0; i < dadas; ++i)
      if (std::bit_cast<std::uint32_t>(lote_ref[i]) != std::bit_cast<std::uint32_t>(lote_nuevo[i]))
        FAIL() << caso.nombre << " muestra " << tirada + i << ": referencia "
               << bits(std::bit_cast<std::uint32_t>(lote_ref[i])) << ", cadena "
               << bits(std::bit_cast<std::uint32_t>(lote_nuevo[i]));
    fin = dadas < pedidas;
    tirada += dadas;
    const std::string error = comparar_celdas(ref, nueva);
    if (!error.empty()) FAIL() << caso.nombre << " tras la muestra " << tirada << ": " << error;
    if (ref.fuente->largo_tramo_actual() != nueva.fuente->largo_tramo_actual())
      FAIL() << caso.nombre << " largo del tramo tras la muestra " << tirada;
    espectros = ref.estado.medidas->contador_espectro.load();
  }
  EXPECT_GT(lotes, 100u);
  // The run went through what it was meant to: seeks, transforms, and past the whole signal.
  EXPECT_GT(busquedas, 0u);
  EXPECT_GT(espectros, 3u);
  EXPECT_GE(tirada, muestras->size() / 2);
  permitir_avx(true);
}

std::string nombre_caso(const testing::TestParamInfo<BitExacta::ParamType>& i) {
  return std::string(std::get<0>(i.param).nombre) + (std::get<1>(i.param) ? "Avx" : "SinAvx");
}

INSTANTIATE_TEST_SUITE_P(Cadena, BitExacta,
                         testing::Combine(testing::ValuesIn(kCasos), testing::Bool()), nombre_caso);

}  // namespace
