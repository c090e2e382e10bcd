#pragma once
// The common part of the MASTER chain's stages: each owns the source it wraps and, unless it
// says otherwise, answers the span, channel count, rate, duration, seek and the return from a
// pause as that source does.
// Interior is the wrapped source's own type, so that when it is a final stage the calls into it
// are direct ones. Like every source, a stage is built on the command thread that loads MASTER
// and then runs on the MASTER output's thread only; what it forwards blocks as the wrapped source
// does (a seek reaches the decoder, which reads the file).
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/fuente.h"

namespace corvalo {

template <class Interior>
class EtapaFuente : public Fuente {
 public:
  explicit EtapaFuente(std::unique_ptr<Interior> fuente) : fuente_(std::move(fuente)) {}

  std::optional<std::size_t> largo_tramo_actual() const override {
    return fuente_->largo_tramo_actual();
  }
  std::uint16_t canales() const override { return fuente_->canales(); }
  std::uint32_t frecuencia_muestreo() const override { return fuente_->frecuencia_muestreo(); }
  std::optional<double> duracion_total() const override { return fuente_->duracion_total(); }
  Resultado<void> buscar_posicion(double segundos) override {
    return fuente_->buscar_posicion(segundos);
  }
  std::size_t al_reanudar() override { return fuente_->al_reanudar(); }

 protected:
  std::unique_ptr<Interior> fuente_;
};

}  // namespace corvalo
