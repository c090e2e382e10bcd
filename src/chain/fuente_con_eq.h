#pragma once
// The graphic equaliser stage: the innermost stage of the MASTER chain, wrapping the decoder.
// A 10- or 30-band set of peaking biquads with a preamp on channels 0 and 1; the settings are
// reloaded whenever the equaliser's version counter moves, checked before every sample.
//
// Threads: built by the MASTER load (command thread), which loads the settings under the read
// lock; every other member runs on the MASTER output thread. Per sample it loads the counter
// without a lock; when the counter moved it waits for the read lock while a command holds the
// write lock (only as long as the command stores its values), copies the settings and computes
// the coefficients after releasing it. The accessors are for the thread that pulls the stage.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "chain/ajustes_y_medidas.h"
#include "chain/configuracion.h"
#include "chain/etapa_fuente.h"
#include "platform/fuente.h"

namespace corvalo {

inline constexpr float kDosPi = 6.2831855f;

struct CoefBiquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // already divided by a0
};

struct MemoriaBiquad {
  float z1 = 0, z2 = 0;
};

// Nominal centre frequencies of the two band sets.
inline constexpr std::array<float, 10> kCentros10 = {31.5f, 63,   125,  250,  500,
                                                     1000,  2000, 4000, 8000, 16000};
inline constexpr std::array<float, 30> kCentros30 = {
    25,   31.5f, 40,   50,   63,   80,   100,  125,  160,   200,   250,   315,   400,   500,   630,
    800,  1000,  1250, 1600, 2000, 2500, 3150, 4000, 5000,  6300,  8000,  10000, 12500, 16000, 20000};

// The peaking filter of one band, in 32-bit floats: gain in dB (limited to ±12), nominal centre,
// sample rate, and the set it belongs to (30 bands use the narrower Q). Bands above 0.49 of the
// sample rate are computed at that frequency.
CoefBiquad coeficientes_banda_eq(float ganancia_db, float centro_hz, float frecuencia_hz,
                                 bool treinta_bandas);

class FuenteConEq final : public EtapaFuente<Fuente> {
 public:
  FuenteConEq(std::unique_ptr<Fuente> fuente, std::shared_ptr<CerrojoEq> eq,
              std::shared_ptr<ContadorVersion> eq_version);

  // Output thread; may wait for the read lock (above).
  std::optional<float> siguiente_muestra() override {
    std::optional<float> x = fuente_->siguiente_muestra();
    if (!x) return std::nullopt;
    recalcular_eq(false);
    const std::uint16_t c = canal_actual_;
    if (++canal_actual_ == canales_) canal_actual_ = 0;
    if (!activo_) return x;
    return procesar(*x, c);
  }

  // Takes up to n samples into destino, each exactly as siguiente_muestra would give it (the
  // settings checked before every sample), and answers how many were taken: fewer only at the
  // end of the decoder. Each channel's run of samples goes through the band cascade as a
  // wavefront, every band working on its own sample at each step, which keeps every band's
  // arithmetic and order as they are while the bands no longer wait for each other. Output
  // thread (the frame processor asks for its frames this way); may wait for the read lock.
  std::size_t llenar_bloque(float* destino, std::size_t n);

  // Reloads the settings when the counter moved (always when forced): forced by the constructor,
  // on the output thread otherwise.
  void recalcular_eq(bool forzar) {
    const std::uint64_t v = eq_version_->load(std::memory_order_acquire);
    if (!forzar && v == version_cargada_) return;
    recargar(v);
  }

  // What the stage is running with.
  bool activo() const { return activo_; }
  float preamp_lineal() const { return preamp_lineal_; }
  std::span<const CoefBiquad> coeficientes() const { return {coef_.data(), n_bandas_}; }
  std::uint64_t version_cargada() const { return version_cargada_; }
  // True when the counter has moved past the settings in use: the next sample reloads them.
  bool ajustes_por_cargar() const {
    return eq_version_->load(std::memory_order_acquire) != version_cargada_;
  }

 private:
  // Copies the settings under the read lock and rebuilds the coefficients; `version` is the
  // counter as loaded before the copy. A broken lock leaves everything as it was.
  void recargar(std::uint64_t version);

  float filtrar(float x, MemoriaBiquad* z) const {
    for (std::size_t k = 0; k < n_bandas_; ++k) {
      const CoefBiquad& q = coef_[k];
      const float y = q.b0 * x + z[k].z1;
      z[k].z1 = q.b1 * x - q.a1 * y + z[k].z2;
      z[k].z2 = q.b2 * x - q.a2 * y;
      x = y;
    }
    return x;
  }

  static float limitar_unidad(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

  float procesar(float x, std::uint16_t c) {
    x = x * preamp_lineal_;
    if (c == 0 || canales_ == 1)
      x = filtrar(x, mem0_.data());
    else if (c == 1)
      x = filtrar(x, mem1_.data());
    return limitar_unidad(x);
  }

  // Filters samples [desde, hasta) of a block whose sample i is channel (primero + i) mod canales.
  void procesar_bloque(float* m, std::size_t desde, std::size_t hasta, std::uint16_t primero);
  // One channel's samples datos[0], datos[paso] ... through preamp, cascade and limit.
  void filtrar_en_onda(float* datos, std::size_t cuenta, std::size_t paso, MemoriaBiquad* z) const;
  // The same for channels 0 and 1 together, cuenta samples of each, in one wavefront.
  void filtrar_par_en_onda(float* datos0, float* datos1, std::size_t cuenta, std::size_t paso);

  std::shared_ptr<CerrojoEq> eq_;
  std::shared_ptr<ContadorVersion> eq_version_;
  std::uint64_t version_cargada_ = 0;
  bool activo_ = false;
  float preamp_lineal_ = 1.0f;
  std::array<CoefBiquad, 30> coef_{};
  std::size_t n_bandas_ = 0;
  std::array<MemoriaBiquad, 30> mem0_{};
  std::array<MemoriaBiquad, 30> mem1_{};
  float frecuencia_hz_;
  std::uint16_t canales_;
  std::uint16_t canal_actual_ = 0;
};

}  // namespace corvalo
