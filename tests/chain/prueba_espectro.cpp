// The spectrum analyser: bands, levels, picks, mode changes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "ayudas_cadena.h"
#include "chain/analizador_espectro.h"
#include "chain/simd.h"

using namespace corvalo;
using namespace corvalo::prueba;

namespace {
// Groups the bin numbers by the band that takes them. Bin 0, the constant part of the signal, is
// left out, and a negative band means that the bin belongs to none.
std::vector<std::vector<std::size_t>> bins_por_banda(float fs) {
  std::vector<std::vector<std::size_t>> r(31);
  for (std::size_t j = 1; j < 4096; ++j) {
    const int k = banda_de_bin(j, fs);
    if (k >= 0) r[k].push_back(j);
  }
  return r;
}

std::array<float, 31> niveles(const MedidasCompartidas& m) {
  std::array<float, 31> r{};
  for (int k = 0; k < 31; ++k) r[k] = cargar_f32(m.espectro[k]);
  return r;
}

// Each call starts the sine again at phase zero while the analyser keeps what it has collected, so
// calls with the same mode add up towards a block of 8192 frames. Both channels carry the same
// value, so the pick between them cannot affect the level.
void alimentar_seno(AnalizadorEspectro& a, MedidasCompartidas& m, float hz, float amp, float fs,
                    std::size_t marcos, std::uint32_t modo = 1) {
  for (std::size_t i = 0; i < marcos; ++i) {
    const float v = float(amp * std::sin(2 * M_PI * hz * double(i) / fs));
    const float marco[2] = {v, v};
    a.alimentar_espectro(marco, 2, modo, fs, m);
  }
}
}  // namespace

TEST(Espectro, BinesPorBanda) {
  auto b = bins_por_banda(44100);
  // Bins are 44100 / 8192 = 5.38 Hz apart, which puts bin 4 at 21.5 Hz and bin 3337 at about 17964
  // Hz.
  EXPECT_EQ(b[0], std::vector<std::size_t>{4});
  EXPECT_EQ(b[30].front(), 3337u);
  EXPECT_EQ(b[30].back(), 4095u);
  for (int k = 0; k < 31; ++k) EXPECT_FALSE(b[k].empty()) << k;

  b = bins_por_banda(48000);
  EXPECT_EQ(b[0], std::vector<std::size_t>{3});
  const std::size_t ultimo = b[30].back();
  EXPECT_LT(ultimo, 4095u);
  EXPECT_NEAR(double(ultimo + 1) * 48000 / 8192, 22600, 30);  // bins from about 22.6 kHz are ignored

  b = bins_por_banda(96000);
  // Bins are now 11.7 Hz apart, so a narrow low band can fall between two of them and stay empty
  // while its neighbours get one.
  EXPECT_TRUE(b[0].empty());
  EXPECT_TRUE(b[2].empty());
  EXPECT_FALSE(b[1].empty());
  EXPECT_FALSE(b[3].empty());
}

TEST(Espectro, SenoDeUnKilohertz) {
  for (float fs : {44100.0f, 48000.0f}) {
    MedidasCompartidas m;
    AnalizadorEspectro a(fs);
    alimentar_seno(a, m, 1000, 1.0f, fs, 8192);
    EXPECT_EQ(m.contador_espectro.load(), 1u);
    auto n = niveles(m);
    // At 44100 Hz the tone lies between bins 185 and 186, so a full-scale sine has to read 0 dB
    // even away from a bin's centre.
    EXPECT_NEAR(n[17], 0.0f, 0.05f) << fs;
    EXPECT_LT(n[15], -30.0f);
    EXPECT_LT(n[19], -30.0f);
    // The first block was complete, so this one holds only the half-amplitude sine: 20·log10(0.5)
    // = -6.02 dB.
    alimentar_seno(a, m, 1000, 0.5f, fs, 8192);
    EXPECT_EQ(m.contador_espectro.load(), 2u);
    EXPECT_NEAR(cargar_f32(m.espectro[17]), -6.02f, 0.05f) << fs;
  }
}

TEST(Espectro, SilencioEsMenos120) {
  MedidasCompartidas m;
  AnalizadorEspectro a(44100);
  const float cero[2] = {0, 0};
  for (int i = 0; i < 8192; ++i) a.alimentar_espectro(cero, 2, 2, 44100, m);
  for (float v : niveles(m)) EXPECT_EQ(v, -120.0f);
}

// The sample with the larger magnitude wins with its sign kept, and a tie goes to the second
// channel. NaN and infinity are passed over, and a frame with no finite sample gives 0.
TEST(Espectro, MuestraElegida) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct {
    std::vector<float> marco;
    float esperada;
  } casos[] = {{{0.3f, -0.5f}, -0.5f}, {{0.5f, -0.5f}, -0.5f}, {{-0.5f, 0.5f}, 0.5f},
               {{nan, 0.2f}, 0.2f},    {{nan, nan}, 0.0f},     {{INFINITY, -0.1f}, -0.1f},
               {{0.7f}, 0.7f}};
  for (const auto& c : casos)
    EXPECT_EQ(elegir_muestra(c.marco.data(), std::uint16_t(c.marco.size())), c.esperada);
}

TEST(Espectro, ModoCeroNoTocaNadaYUnCambioReempieza) {
  MedidasCompartidas m;
  AnalizadorEspectro a(44100);
  alimentar_seno(a, m, 1000, 1.0f, 44100, 8192);
  const auto antes = niveles(m);
  // 20000 frames would fill two blocks, yet mode 0 must publish none.
  alimentar_seno(a, m, 1000, 0.5f, 44100, 20000, 0);
  EXPECT_EQ(m.contador_espectro.load(), 1u);
  EXPECT_EQ(niveles(m), antes);
  alimentar_seno(a, m, 1000, 0.5f, 44100, 100, 1);
  // Had the 100 frames of mode 1 been kept, 100 + 8191 would pass 8192 and publish here. Only the
  // single frame fed below completes the block.
  alimentar_seno(a, m, 1000, 0.5f, 44100, 8191, 2);  // the switch restarts the collection
  EXPECT_EQ(m.contador_espectro.load(), 1u);
  EXPECT_EQ(niveles(m), antes);
  alimentar_seno(a, m, 1000, 0.5f, 44100, 1, 2);
  EXPECT_EQ(m.contador_espectro.load(), 2u);
}

TEST(Espectro, ContadorDaLaVuelta) {
  MedidasCompartidas m;
  m.contador_espectro.store(4294967295u);
  AnalizadorEspectro a(44100);
  alimentar_seno(a, m, 440, 0.1f, 44100, 8192);
  // The unsigned counter goes from 2^32 - 1 to 0, so a reader can test it for a change but not for
  // growth.
  EXPECT_EQ(m.contador_espectro.load(), 0u);
}

TEST(Espectro, DesdeElProcesadorEnSusDosTomas) {
  EstadoAudio e;
  e.medidas->modo_espectro.store(1);
  // Input tap sees the equaliser's output; the output tap sees the limiter's.
  auto d = etapa_dsp(e, seno(1000, 1.0f, 44100, 8192 * 2, 2), 2);
  // 8192 * 2 samples are 8192 stereo frames, one block. The signal holds exactly two, so the
  // second spectrum needs every frame left after the mode changes.
  for (int i = 0; i < 8192 * 2; ++i) d->siguiente_muestra();
  EXPECT_EQ(e.medidas->contador_espectro.load(), 1u);
  EXPECT_NEAR(cargar_f32(e.medidas->espectro[17]), 0.0f, 0.05f);
  e.medidas->modo_espectro.store(2);
  tomar_todo(*d);
  EXPECT_EQ(e.medidas->contador_espectro.load(), 2u);
  // The expected value works out to -0.5 dB, the limiter's ceiling.
  EXPECT_NEAR(cargar_f32(e.medidas->espectro[17]), 20 * std::log10(std::pow(10.0f, -0.5f / 20.0f)), 0.1f);
}

TEST(Espectro, TransformadaConTablasIgualBitABit) {
  std::vector<float> re1(8192), im1(8192);
  for (int i = 0; i < 8192; ++i) {
    re1[i] = std::sin(0.37f * float(i)) * 0.5f + float(i % 17) * 0.01f;
    im1[i] = (i % 5) ? 0.0f : 0.25f;
  }
  const auto re0 = re1, im0 = im1;
  fft_8192(re1.data(), im1.data());
  TablasFft t;
  for (bool avx : {true, false}) {
    permitir_avx(avx);
    auto re2 = re0, im2 = im0;
    fft_8192(re2.data(), im2.data(), t);
    // Bits are compared because == would let 0 and -0 pass as equal.
    for (int i = 0; i < 8192; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(re1[i]), std::bit_cast<std::uint32_t>(re2[i])) << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(im1[i]), std::bit_cast<std::uint32_t>(im2[i])) << i;
    }
  }
  // The switch outlives this test, so it is put back for those that follow.
  permitir_avx(true);
}
