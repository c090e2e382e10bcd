#pragma once
// The peak-meter stage, outermost in the MASTER chain: raises the slot's left and right peak
// cells with each sample's magnitude (limited to 1) and hands the sample on unchanged. A mono
// source feeds both cells; channels 2 and above feed neither.
//
// Threads: built by the MASTER load (command thread); siguiente_muestra runs on the MASTER output
// thread and never blocks: it raises the cells with compare-and-exchange, while the level
// command swaps them with 0 on its own thread.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "chain/etapa_fuente.h"
#include "chain/fuente_con_dsp.h"
#include "chain/medidas.h"
#include "platform/fuente.h"

namespace corvalo {

// Interior is the type of the wrapped source: the frame processor in the MASTER chain, so that
// its per-sample call is a direct one.
template <class Interior>
class FuenteConMedidorDe final : public EtapaFuente<Interior> {
 public:
  FuenteConMedidorDe(std::unique_ptr<Interior> fuente, std::shared_ptr<CeldaF32> pico_izq,
                     std::shared_ptr<CeldaF32> pico_der)
      : EtapaFuente<Interior>(std::move(fuente)),
        pico_izq_(std::move(pico_izq)),
        pico_der_(std::move(pico_der)),
        canales_(this->fuente_->canales()) {}

  // Output thread.
  std::optional<float> siguiente_muestra() override {
    float x;
    if constexpr (requires(Interior& f, float& v) { f.tomar(v); }) {
      if (!this->fuente_->tomar(x)) return std::nullopt;
    } else {
      const std::optional<float> y = this->fuente_->siguiente_muestra();
      if (!y) return std::nullopt;
      x = *y;
    }
    const float a = std::fabs(x);
    const float m = a < 1.0f ? a : 1.0f;
    if (canales_ == 1) {
      elevar_maximo(*pico_izq_, m);
      elevar_maximo(*pico_der_, m);
    } else if (canal_actual_ == 0) {
      elevar_maximo(*pico_izq_, m);
    } else if (canal_actual_ == 1) {
      elevar_maximo(*pico_der_, m);
    }
    if (++canal_actual_ >= canales_) canal_actual_ = 0;
    return x;
  }

  // A run of samples, metered as one sample after the other would be; each cell is raised once,
  // with the largest level of its channel in the run. Output thread.
  std::size_t llenar(float* destino, std::size_t n) override {
    const std::size_t tomadas = this->fuente_->llenar(destino, n);
    float izq = 0.0f, der = 0.0f;
    if (canales_ == 1) {
      for (std::size_t i = 0; i < tomadas; ++i) {
        const float a = std::fabs(destino[i]);
        const float m = a < 1.0f ? a : 1.0f;
        if (m > izq) izq = m;
      }
      der = izq;
    } else {
      std::size_t i = 0;
      std::uint16_t c = canal_actual_;
      // Up to the first frame boundary, then whole frames, then the rest.
      for (; i < tomadas && c != 0; ++i) {
        medir(destino[i], c, izq, der);
        if (++c >= canales_) c = 0;
      }
      for (; i + canales_ <= tomadas; i += canales_) {
        medir(destino[i], 0, izq, der);
        medir(destino[i + 1], 1, izq, der);
      }
      for (; i < tomadas; ++i) {
        medir(destino[i], c, izq, der);
        if (++c >= canales_) c = 0;
      }
      canal_actual_ = c;
    }
    if (tomadas > 0) {
      elevar_maximo(*pico_izq_, izq);
      elevar_maximo(*pico_der_, der);
    }
    return tomadas;
  }

 private:
  static void medir(float x, std::uint16_t c, float& izq, float& der) {
    const float a = std::fabs(x);
    const float m = a < 1.0f ? a : 1.0f;
    if (c == 0 && m > izq) izq = m;
    if (c == 1 && m > der) der = m;
  }

  std::shared_ptr<CeldaF32> pico_izq_;
  std::shared_ptr<CeldaF32> pico_der_;
  std::uint16_t canales_;
  std::uint16_t canal_actual_ = 0;
};

using FuenteConMedidor = FuenteConMedidorDe<FuenteConDsp>;

}  // namespace corvalo
