// The frame processor over the equaliser stage and a decoder stand-in.
#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <functional>
#include <future>
#include <limits>
#include <thread>

#include "ayudas_cadena.h"
#include "chain/ajustes_y_medidas.h"

using namespace corvalo;
using namespace corvalo::prueba;

namespace {
// The ceiling of the start values, -0.5 dB: 0.9440609 to seven digits.
const float kTecho = std::pow(10.0f, -0.5f / 20.0f);
}  // namespace

// One full-scale stereo frame followed by a quiet tail shows both halves of the limiter: an attack
// with no delay, then an exponential release. The 4420 quiet frames reach just past frame 4410,
// which is 100 ms at 44100 Hz.
TEST(Procesador, LimitadorConValoresDeInicio) {
  EXPECT_NEAR(kTecho, 0.9440609f, 1e-7f);
  EstadoAudio e;
  std::vector<float> m = {1.0f, -1.0f};
  for (int i = 0; i < 4420; ++i) m.insert(m.end(), {0.1f, -0.1f});
  auto d = etapa_dsp(e, m, 2);
  EXPECT_EQ(d->version_cargada(), 0u);
  auto s = tomar_todo(*d);
  EXPECT_EQ(d->version_cargada(), 1u);  // the first frame reloaded
  EXPECT_EQ(s[0], kTecho);              // the gain drops in that very frame
  EXPECT_EQ(s[1], -kTecho);
  // Then it recovers toward 1 with the 80 ms release.
  const float r = std::exp(-1.0f / (0.08f * 44100.0f));
  // One release step. 80 ms is 3528 frames, so r is about 0.999717 and the gain moves from
  // 0.944061 to about 0.944077.
  EXPECT_NEAR(s[2], 0.1f * ((1.0f - r) + kTecho * r), 1e-7f);
  // The distance to 1 shrinks by r on each frame, which gives a closed form. After 4410 frames
  // r^4410 is about 0.2865, so the gain is about 0.984. The tolerance is wider here because
  // rounding builds up over thousands of steps.
  const float tras_100ms = 1.0f - (1.0f - kTecho) * std::pow(r, 4410.0f);
  EXPECT_NEAR(s[2 * 4410], 0.1f * tras_100ms, 2e-6f);
  EXPECT_NEAR(s[2 * 4410 + 1], -0.1f * tras_100ms, 2e-6f);
}

// With every stage off, the output is still clamped to [-1, 1]. Mono can be compared exactly, but
// stereo frames pass through mid/side and back, so 0.3 and -0.7 may come back with a rounding
// error.
TEST(Procesador, TodoApagadoRecortaAFondoDeEscala) {
  EstadoAudio e;
  fijar_dsp(e, todo_apagado());
  auto mono = tomar_todo(*etapa_dsp(e, {1.5f, -3.0f, 0.25f}, 1));
  EXPECT_EQ(mono, (std::vector<float>{1.0f, -1.0f, 0.25f}));
  auto est = tomar_todo(*etapa_dsp(e, {1.5f, -3.0f, 0.3f, -0.7f}, 2));
  EXPECT_EQ(est[0], 1.0f);
  EXPECT_EQ(est[1], -1.0f);
  EXPECT_NEAR(est[2], 0.3f, 1e-7);
  EXPECT_NEAR(est[3], -0.7f, 1e-7);
}

TEST(Procesador, NaNEsCeroYNoCuentaEnElPico) {
  EstadoAudio e;
  fijar_dsp(e, todo_apagado());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The finite samples are 0.25 and -0.5 because halves and quarters survive the mid/side round
  // trip exactly, which allows exact comparison. Both peaks must read 0.5, so the infinity counts
  // no more than the NaN does.
  auto s = tomar_todo(*etapa_dsp(e, {nan, 0.25f, inf, -0.5f}, 2));
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_EQ(s[1], 0.25f);
  EXPECT_EQ(s[2], 0.0f);
  EXPECT_EQ(s[3], -0.5f);
  EXPECT_EQ(cargar_f32(e.medidas->pico_entrada), 0.5f);
  EXPECT_EQ(cargar_f32(e.medidas->pico_salida), 0.5f);
  // With everything on as well nothing that is not a number comes out.
  ConfigDsp c;
  c.mb_activo = c.agc_activo = c.comp_activo = c.hpf_activo = c.exciter_activo = true;
  c.stereo_activo = c.mono_bass_activo = true;
  fijar_dsp(e, c);
  std::vector<float> m;
  // The left channel is finite on one frame in three and the right on one in five. Frames with
  // both, one or no usable samples therefore all reach the filters and envelopes, where a single
  // NaN kept in their state would spoil everything after it.
  for (int i = 0; i < 3000; ++i) m.insert(m.end(), {i % 3 ? nan : 0.5f, i % 5 ? -inf : -0.5f});
  for (float x : tomar_todo(*etapa_dsp(e, m, 2))) ASSERT_TRUE(std::isfinite(x));
}

// Five samples in two channels make two whole frames and one of a single sample. The remaining
// length must fall by one per sample handed out, wherever the rest is waiting, and the run is not
// exhausted while the last sample is still held.
TEST(Procesador, MarcoFinalIncompletoSeEntregaEntero) {
  EstadoAudio e;
  fijar_dsp(e, todo_apagado());
  auto d = etapa_dsp(e, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 2);
  EXPECT_EQ(*d->largo_tramo_actual(), 5u);
  d->siguiente_muestra();
  EXPECT_EQ(*d->largo_tramo_actual(), 4u);  // 3 in the decoder, 1 held
  d->siguiente_muestra();
  d->siguiente_muestra();
  d->siguiente_muestra();
  EXPECT_FALSE(d->tramo_agotado());
  EXPECT_EQ(*d->siguiente_muestra(), 0.5f);  // a one-sample frame skips mid/side
  EXPECT_TRUE(d->tramo_agotado());
  EXPECT_FALSE(d->siguiente_muestra());
}

TEST(Procesador, SeisCanalesUnaGananciaParaTodos) {
  EstadoAudio e;
  ConfigDsp c = todo_apagado();
  c.limiter_activo = true;
  c.limiter_ceiling_db = -6.0f;
  fijar_dsp(e, c);
  // The loudest channel sets the gain for the whole frame. The peak of 1.0 needs about 0.501 to
  // meet -6 dB, so 0.1 becomes about 0.050 and 0.5 about 0.251, which keeps the balance between
  // channels.
  auto s = tomar_todo(*etapa_dsp(e, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, -1.0f}, 6));
  const float techo = std::pow(10.0f, -6.0f / 20.0f);
  ASSERT_EQ(s.size(), 6u);
  EXPECT_FLOAT_EQ(s[5], -techo);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(s[i], 0.1f * float(i + 1) * techo);
}

TEST(Procesador, MedidoresDeGananciaCada256Marcos) {
  for (std::uint16_t canales : {1, 2}) {
    EstadoAudio e;
    ConfigDsp c = todo_apagado();
    c.comp_makeup_db = 6.0f;  // compressor off: its reading is the makeup's inverse
    c.mb_activo = true;
    c.mb_bandas[2].activo = false;
    fijar_dsp(e, c);
    // 99 dB marks the cell as not yet written, so the test can tell the exact pull at which the
    // meters are first published.
    guardar_f32(e.medidas->ganancia_limiter_db, 99.0f);
    auto d = etapa_dsp(e, std::vector<float>(canales * 600, 0.9f), canales);
    // Frames are processed kMarcosPorBloque at a time, as they are pulled.
    static_assert(256 % kMarcosPorBloque == 0);
    // Stops at the last sample before the block that contains frame 256. With blocks of 64 frames,
    // for instance, that is 192 frames; the next pull processes the whole block and publishes,
    // although it hands out just one sample.
    for (std::size_t i = 0; i < canales * (256 - kMarcosPorBloque); ++i) d->siguiente_muestra();
    EXPECT_EQ(cargar_f32(e.medidas->ganancia_limiter_db), 99.0f);
    d->siguiente_muestra();  // processes frames up to the 256th
    EXPECT_EQ(cargar_f32(e.medidas->ganancia_limiter_db), 0.0f);
    EXPECT_NEAR(cargar_f32(e.medidas->reduccion_comp_db), -6.0f, 1e-4);
    EXPECT_EQ(cargar_f32(e.medidas->ganancia_agc_db), 0.0f);
    EXPECT_EQ(cargar_f32(e.medidas->ganancia_mb_db[2]), 0.0f);  // band off
    EXPECT_LT(cargar_f32(e.medidas->ganancia_mb_db[0]), 0.0f);  // 0.9 DC sits in the lowest band
  }
}

TEST(Procesador, AgcRetieneBajoElUmbralYVuelveAUnoApagado) {
  EstadoAudio e;
  ConfigDsp c = todo_apagado();
  c.agc_activo = true;
  fijar_dsp(e, c);
  std::vector<float> m;
  for (int i = 0; i < 2 * 44100; ++i) m.push_back(i % 2 ? 0.5f : -0.5f);    // loud: pulled down
  for (int i = 0; i < 8 * 44100; ++i) m.push_back(i % 2 ? 1e-4f : -1e-4f);  // below the gate
  auto d = etapa_dsp(e, m, 1);
  for (int i = 0; i < 2 * 44100; ++i) d->siguiente_muestra();
  EXPECT_LT(d->agc_ganancia(), 0.5f);
  // The held gain is read after six quiet seconds, so any movement while the measured level falls
  // past the gate is over. The seventh second must then leave it identical, and the eighth is kept
  // for the glide with the AGC off.
  for (int i = 0; i < 6 * 44100; ++i) d->siguiente_muestra();
  const float retenida = d->agc_ganancia();
  for (int i = 0; i < 44100; ++i) d->siguiente_muestra();
  EXPECT_EQ(d->agc_ganancia(), retenida);  // silence is never pulled up
  c.agc_activo = false;
  fijar_dsp(e, c);
  tomar_todo(*d);
  // Off, it glides back toward unity with the recovery time.
  EXPECT_LT(std::fabs(d->agc_ganancia() - 1.0f), std::fabs(retenida - 1.0f));
  EXPECT_NE(d->agc_ganancia(), 1.0f);
}

TEST(Procesador, CerrojoOcupadoEsperaAlMarcoSiguiente) {
  EstadoAudio e;
  const std::size_t bloque = 2 * kMarcosPorBloque;
  // The first pull processes a whole block with version 1. Each later run of one block's worth of
  // samples ends on the first sample of the next block, so it includes exactly one new chance to
  // reload.
  auto d = etapa_dsp(e, std::vector<float>(10 * bloque, 0.1f), 2);
  d->siguiente_muestra();
  EXPECT_EQ(d->version_cargada(), 1u);
  std::promise<void> tomado, soltar;
  std::thread escritor([&] {
    auto w = e.dsp->escribir();
    w->comp_activo = true;
    tomado.set_value();
    soltar.get_future().wait();
  });
  // The version may go up only once the writer really holds the lock. Otherwise the processor
  // could reload before the lock is taken, and the busy case would not be exercised.
  tomado.get_future().wait();
  e.dsp_version->fetch_add(1);
  for (std::size_t i = 0; i < bloque; ++i) d->siguiente_muestra();  // new frames: nothing waits
  EXPECT_EQ(d->version_cargada(), 1u);
  EXPECT_FALSE(d->config_local().comp_activo);
  soltar.set_value();
  escritor.join();
  for (std::size_t i = 0; i < bloque; ++i) d->siguiente_muestra();
  EXPECT_EQ(d->version_cargada(), 2u);
  EXPECT_TRUE(d->config_local().comp_activo);
}

TEST(Procesador, CerrojoRotoUsaLosValoresDeInicio) {
  EstadoAudio e;
  fijar_dsp(e, todo_apagado());
  try {
    // The exception destroys the write guard while the stack unwinds, which leaves the lock marked
    // as broken. The stored settings have everything off and would let 1.0 through unchanged, so
    // an output at the ceiling proves that the start values are in use.
    auto w = e.dsp->escribir();
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  auto d = etapa_dsp(e, {1.0f, -1.0f, 1.0f, -1.0f}, 2);
  EXPECT_EQ(*d->siguiente_muestra(), kTecho);  // start values: the limiter is on
  EXPECT_EQ(d->version_cargada(), 0u);              // and every frame tries again
}

TEST(Procesador, ReenviaFormatoYBusqueda) {
  EstadoAudio e;
  fijar_dsp(e, todo_apagado());
  std::vector<float> m(48000 * 2 * 4);
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = float(i % 1000) * 1e-4f;
  m.push_back(0.5f);  // an odd sample count: the last frame holds one sample
  auto d = etapa_dsp(e, m, 2, 48000);
  EXPECT_EQ(d->canales(), 2);
  EXPECT_EQ(d->frecuencia_muestreo(), 48000u);
  EXPECT_DOUBLE_EQ(*d->duracion_total(), 4.0);
  EXPECT_NEAR(*d->siguiente_muestra(), m[0], 1e-7);
  EXPECT_TRUE(d->buscar_posicion(3.0).ok());
  // The seek lands on sample 288000 of 384001, which leaves 96001 in the decoder. The right-hand
  // sample of the frame in hand makes 96002. Finishing that frame keeps the channels aligned,
  // while other frames already processed in the block are dropped.
  EXPECT_EQ(*d->largo_tramo_actual(), 48000u * 2 + 2);  // the decoder's rest and one held sample
  EXPECT_NEAR(*d->siguiente_muestra(), m[1], 1e-7);     // the rest of the frame in hand
  EXPECT_NEAR(*d->siguiente_muestra(), m[3 * 48000 * 2], 1e-7);
  EXPECT_FALSE(d->buscar_posicion(30.0).ok());
  EXPECT_NEAR(*d->siguiente_muestra(), m[3 * 48000 * 2 + 1], 1e-7);  // a refused seek drops nothing
  // Near the end: the one-sample frame and its held samples survive a seek in the middle.
  EXPECT_TRUE(d->buscar_posicion(4.0).ok());
  // Four seconds is sample 384000, the lone sample at the end. The previous frame had been handed
  // out completely, so nothing comes before it.
  EXPECT_EQ(*d->siguiente_muestra(), 0.5f);
  EXPECT_FALSE(d->siguiente_muestra());
}

namespace {
// A decoder stand-in that runs a function just before it gives each sample.
class FuenteConGancho final : public Fuente {
 public:
  FuenteConGancho(std::vector<float> m, std::function<void(std::size_t)> f)
      : interior_(std::move(m), 2, 44100), gancho_(std::move(f)) {}
  std::optional<float> siguiente_muestra() override {
    // The count is of samples asked of the decoder, not of samples handed out by the chain. A hook
    // therefore fires at the same point of the input however far ahead the processor reads.
    gancho_(n_++);
    return interior_.siguiente_muestra();
  }
  std::optional<std::size_t> largo_tramo_actual() const override { return interior_.largo_tramo_actual(); }
  std::uint16_t canales() const override { return 2; }
  std::uint32_t frecuencia_muestreo() const override { return 44100; }
  std::optional<double> duracion_total() const override { return std::nullopt; }
  Resultado<void> buscar_posicion(double s) override { return interior_.buscar_posicion(s); }

 private:
  FuenteMemoria interior_;
  std::function<void(std::size_t)> gancho_;
  std::size_t n_ = 0;
};

// The variant shifts the thresholds and the ceiling so that each reload changes the sound. With 2,
// the compressor threshold is -22 dB, the ceiling -1.2 dB and the first band's threshold -28 dB.
// Band 3 stays off so that active and inactive bands are mixed.
ConfigDsp todo_encendido(float variante) {
  ConfigDsp c;
  c.mb_activo = c.agc_activo = c.comp_activo = c.hpf_activo = c.exciter_activo = true;
  c.stereo_activo = c.mono_bass_activo = true;
  c.comp_threshold_db = -24.0f + variante;
  c.comp_makeup_db = 3.0f;
  c.stereo_width = 1.3f;
  c.exciter_amount = 0.3f;
  c.limiter_ceiling_db = -1.0f - variante * 0.1f;
  for (int k = 0; k < 5; ++k) {
    c.mb_bandas[k].threshold_db = -30.0f + 3.0f * float(k) + variante;
    c.mb_bandas[k].makeup_db = 1.0f;
  }
  c.mb_bandas[3].activo = false;
  return c;
}
}  // namespace

// Runs the same signal and the same mid-stream changes through the processor twice, in passes over
// a block and frame by frame. Samples and meters must agree to the bit, so any reordering of work
// in the passes must keep each frame's arithmetic and the frame at which a change takes effect.
TEST(Procesador, EnPasadasIgualQueMarcoAMarco) {
  std::vector<float> m;
  for (int i = 0; i < 80000; ++i) {
    const float t = float(i) / 44100.0f;
    const float env = (i / 5000) % 3 == 0 ? 0.05f : 0.9f;  // loud and quiet stretches
    m.push_back(env * std::sin(6.2831855f * 60.0f * t) + 0.2f * std::sin(6.2831855f * 3000.0f * t));
    m.push_back(env * 0.7f * std::sin(6.2831855f * 61.0f * t) + 0.1f * std::sin(6.2831855f * 9000.0f * t));
  }
  m[1001] = std::numeric_limits<float>::quiet_NaN();
  m[5003] = -std::numeric_limits<float>::infinity();
  m.push_back(0.5f);  // a last frame of one sample

  struct Corrida {
    EstadoAudio e;
    std::vector<float> salida;
    std::vector<std::array<std::uint32_t, 43>> medidas;
  };
  auto correr = [&](bool en_pasadas) {
    // The run lives on the heap because the hook and the chain use its state by reference, and the
    // caller still reads its counter after the chain is gone.
    auto r = std::make_unique<Corrida>();
    EstadoAudio& e = r->e;
    {
      std::vector<float> g(30);
      for (int k = 0; k < 30; ++k) g[k] = float(k % 5) * 2.0f - 4.0f;
      // This throws because the ASSERT macros return without a value and cannot be used in a
      // lambda that returns one.
      if (!configurar_eq(*e.eq, *e.eq_version, true, 30, 1.0f, g).ok()) throw std::logic_error("eq");
    }
    fijar_dsp(e, todo_encendido(0));
    e.medidas->modo_espectro.store(1);
    auto gancho = [&e](std::size_t i) {
      // Sample 30001 is the right channel of frame 15000, so the new settings arrive when half of
      // that frame has already been read.
      if (i == 30001) fijar_dsp(e, todo_encendido(2));  // inside a frame
      if (i == 50000) {
        ConfigDsp c = todo_encendido(1);
        c.mb_activo = c.agc_activo = c.comp_activo = false;  // ramps and glides
        fijar_dsp(e, c);
        e.medidas->modo_espectro.store(2);
      }
      if (i == 70000) fijar_dsp(e, todo_encendido(3));
      if (i == 100000) e.medidas->modo_espectro.store(0);
      if (i == 120000) e.medidas->modo_espectro.store(2);
    };
    auto eq = std::make_unique<FuenteConEq>(std::make_unique<FuenteConGancho>(m, gancho), e.eq,
                                            e.eq_version);
    FuenteConDsp d(std::move(eq), e.dsp, e.dsp_version, e.medidas);
    d.procesar_en_pasadas(en_pasadas);
    while (auto x = d.siguiente_muestra()) {
      r->salida.push_back(*x);
      if (r->salida.size() % 128 == 1) {  // right after each block is processed
        std::array<std::uint32_t, 43> celdas{};
        std::size_t j = 0;
        celdas[j++] = e.medidas->modo_espectro.load();
        for (auto& c : e.medidas->espectro) celdas[j++] = c.load();
        celdas[j++] = e.medidas->contador_espectro.load();
        for (auto& c : e.medidas->ganancia_mb_db) celdas[j++] = c.load();
        // The peaks are emptied at each reading so that a snapshot covers one block. Left to
        // accumulate, an early loud block would hide differences in later, quieter ones.
        celdas[j++] = e.medidas->pico_entrada.exchange(0);
        celdas[j++] = e.medidas->pico_salida.exchange(0);
        celdas[j++] = e.medidas->ganancia_agc_db.load();
        celdas[j++] = e.medidas->reduccion_comp_db.load();
        celdas[j++] = e.medidas->ganancia_limiter_db.load();
        r->medidas.push_back(celdas);
      }
    }
    return r;
  };
  auto a = correr(true);
  auto b = correr(false);
  ASSERT_EQ(a->salida.size(), m.size());
  ASSERT_EQ(b->salida.size(), m.size());
  // Comparing bit patterns also tells 0 from -0, which compare equal as floats.
  for (std::size_t i = 0; i < m.size(); ++i)
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a->salida[i]), std::bit_cast<std::uint32_t>(b->salida[i])) << i;
  ASSERT_EQ(a->medidas.size(), b->medidas.size());
  for (std::size_t i = 0; i < a->medidas.size(); ++i) ASSERT_EQ(a->medidas[i], b->medidas[i]) << i;
  // Makes sure several spectra were published, so that equal snapshots are not merely two sets of
  // untouched cells.
  EXPECT_GT(a->e.medidas->contador_espectro.load(), 5u);
}
