// The frame processor over the equaliser stage and a decoder stand-in.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "ayudas_cadena.h"
#include "chain/comandos_cadena.h"

using namespace corvalo;
using namespace corvalo::prueba;

namespace {
// The ceiling of the start values, -0.5 dB: 0.9440609 to seven digits.
const float kTecho = std::pow(10.0f, -0.5f / 20.0f);
}  // namespace

TEST(Procesador, LimitadorConValoresDeInicio) {
  EXPECT_NEAR(kTecho, 0.9440609f, 1e-7f);
  EstadoAudio e;
  std::vector<float> m = {1.0f, -1.0f};
  for (int i = 0; i < 4410; ++i) m.insert(m.end(), {0.1f, -0.1f});
  auto d = etapa_dsp(e, m, 2);
  EXPECT_EQ(d->version_cargada(), 0u);
  EXPECT_EQ(*d->siguiente_muestra(), kTecho);
  EXPECT_EQ(d->version_cargada(), 1u);  // the first frame reloaded
  EXPECT_EQ(d->limiter_ganancia(), kTecho);
  EXPECT_EQ(*d->siguiente_muestra(), -kTecho);
  // Recovers toward 1 with the 80 ms release: after 100 ms it has gone most of the way.
  float anterior = d->limiter_ganancia();
  for (int i = 0; i < 2 * 441; ++i) d->siguiente_muestra();
  EXPECT_GT(d->limiter_ganancia(), anterior);
  for (int i = 0; i < 2 * 3969; ++i) d->siguiente_muestra();
  const float esperado = 1.0f - (1.0f - 0.9440609f) * std::exp(-100.0f / 80.0f);
  EXPECT_NEAR(d->limiter_ganancia(), esperado, 2e-4);
}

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
  for (int i = 0; i < 3000; ++i) m.insert(m.end(), {i % 3 ? nan : 0.5f, i % 5 ? -inf : -0.5f});
  for (float x : tomar_todo(*etapa_dsp(e, m, 2))) ASSERT_TRUE(std::isfinite(x));
}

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
  auto s = tomar_todo(*etapa_dsp(e, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, -1.0f}, 6));
  const float techo = std::pow(10.0f, -6.0f / 20.0f);
  ASSERT_EQ(s.size(), 6u);
  EXPECT_FLOAT_EQ(s[5], -techo);
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(s[i], 0.1f * float(i + 1) * techo);
}

TEST(Procesador, MedidoresDeGananciaCada256Marcos) {
  EstadoAudio e;
  ConfigDsp c = todo_apagado();
  c.comp_makeup_db = 6.0f;  // compressor off: its reading is the makeup's inverse
  c.mb_activo = true;
  c.mb_bandas[2].activo = false;
  fijar_dsp(e, c);
  guardar_f32(e.medidas->ganancia_limiter_db, 99.0f);
  auto d = etapa_dsp(e, std::vector<float>(2 * 600, 0.9f), 2);
  for (int i = 0; i < 2 * 255; ++i) d->siguiente_muestra();
  EXPECT_EQ(cargar_f32(e.medidas->ganancia_limiter_db), 99.0f);
  d->siguiente_muestra();  // frame 256
  EXPECT_EQ(cargar_f32(e.medidas->ganancia_limiter_db), 0.0f);
  EXPECT_NEAR(cargar_f32(e.medidas->reduccion_comp_db), -6.0f, 1e-4);
  EXPECT_EQ(cargar_f32(e.medidas->ganancia_agc_db), 0.0f);
  EXPECT_EQ(cargar_f32(e.medidas->ganancia_mb_db[2]), 0.0f);  // band off
  EXPECT_LT(cargar_f32(e.medidas->ganancia_mb_db[0]), 0.0f);  // 0.9 DC sits in the lowest band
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
  auto d = etapa_dsp(e, std::vector<float>(2000, 0.1f), 2);
  d->siguiente_muestra();
  d->siguiente_muestra();
  EXPECT_EQ(d->version_cargada(), 1u);
  std::promise<void> tomado, soltar;
  std::thread escritor([&] {
    auto w = e.dsp->escribir();
    w->comp_activo = true;
    tomado.set_value();
    soltar.get_future().wait();
  });
  tomado.get_future().wait();
  e.dsp_version->fetch_add(1);
  d->siguiente_muestra();  // new frame: the lock is busy, nothing waits
  d->siguiente_muestra();
  EXPECT_EQ(d->version_cargada(), 1u);
  EXPECT_FALSE(d->config_local().comp_activo);
  soltar.set_value();
  escritor.join();
  d->siguiente_muestra();
  EXPECT_EQ(d->version_cargada(), 2u);
  EXPECT_TRUE(d->config_local().comp_activo);
}

TEST(Procesador, CerrojoRotoUsaLosValoresDeInicio) {
  EstadoAudio e;
  fijar_dsp(e, todo_apagado());
  try {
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
  auto d = etapa_dsp(e, std::vector<float>(48000 * 2 * 4, 0.1f), 2, 48000);
  EXPECT_EQ(d->canales(), 2);
  EXPECT_EQ(d->frecuencia_muestreo(), 48000u);
  EXPECT_DOUBLE_EQ(*d->duracion_total(), 4.0);
  d->siguiente_muestra();
  EXPECT_TRUE(d->buscar_posicion(3.0).ok());
  EXPECT_EQ(*d->largo_tramo_actual(), 48000u * 2 + 1);
  EXPECT_FALSE(d->buscar_posicion(30.0).ok());
}
