// The equaliser stage over a decoder stand-in.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "chain/fuente_con_eq.h"
#include "chain/simd.h"
#include "fuente_memoria.h"

using namespace corvalo;
using namespace corvalo::prueba;

namespace {

struct Ajustes {
  std::shared_ptr<CerrojoEq> eq = std::make_shared<CerrojoEq>();
  std::shared_ptr<ContadorVersion> version = std::make_shared<ContadorVersion>(1);

  void fijar(bool activo, int modo, float preamp, std::vector<float> g) {
    ASSERT_TRUE(configurar_eq(*eq, *version, activo, static_cast<std::uint8_t>(modo), preamp, g).ok());
  }
  std::unique_ptr<FuenteConEq> etapa(std::vector<float> muestras, std::uint16_t canales,
                                     std::uint32_t fs) {
    return std::make_unique<FuenteConEq>(
        std::make_unique<FuenteMemoria>(std::move(muestras), canales, fs), eq, version);
  }
};

std::vector<float> ruido(std::size_t n, float amplitud, unsigned semilla = 7) {
  std::mt19937 g(semilla);
  std::uniform_real_distribution<float> d(-amplitud, amplitud);
  std::vector<float> r(n);
  for (auto& x : r) x = d(g);
  return r;
}

bool mismos_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The cookbook peaking filter in double, its magnitude at f.
double respuesta_db(double g, double f0, double q, double fs, double f) {
  const double a = std::pow(10.0, g / 40.0), w0 = 2 * M_PI * f0 / fs, al = std::sin(w0) / (2 * q);
  const double b0 = 1 + al * a, b1 = -2 * std::cos(w0), b2 = 1 - al * a;
  const double a0 = 1 + al / a, a1 = -2 * std::cos(w0), a2 = 1 - al / a;
  const std::complex<double> z = std::polar(1.0, -2 * M_PI * f / fs);
  const auto h = (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z);
  return 20 * std::log10(std::abs(h));
}

}  // namespace

TEST(Ecualizador, ApagadoDaLosMismosBits) {
  Ajustes a;
  a.fijar(false, 30, 6, std::vector<float>(30, 9));
  auto entrada = ruido(20000, 1.7f);
  entrada[5] = std::numeric_limits<float>::quiet_NaN();
  auto salida = tomar_todo(*a.etapa(entrada, 2, 44100));
  ASSERT_EQ(salida.size(), entrada.size());
  for (std::size_t i = 0; i < entrada.size(); ++i) ASSERT_TRUE(mismos_bits(salida[i], entrada[i])) << i;
}

TEST(Ecualizador, PlanoEsIdentidadYLimitaALaUnidad) {
  Ajustes a;
  a.fijar(true, 30, 0, std::vector<float>(30, 0));
  auto e = a.etapa({0.25f, 1.5f, -3.0f, 0.5f}, 2, 44100);
  ASSERT_EQ(e->coeficientes().size(), 30u);
  for (const auto& q : e->coeficientes()) {
    EXPECT_EQ(q.b0, 1.0f);
    EXPECT_EQ(q.b1, q.a1);
    EXPECT_EQ(q.b2, q.a2);
  }
  auto s = tomar_todo(*e);
  EXPECT_NEAR(s[0], 0.25f, 1e-6);
  EXPECT_EQ(s[1], 1.0f);
  EXPECT_EQ(s[2], -1.0f);
  EXPECT_NEAR(s[3], 0.5f, 1e-6);
}

TEST(Ecualizador, MasDoceDecibelesEnUnKilohertz) {
  Ajustes a;
  std::vector<float> g(10, 0.0f);
  g[5] = 12.0f;  // the 1 kHz band
  a.fijar(true, 10, 0, g);
  const std::uint32_t fs = 44100;
  const float amp = 0.05f;
  auto e = a.etapa(seno(1000, amp, fs, fs * 2, 2), 2, fs);
  EXPECT_EQ(e->preamp_lineal(), 1.0f);
  auto s = tomar_todo(*e);
  double pico_izq = 0, pico_der = 0;
  for (std::size_t i = fs * 2; i < s.size(); i += 2) {  // the second second, settled
    pico_izq = std::max(pico_izq, std::fabs(double(s[i])));
    pico_der = std::max(pico_der, std::fabs(double(s[i + 1])));
  }
  double esperado = 0;
  for (int k = 0; k < 10; ++k) esperado += respuesta_db(g[k], kCentros10[k], 1.414, fs, 1000);
  EXPECT_NEAR(esperado, 12.0, 0.05);
  EXPECT_NEAR(20 * std::log10(pico_izq / amp), esperado, 0.1);
  EXPECT_NEAR(20 * std::log10(pico_der / amp), esperado, 0.1);
}

TEST(Ecualizador, CoeficientesDelRecetario) {
  // +12 dB at 1 kHz in the 10-band set: A = 10^0.3, alpha = sin(2π·1000/fs)/2.828.
  const float fs = 48000;
  const CoefBiquad q = coeficientes_banda_eq(12, 1000, fs, false);
  const float a = std::pow(10.0f, 0.3f), w0 = 6.2831855f * 1000.0f / fs;
  const float alpha = std::sin(w0) / 2.828f, a0 = 1.0f + alpha / a;
  EXPECT_EQ(q.b0, (1.0f + alpha * a) / a0);
  EXPECT_EQ(q.a2, (1.0f - alpha / a) / a0);
  EXPECT_EQ(q.b1, -2.0f * std::cos(w0) / a0);
}

TEST(Ecualizador, BandasAltasSeCorrenALaFrecuenciaTope) {
  struct Caso {
    std::uint32_t fs;
    float tope;
    int primera_movida;  // index in the 30-band set
  } casos[] = {{44100, 21609.0f, 30}, {32000, 15680.0f, 28}, {22050, 10804.5f, 27}};
  for (const auto& c : casos) {
    Ajustes a;
    a.fijar(true, 30, 0, std::vector<float>(30, 6.0f));
    auto e = a.etapa({0.0f}, 1, c.fs);
    auto coef = e->coeficientes();
    for (int k = 0; k < 30; ++k) {
      const bool movida = k >= c.primera_movida;
      const CoefBiquad q =
          coeficientes_banda_eq(6.0f, movida ? c.tope : kCentros30[k], float(c.fs), true);
      EXPECT_EQ(coef[k].b0, q.b0) << c.fs << " " << k;
      EXPECT_EQ(coef[k].a1, q.a1) << c.fs << " " << k;
      // Cross-check the centre from the coefficients: cos(w0) = -a1·a0/2 with a0 = 1 + alpha/A.
      const double aa = std::pow(10.0, 6.0 / 40.0);
      const double w0 = 2 * M_PI * (movida ? c.tope : kCentros30[k]) / c.fs;
      const double al = std::sin(w0) / 8.636;
      EXPECT_NEAR(coef[k].a1, -2 * std::cos(w0) / (1 + al / aa), 1e-5) << c.fs << " " << k;
    }
  }
}

TEST(Ecualizador, MonoYSeisCanales) {
  Ajustes a;
  a.fijar(true, 10, 6, std::vector<float>(10, 12.0f));
  const float pre = std::pow(10.0f, 6.0f / 20.0f);
  // Six channels: 2 to 5 get only the preamp and the limit.
  std::vector<float> seis;
  for (int i = 0; i < 600; ++i)
    for (int c = 0; c < 6; ++c) seis.push_back(0.01f * float((i * 7 + c) % 13) - 0.06f);
  auto s = tomar_todo(*a.etapa(seis, 6, 44100));
  for (std::size_t i = 0; i < seis.size(); ++i) {
    if (i % 6 >= 2) {
      ASSERT_EQ(s[i], seis[i] * pre) << i;
    }
  }
  // Channel 0 of the 6-channel file equals a mono file of channel 0 (both use the same memories).
  std::vector<float> mono;
  for (std::size_t i = 0; i < seis.size(); i += 6) mono.push_back(seis[i]);
  auto sm = tomar_todo(*a.etapa(mono, 1, 44100));
  for (std::size_t i = 0; i < mono.size(); ++i) ASSERT_EQ(sm[i], s[i * 6]) << i;
  EXPECT_NE(sm[100], mono[100] * pre);  // and it is filtered
}

namespace {
// A decoder stand-in that changes the settings just before it gives certain samples, so that a
// change can fall between two samples of one frame.
class FuenteConCambios final : public Fuente {
 public:
  FuenteConCambios(std::vector<float> m, std::uint16_t canales, std::function<void(std::size_t)> f)
      : interior_(std::move(m), canales, 44100), cambio_(std::move(f)) {}
  std::optional<float> siguiente_muestra() override {
    cambio_(n_++);
    return interior_.siguiente_muestra();
  }
  std::optional<std::size_t> largo_tramo_actual() const override { return interior_.largo_tramo_actual(); }
  std::uint16_t canales() const override { return interior_.canales(); }
  std::uint32_t frecuencia_muestreo() const override { return 44100; }
  std::optional<double> duracion_total() const override { return std::nullopt; }
  Resultado<void> buscar_posicion(double s) override { return interior_.buscar_posicion(s); }

 private:
  FuenteMemoria interior_;
  std::function<void(std::size_t)> cambio_;
  std::size_t n_ = 0;
};
}  // namespace

TEST(Ecualizador, BloquesIgualQueMuestraPorMuestraAunConRecargas) {
  for (std::uint16_t canales : {1, 2, 3}) {
    std::vector<float> g(30);
    for (int k = 0; k < 30; ++k) g[k] = float(k % 7) * 3.0f - 9.0f;
    auto entrada = ruido(canales * 3001, 0.8f);
    // The settings change just before the decoder gives sample i, for the three i (a moved
    // slider, the switch off, the 10-band set), each i moved down to a multiple of `redondeo`.
    auto etapa = [&](Ajustes& a, std::size_t redondeo) {
      a.fijar(true, 30, 2, g);
      auto cambios = [&a, g, canales, redondeo](std::size_t i) mutable {
        for (std::size_t cambio : {1000u * canales + 1, 1500u * canales + 2, 2000u * canales})
          if (i == cambio / redondeo * redondeo) {
            g[3] = -g[3] + 1.0f;
            a.fijar(cambio != 1500u * canales + 2, cambio == 2000u * canales ? 10 : 30, -1,
                    std::vector<float>(g.begin(), g.begin() + (cambio == 2000u * canales ? 10 : 30)));
          }
      };
      return std::make_unique<FuenteConEq>(
          std::make_unique<FuenteConCambios>(entrada, canales, cambios), a.eq, a.version);
    };
    Ajustes a;
    auto uno = etapa(a, 1);
    const std::vector<float> m1 = tomar_todo(*uno);
    EXPECT_EQ(m1.size(), entrada.size());
    EXPECT_EQ(a.version->load(), 5u);
    EXPECT_EQ(uno->version_cargada(), 5u);
    // Blocks of any length, starting anywhere within a frame (so that a reload falls between
    // the samples of one frame), four or eight bands at a time. A block takes its samples from
    // the decoder in one run, then checks the counter for each: a change made while the
    // decoder gives a block applies from the block's first sample, which is where sample by
    // sample sees it when it is made just before that sample.
    for (std::size_t largo : {std::size_t(37), std::size_t(64) * canales, std::size_t(1)})
    for (bool avx : {true, false}) {
      permitir_avx(avx);
      Ajustes b, c;
      auto esperado = tomar_todo(*etapa(b, largo));
      auto tres = etapa(c, 1);
      std::vector<float> m3, bloque(largo);
      while (std::size_t n = tres->llenar_bloque(bloque.data(), largo))
        m3.insert(m3.end(), bloque.begin(), bloque.begin() + n);
      ASSERT_EQ(m3.size(), esperado.size());
      for (std::size_t i = 0; i < esperado.size(); ++i)
        ASSERT_TRUE(mismos_bits(esperado[i], m3[i])) << canales << " " << largo << " " << avx << " " << i;
      EXPECT_EQ(tres->version_cargada(), 5u);
    }
    permitir_avx(true);
  }
}

TEST(Ecualizador, RecargaLimpiaLasMemoriasYCuentaVersion) {
  Ajustes a;
  a.fijar(true, 10, 0, std::vector<float>(10, 12.0f));
  auto e = a.etapa(ruido(4000, 0.5f), 2, 44100);
  EXPECT_EQ(e->version_cargada(), 2u);
  for (int i = 0; i < 1000; ++i) e->siguiente_muestra();
  // Same settings again: still a reload, so the stage now answers as a fresh stage would.
  a.fijar(true, 10, 0, std::vector<float>(10, 12.0f));
  auto resto = tomar_todo(*e);
  EXPECT_EQ(e->version_cargada(), 3u);
  auto entrada = ruido(4000, 0.5f);
  Ajustes b;
  b.fijar(true, 10, 0, std::vector<float>(10, 12.0f));
  auto nueva = tomar_todo(*b.etapa(std::vector<float>(entrada.begin() + 1000, entrada.end()), 2, 44100));
  ASSERT_EQ(resto.size(), nueva.size());
  for (std::size_t i = 0; i < resto.size(); ++i) ASSERT_TRUE(mismos_bits(resto[i], nueva[i])) << i;
}

TEST(Ecualizador, CerrojoRotoDejaElEcualizadorComoEstaba) {
  Ajustes a;
  a.fijar(true, 10, 0, std::vector<float>(10, 12.0f));
  try {
    auto w = a.eq->escribir();
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  a.version->fetch_add(1);  // the chain sees a move but cannot read
  auto entrada = ruido(200, 0.5f);
  auto e = a.etapa(entrada, 2, 44100);
  EXPECT_FALSE(e->activo());
  EXPECT_EQ(e->version_cargada(), 0u);
  auto s = tomar_todo(*e);
  for (std::size_t i = 0; i < s.size(); ++i) ASSERT_TRUE(mismos_bits(s[i], entrada[i]));
}

TEST(Ecualizador, ReenviaFormatoYBusqueda) {
  Ajustes a;
  auto e = a.etapa(std::vector<float>(44100 * 2 * 3, 0.1f), 2, 44100);
  EXPECT_EQ(e->canales(), 2);
  EXPECT_EQ(e->frecuencia_muestreo(), 44100u);
  EXPECT_DOUBLE_EQ(*e->duracion_total(), 3.0);
  EXPECT_TRUE(e->buscar_posicion(2.0).ok());
  EXPECT_EQ(*e->largo_tramo_actual(), 44100u * 2);
  EXPECT_EQ(e->buscar_posicion(10.0).error(), "fuera del archivo");
}
