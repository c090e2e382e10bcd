// Settings changed from another thread while a MASTER chain is pulled on this one: every copy the
// chain takes is one whole command's settings, and the last command is always picked up.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <thread>

#include "ayudas_cadena.h"
#include "chain/cadena_master.h"
#include "chain/ajustes_y_medidas.h"
#include "chain/fuente_con_medidor.h"

using namespace corvalo;
using namespace corvalo::prueba;

namespace {

// A decoder that never ends: a quiet two-tone signal.
class FuenteInfinita final : public Fuente {
 public:
  std::optional<float> siguiente_muestra() override {
    const float v = 0.3f * std::sin(0.05f * float(n_ % 4096)) + ((n_ & 1) ? 0.2f : -0.2f);
    ++n_;
    return v;
  }
  std::optional<std::size_t> largo_tramo_actual() const override { return std::nullopt; }
  std::uint16_t canales() const override { return 2; }
  std::uint32_t frecuencia_muestreo() const override { return 44100; }
  std::optional<double> duracion_total() const override { return std::nullopt; }
  Resultado<void> buscar_posicion(double) override { return {}; }

 private:
  std::uint64_t n_ = 0;
};

// Processor settings that all derive from one number, so that a torn copy shows.
ConfigDsp dsp_numero(int i) {
  ConfigDsp c;
  const float f = float(i % 97);
  c.agc_objetivo = -12.0f - f * 0.1f;
  c.comp_threshold_db = -f * 0.5f;
  c.comp_ratio = 1.0f + f * 0.1f;
  c.limiter_ceiling_db = -f * 0.1f;
  c.hpf_hz = 15.0f + f * 0.25f;
  c.stereo_width = f / 97.0f;
  c.comp_activo = c.exciter_activo = c.mb_activo = (i % 2) == 0;
  for (auto& b : c.mb_bandas) b.threshold_db = -f * 0.25f;
  return c;
}

int numero_de(const ConfigDsp& c) { return int(std::lround(-c.comp_threshold_db * 2.0f)); }

bool coherente(const ConfigDsp& c) {
  const ConfigDsp inicio;
  if (c.comp_threshold_db == inicio.comp_threshold_db && c.comp_ratio == inicio.comp_ratio &&
      c.hpf_hz == inicio.hpf_hz && c.limiter_ceiling_db == inicio.limiter_ceiling_db)
    return true;  // what the chain starts with
  const int i = numero_de(c);
  const ConfigDsp e = dsp_numero(i);
  bool ok = c.agc_objetivo == e.agc_objetivo && c.comp_ratio == e.comp_ratio &&
            c.limiter_ceiling_db == e.limiter_ceiling_db && c.hpf_hz == e.hpf_hz &&
            c.stereo_width == e.stereo_width;
  for (const auto& b : c.mb_bandas) ok = ok && b.threshold_db == e.mb_bandas[0].threshold_db;
  return ok;
}

}  // namespace

TEST(Concurrencia, AjustesCambiadosMientrasSeTiraDeLaCadena) {
  auto estado = std::make_shared<EstadoAudio>();
  estado->medidas->modo_espectro.store(2);
  // The equaliser: preamp p and every gain p, p an integer from -12 to 12; the expected
  // coefficients of every p are known beforehand.
  std::map<float, std::vector<CoefBiquad>> esperados;
  for (int p = -12; p <= 12; ++p) {
    std::vector<CoefBiquad> q;
    for (float fc : kCentros30) q.push_back(coeficientes_banda_eq(float(p), fc, 44100, true));
    esperados[std::pow(10.0f, float(p) / 20.0f)] = q;
  }

  auto eq = std::make_unique<FuenteConEq>(std::make_unique<FuenteInfinita>(), estado->eq,
                                          estado->eq_version);
  FuenteConEq* eq_ptr = eq.get();
  auto dsp_u = std::make_unique<FuenteConDsp>(std::move(eq), estado->dsp, estado->dsp_version,
                                              estado->medidas);
  FuenteConDsp* dsp = dsp_u.get();
  auto pico_izq = std::make_shared<CeldaPico>(0), pico_der = std::make_shared<CeldaPico>(0);
  FuenteConMedidor cadena(std::move(dsp_u), pico_izq, pico_der);

  constexpr int kCambios = 4000;
  std::atomic<bool> fin{false};
  std::thread escritor([&] {
    for (int i = 1; i <= kCambios; ++i) {
      const float p = float(i % 25 - 12);
      ASSERT_TRUE(configurar_eq(*estado->eq, *estado->eq_version, true, 30, p,
                                std::vector<float>(30, p))
                      .ok());
      ASSERT_TRUE(configurar_dsp(*estado->dsp, *estado->dsp_version, pedido_de(dsp_numero(i))).ok());
      if (i % 8 == 0) std::this_thread::yield();
    }
    fin.store(true);
  });
  std::thread lector([&] {  // the meter commands, as the page polls them
    while (!fin.load()) {
      leer_medidas_dsp(*estado->medidas);
      leer_espectro(*estado->medidas);
      vaciar_celda(*pico_izq);
    }
  });

  std::uint64_t muestras = 0;
  bool torcido = false;
  auto revisar = [&] {
    if (eq_ptr->activo()) {
      auto it = esperados.find(eq_ptr->preamp_lineal());
      if (it == esperados.end()) return false;
      auto q = eq_ptr->coeficientes();
      for (std::size_t k = 0; k < q.size(); ++k)
        if (q[k].b0 != it->second[k].b0 || q[k].a2 != it->second[k].a2) return false;
    }
    return dsp->version_cargada() == 0 || coherente(dsp->config_local());
  };
  while (!fin.load() || muestras < 200000) {
    for (int i = 0; i < 64; ++i) {
      auto x = cadena.siguiente_muestra();
      ASSERT_TRUE(x && std::isfinite(*x));
    }
    muestras += 64;
    if (!revisar()) torcido = true;
  }
  escritor.join();
  lector.join();
  EXPECT_FALSE(torcido);

  // No reload is missed: a frame taken after the last command runs with exactly its settings.
  // The processor may still hold up to a whole block of frames processed before that command;
  // once those are handed out, the next sample starts a new block from the equaliser.
  for (std::size_t i = 0; i < kMarcosPorBloque * 2; ++i) ASSERT_TRUE(cadena.siguiente_muestra());
  EXPECT_EQ(estado->eq_version->load(), 1u + kCambios);
  EXPECT_EQ(estado->dsp_version->load(), 1u + kCambios);
  EXPECT_EQ(eq_ptr->version_cargada(), 1u + kCambios);
  EXPECT_EQ(dsp->version_cargada(), 1u + kCambios);
  EXPECT_EQ(numero_de(dsp->config_local()), kCambios % 97);
  EXPECT_EQ(eq_ptr->preamp_lineal(), std::pow(10.0f, float(kCambios % 25 - 12) / 20.0f));
  EXPECT_TRUE(revisar());
}
