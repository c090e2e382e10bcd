// The five-band compressor on its own.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "chain/compresor_multibanda.h"

using namespace corvalo;

namespace {
// The empty braces give every band the default settings of its type.
std::array<BandaMultibanda, 5> bandas_de_inicio() { return {}; }
}  // namespace

TEST(Multibanda, RampaDe25Milisegundos) {
  CompresorMultibanda mb(2);
  auto b = bandas_de_inicio();
  mb.recalcular(b, 44100);
  float marco[2] = {0.0f, 0.0f};
  for (int i = 0; i < 1102; ++i) mb.procesar_multibanda(marco, 2, true, b, 44100);
  // 25 ms at 44100 Hz are 1102.5 frames, so the mix is still short of 1 after 1102 and reaches it
  // on the next one.
  EXPECT_LT(mb.mezcla(), 1.0f);
  mb.procesar_multibanda(marco, 2, true, b, 44100);
  EXPECT_EQ(mb.mezcla(), 1.0f);  // frame 1103
  // Loud signal: the gains fall; switching off fades out and only at rest do they return to 1.
  for (int i = 0; i < 2000; ++i) {
    float m[2] = {0.9f, 0.9f};
    mb.procesar_multibanda(m, 2, true, b, 44100);
  }
  EXPECT_LT(mb.ganancia(0), 0.9f);
  // The fade out takes the same 1103 frames. The gains must hold until the mix is 0, since setting
  // them to 1 earlier would make the level jump while the compressed signal is still heard.
  for (int i = 0; i < 1102; ++i) {
    float m[2] = {0.9f, 0.9f};
    mb.procesar_multibanda(m, 2, false, b, 44100);
  }
  EXPECT_GT(mb.mezcla(), 0.0f);
  EXPECT_NE(mb.ganancia(0), 1.0f);
  float m[2] = {0.9f, 0.9f};
  mb.procesar_multibanda(m, 2, false, b, 44100);
  EXPECT_EQ(mb.mezcla(), 0.0f);
  EXPECT_EQ(mb.ganancia(0), 1.0f);
  EXPECT_EQ(m[0], 0.9f);  // at rest the frame is untouched
}

// Even with every band off the signal is split and summed again. The output is compared sample by
// sample from the first frame, so the split may add neither delay nor phase shift.
TEST(Multibanda, BandasApagadasSumanLaEntrada) {
  CompresorMultibanda mb(2);
  auto b = bandas_de_inicio();
  for (auto& x : b) x.activo = false;
  mb.recalcular(b, 44100);
  std::mt19937 g(3);
  std::uniform_real_distribution<float> d(-1, 1);
  double peor = 0;
  for (int i = 0; i < 20000; ++i) {
    float m[2] = {d(g), d(g)};
    const float e0 = m[0], e1 = m[1];
    mb.procesar_multibanda(m, 2, true, b, 44100);
    peor = std::max({peor, std::fabs(double(m[0]) - e0), std::fabs(double(m[1]) - e1)});
  }
  EXPECT_LT(peor, 1e-5);
}

TEST(Multibanda, BandaApagadaPasaSinGananciaNiMakeupYLasDemasSeEnlazan) {
  // A loud left bass and a quiet right: both channels' bass gets the same gain.
  auto b = bandas_de_inicio();
  for (auto& x : b) x.makeup_db = 6.0f;
  b[4].activo = false;
  CompresorMultibanda mb(2);
  mb.recalcular(b, 48000);
  for (int i = 0; i < 48000; ++i) {
    const float bajo = 0.9f * std::sin(6.2831855f * 40.0f * float(i) / 48000.0f);
    // The right channel is 40 dB below the left. With a gain of its own it would be compressed
    // differently, and the 1 to 100 relation checked below would break.
    float m[2] = {bajo, 0.01f * bajo};
    mb.procesar_multibanda(m, 2, true, b, 48000);
    if (i > 40000) {
      ASSERT_NEAR(m[1], 0.01f * m[0], 1e-6f);
    }
  }
  EXPECT_LT(mb.ganancia(0), 0.8f);
  EXPECT_EQ(mb.ganancia(4), 1.0f);
}

TEST(Multibanda, RelacionUnoSoloAplicaMakeup) {
  auto b = bandas_de_inicio();
  for (auto& x : b) {
    x.ratio = 1.0f;
    x.makeup_db = -6.0f;
  }
  CompresorMultibanda mb(1);
  mb.recalcular(b, 44100);
  float ultimo = 0;
  // 5000 frames are about 113 ms, well past the 25 ms fade in, so the last sample shows the full
  // makeup.
  for (int i = 0; i < 5000; ++i) {
    float m[1] = {0.8f};
    mb.procesar_multibanda(m, 1, true, b, 44100);
    ultimo = m[0];
  }
  // The reported gain leaves the makeup out: it stays at exactly 1 while the output drops by 6 dB,
  // from 0.8 to about 0.401.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(mb.ganancia(k), 1.0f);
  EXPECT_NEAR(ultimo, 0.8f * std::pow(10.0f, -6.0f / 20.0f), 1e-5);
}
