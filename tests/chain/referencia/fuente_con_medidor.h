// Frozen copy of the MASTER chain's code as it stood before its speed work, in its own namespace:
// the bit-exactness test compares the chain against it. Not to be changed.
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

#include "referencia/etapa_fuente.h"
#include "referencia/fuente_con_dsp.h"
#include "chain/medidas.h"
#include "platform/fuente.h"

namespace corvalo::referencia {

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
    const std::optional<float> x = this->fuente_->siguiente_muestra();
    if (!x) return std::nullopt;
    const float a = std::fabs(*x);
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

 private:
  std::shared_ptr<CeldaF32> pico_izq_;
  std::shared_ptr<CeldaF32> pico_der_;
  std::uint16_t canales_;
  std::uint16_t canal_actual_ = 0;
};

using FuenteConMedidor = FuenteConMedidorDe<FuenteConDsp>;

}  // namespace corvalo::referencia
