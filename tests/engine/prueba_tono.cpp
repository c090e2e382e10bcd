// The tone generator of the output test, buffer by buffer, without a server.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/tono_salida.h"

using namespace corvalo;

TEST(TonoPrueba, EstereoImparTerminaEnUnCuadroDeUnaMuestraYLaFaseSigue) {
  GeneradorTono g = crear_generador_tono(1000.0f, 2, 48000);
  EXPECT_FLOAT_EQ(g.incremento, (1000.0f * 6.2831855f) / 48000.0f);
  std::vector<float> b(7, 99.0f);
  rellenar_tono(g, std::span<float>(b));
  float fase = 0.0f;
  for (int cuadro = 0; cuadro < 4; ++cuadro) {
    const float v = std::sin(fase) * 0.18f;
    EXPECT_EQ(b[cuadro * 2], v);
    if (cuadro < 3) {
      EXPECT_EQ(b[cuadro * 2 + 1], v);  // both channels carry the same value
    }
    fase += g.incremento;
  }
  EXPECT_EQ(g.fase, fase);  // the one-sample frame moved the phase too
  // The next buffer goes on from there without a break.
  std::vector<float> sig(2);
  rellenar_tono(g, std::span<float>(sig));
  EXPECT_EQ(sig[0], std::sin(fase) * 0.18f);
}

TEST(TonoPrueba, NingunaMuestraPasaDeLaAmplitudEnNingunFormato) {
  GeneradorTono gf = crear_generador_tono(440.0f, 2, 44100);
  GeneradorTono g16 = gf, g32 = gf;
  std::vector<float> f(44100 * 2);
  std::vector<std::int16_t> s16(f.size());
  std::vector<std::int32_t> s32(f.size());
  rellenar_tono(gf, std::span<float>(f));
  rellenar_tono(g16, std::span<std::int16_t>(s16));
  rellenar_tono(g32, std::span<std::int32_t>(s32));
  float max_f = 0;
  int max16 = 0;
  std::int64_t max32 = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    max_f = std::max(max_f, std::abs(f[i]));
    max16 = std::max(max16, std::abs(int{s16[i]}));
    max32 = std::max<std::int64_t>(max32, std::llabs(s32[i]));
    EXPECT_EQ(s16[i], static_cast<std::int16_t>(f[i] * 32767.0f));
    EXPECT_EQ(s32[i], static_cast<std::int32_t>(f[i] * 2147483648.0f));
  }
  EXPECT_LE(max_f, 0.18f);
  EXPECT_GT(max_f, 0.1799f);
  EXPECT_LE(max16, static_cast<int>(0.18f * 32767.0f));
  EXPECT_LE(max32, static_cast<std::int64_t>(0.18f * 2147483648.0f));
  // A second of 440 Hz wraps the phase 440 times and keeps it below 2π.
  EXPECT_GE(gf.fase, 0.0f);
  EXPECT_LT(gf.fase, 6.2831855f);
}

TEST(TonoPrueba, FrecuenciaCeroEsSilencioYUnaNoFinitaNoRompeNada) {
  GeneradorTono g = crear_generador_tono(0.0f, 2, 48000);
  std::vector<std::int16_t> b(512, 7);
  rellenar_tono(g, std::span<std::int16_t>(b));
  for (auto s : b) EXPECT_EQ(s, 0);

  // An infinite step makes every value not a number: integers become 0.
  GeneradorTono inf = crear_generador_tono(std::numeric_limits<float>::infinity(), 2, 48000);
  GeneradorTono inf32 = inf;
  std::vector<std::int16_t> c(64, 7);
  std::vector<std::int32_t> d(64, 7);
  rellenar_tono(inf, std::span<std::int16_t>(c));
  rellenar_tono(inf32, std::span<std::int32_t>(d));
  for (std::size_t i = 2; i < c.size(); ++i) {
    EXPECT_EQ(c[i], 0);
    EXPECT_EQ(d[i], 0);
  }
}

TEST(TonoPrueba, FrecuenciaNegativaNoEnvuelveLaFase) {
  GeneradorTono g = crear_generador_tono(-440.0f, 1, 44100);
  std::vector<float> b(1000);
  rellenar_tono(g, std::span<float>(b));
  EXPECT_LT(g.fase, 0.0f);
  float fase = 0.0f;
  for (int i = 0; i < 10; ++i) fase += g.incremento;
  EXPECT_EQ(b[10], std::sin(fase) * 0.18f);
}

// Frequencies whose phase step is not finite (or whose phase grows huge): in every format each
// sample is finite and within the tone's amplitude.
TEST(TonoPrueba, NingunFormatoEscribeMuestrasNoFinitas) {
  const float inf = std::numeric_limits<float>::infinity();
  const float casos[] = {inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                         static_cast<float>(1e308), 3.4e38f, 1e30f, -1e30f};
  for (const float hz : casos) {
    for (const std::uint16_t canales : {1, 2, 6}) {
      SCOPED_TRACE(testing::Message() << hz << " Hz, " << canales << " canales");
      GeneradorTono gf = crear_generador_tono(hz, canales, 48000);
      GeneradorTono g32 = gf, g16 = gf;
      // Two buffers, so that the phase carried from one to the next is covered too.
      for (int buffer = 0; buffer < 2; ++buffer) {
        std::vector<float> f(4097, 99.0f);
        std::vector<std::int32_t> s32(f.size(), 99);
        std::vector<std::int16_t> s16(f.size(), 99);
        rellenar_tono(gf, std::span<float>(f));
        rellenar_tono(g32, std::span<std::int32_t>(s32));
        rellenar_tono(g16, std::span<std::int16_t>(s16));
        // Samples that are not finite or exceed the amplitude, per format.
        int malas_f32 = 0, malas_s32 = 0, malas_s16 = 0;
        for (std::size_t i = 0; i < f.size(); ++i) {
          if (!(std::isfinite(f[i]) && std::abs(f[i]) <= 0.18f)) ++malas_f32;
          if (std::llabs(s32[i]) > static_cast<std::int64_t>(0.18f * 2147483648.0f)) ++malas_s32;
          if (std::abs(int{s16[i]}) > static_cast<int>(0.18f * 32767.0f)) ++malas_s16;
        }
        EXPECT_EQ(malas_f32, 0);
        EXPECT_EQ(malas_s32, 0);
        EXPECT_EQ(malas_s16, 0);
      }
    }
  }
}
