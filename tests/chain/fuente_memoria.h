/*
 * Supplies chain tests with a source that reads from a vector, a sine generator to fill it and a
 * function to drain a source. The source's only changing state is pos_, which counts samples
 * rather than frames. Reads advance it, seeks set it, and the remaining length is derived from it.
 */
#pragma once
// A decoder stand-in for the chain's tests: plays a list of interleaved samples once.
#include <cstdint>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/fuente.h"

namespace corvalo::prueba {

class FuenteMemoria final : public Fuente {
 public:
  FuenteMemoria(std::vector<float> muestras, std::uint16_t canales, std::uint32_t frecuencia)
      : muestras_(std::move(muestras)), canales_(canales), frecuencia_(frecuencia) {}

  std::optional<float> siguiente_muestra() override {
    if (pos_ >= muestras_.size()) return std::nullopt;
    return muestras_[pos_++];
  }
  std::optional<std::size_t> largo_tramo_actual() const override {
    return muestras_.size() - pos_;
  }
  std::uint16_t canales() const override { return canales_; }
  std::uint32_t frecuencia_muestreo() const override { return frecuencia_; }
  std::optional<double> duracion_total() const override {
    // The integer division drops an incomplete last frame: 88200 stereo samples at 44100 Hz last
    // 1.0 s.
    return static_cast<double>(muestras_.size() / canales_) / frecuencia_;
  }
  Resultado<void> buscar_posicion(double segundos) override {
    // Truncating to a whole frame keeps pos_ on the first channel: 0.5 s of stereo at 44100 Hz is
    // frame 22050, sample 44100. The exact end is accepted, and the next read gives nothing.
    const std::size_t marco = static_cast<std::size_t>(segundos * frecuencia_);
    if (marco * canales_ > muestras_.size()) return fallo("fuera del archivo");
    pos_ = marco * canales_;
    return {};
  }
  std::size_t posicion() const { return pos_; }

 private:
  std::vector<float> muestras_;
  std::uint16_t canales_;
  std::uint32_t frecuencia_;
  std::size_t pos_ = 0;
};

// Pulls everything a source gives.
inline std::vector<float> tomar_todo(Fuente& f) {
  std::vector<float> r;
  while (auto x = f.siguiente_muestra()) r.push_back(*x);
  return r;
}

// Interleaved sine on every channel.
inline std::vector<float> seno(float hz, float amplitud, std::uint32_t fs, std::size_t marcos,
                               std::uint16_t canales) {
  std::vector<float> r;
  r.reserve(marcos * canales);
  for (std::size_t i = 0; i < marcos; ++i) {
    const float v = static_cast<float>(amplitud * std::sin(2.0 * 3.14159265358979323846 * hz *
                                                           static_cast<double>(i) / fs));
    for (std::uint16_t c = 0; c < canales; ++c) r.push_back(v);
  }
  return r;
}

}  // namespace corvalo::prueba
