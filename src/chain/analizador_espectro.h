#pragma once
// The 31-band spectrum of MASTER: one sample per frame (the frame's largest finite sample), an
// 8192-point Hann-windowed FFT every 8192 picks, bin powers summed into one-third-octave bands
// from 20 Hz to 20 kHz and published in dB.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "chain/medidas.h"

namespace corvalo {

inline constexpr std::size_t kPuntosEspectro = 8192;

// The band (0 to 30) that bin j (1 to 4095) of an 8192-point transform at fs feeds, or -1 when
// the bin falls outside every band.
int banda_de_bin(std::size_t j, float fs);

// In-place radix-2 decimation-in-time forward FFT of 8192 points, twiddles by recurrence.
void fft_8192(float* re, float* im);

// The same transform with the bit-reversal and the twiddle sequences precomputed (by the same
// recurrence, so the results are bit for bit those of fft_8192).
struct TablasFft {
  TablasFft();
  std::vector<std::uint16_t> inverso;
  std::vector<float> giro_re, giro_im;  // stage L's L/2 twiddles start at offset L/2 - 1
};
void fft_8192(float* re, float* im, const TablasFft& tablas);
// The same for points already in bit-reversed order (its stages only).
void fft_8192_invertida(float* re, float* im, const TablasFft& tablas);

class AnalizadorEspectro {
 public:
  // fs is the rate of every frame this analyser will see: the bin-to-band map is built once.
  explicit AnalizadorEspectro(float fs);

  void alimentar_espectro(const float* marco, std::uint16_t n, std::uint32_t modo, float fs,
                          MedidasCompartidas& medidas);

  // alimentar_espectro in two parts, for a run of frames with one mode: fijar_modo once, at
  // the run's first frame (a change of mode restarts the collection), answering whether the
  // mode is on; then, when it is, anotar with each frame's pick.
  bool fijar_modo(std::uint32_t modo) {
    if (modo != modo_anterior_) {
      indice_ = 0;
      modo_anterior_ = modo;
    }
    return modo != 0;
  }
  // Each windowed pick goes straight to its bit-reversed place, where the transform's
  // permutation would move it (the imaginary parts are all 0, which it leaves as they are).
  void anotar(float v, float fs, MedidasCompartidas& medidas) {
    re_[tablas_.inverso[indice_]] = v * ventana_[indice_];
    if (++indice_ < kPuntosEspectro) [[likely]] return;
    indice_ = 0;
    transformar_y_publicar(fs, medidas);
  }
  // anotar for n frames' picks in order.
  void anotar_varias(const float* v, std::size_t n, float fs, MedidasCompartidas& medidas) {
    for (std::size_t i = 0; i < n;) {
      const std::size_t k = std::min(n - i, kPuntosEspectro - indice_);
      const std::uint16_t* lugar = tablas_.inverso.data() + indice_;
      const float* w = ventana_.data() + indice_;
      for (std::size_t j = 0; j < k; ++j) re_[lugar[j]] = v[i + j] * w[j];
      indice_ += k;
      i += k;
      if (indice_ == kPuntosEspectro) {
        indice_ = 0;
        transformar_y_publicar(fs, medidas);
      }
    }
  }

  std::size_t indice_escritura() const { return indice_; }

 private:
  void transformar_y_publicar(float fs, MedidasCompartidas& medidas);

  std::vector<float> re_, im_, ventana_;
  TablasFft tablas_;
  std::vector<std::int8_t> banda_;  // per bin, for the rate given at construction
  float fs_mapa_;
  std::size_t indice_ = 0;
  std::uint32_t modo_anterior_ = 0;
};

// The one sample a frame gives the analysis: the finite sample of largest magnitude with its
// sign, the later channel on equal magnitudes; 0 when none is finite.
float elegir_muestra(const float* marco, std::uint16_t n);
// The same for each of `marcos` stereo frames, written with selections rather than branches
// (which channel wins changes from frame to frame), so that the frames go several at a time.
inline void elegir_muestras_pares(const float* x, std::size_t marcos, float* destino) {
  constexpr float kMayorFinito = 3.40282347e38f;
  for (std::size_t f = 0; f < marcos; ++f) {
    const float a = x[2 * f], b = x[2 * f + 1];
    const float ma = std::fabs(a), mb = std::fabs(b);
    const bool fa = ma <= kMayorFinito, fb = mb <= kMayorFinito;  // finite
    const float mayor = fa ? ma : -1.0f;
    const float v = fa ? a : 0.0f;
    destino[f] = (fb & (mb >= mayor)) ? b : v;
  }
}

}  // namespace corvalo
