/*
 * Turns a stream of single samples into 31 band levels in dB. Picks are windowed and stored in
 * bit-reversed places; when 8192 have gathered, the butterfly stages run over them, bin powers are
 * summed into one-third-octave bands, and the levels go to the shared measures with the counter
 * raised last. The scalar transform computes its twiddles as it goes, while the tabled one reads
 * them from TablasFft and runs on vectors. Both must keep the same arithmetic in the same order,
 * or their results stop matching bit for bit.
 */
#include "chain/analizador_espectro.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "chain/simd.h"

namespace corvalo {

namespace {
constexpr float kDosPiEsp = 6.2831855f;
// 2^13 = 8192, so this must change together with kPuntosEspectro.
constexpr unsigned kBitsFft = 13;

// Casting a float outside the int32 range is undefined, so the ends are cut off first. The upper
// test uses 2^31 because the int32 maximum has no exact float; -2^31 has one and goes through the
// cast.
std::int32_t a_entero_saturado(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Mirrors the low 13 bits: 1 becomes 4096 and 3 becomes 6144. Applying it twice gives back the
// input, which is why plain swaps are enough to permute the points.
unsigned invertir_bits(unsigned i) {
  unsigned r = 0;
  for (unsigned b = 0; b < kBitsFft; ++b) r |= ((i >> b) & 1u) << (kBitsFft - 1 - b);
  return r;
}
}  // namespace

// Works in kHz, with band 17 centred on 1 kHz and three bands per octave. At 48000 Hz, bin 171 is
// about 1002 Hz and gives 17; bin 1 (5.9 Hz) rounds to -5 and bin 4095 (about 23994 Hz) to 31, so
// both answer -1.
int banda_de_bin(std::size_t j, float fs) {
  const float f = ((static_cast<float>(j) * fs) * (1.0f / 8192.0f)) / 1000.0f;
  const std::int32_t k = a_entero_saturado(std::round(3.0f * std::log2(f) + 17.0f));
  return (k >= 0 && k <= 30) ? k : -1;
}

void fft_8192(float* re, float* im) {
  for (unsigned i = 1; i < kPuntosEspectro; ++i) {
    const unsigned r = invertir_bits(i);
    // Each pair is swapped only from its lower index; swapping again from the upper one would undo
    // it.
    if (i < r) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  for (std::size_t l = 2; l <= kPuntosEspectro; l <<= 1) {
    const float theta = -kDosPiEsp / static_cast<float>(l);
    const float cs = std::cos(theta), sn = std::sin(theta);
    const std::size_t mitad = l / 2;
    for (std::size_t s = 0; s < kPuntosEspectro; s += l) {
      // The recurrence restarts at 1 for each block, so all blocks of a stage see identical
      // twiddles, rounding included. That is what lets one stored sequence per stage replace it.
      float wr = 1.0f, wi = 0.0f;
      for (std::size_t j = 0; j < mitad; ++j) {
        const std::size_t a = s + j, b = s + j + mitad;
        const float tr = wr * re[b] - wi * im[b];
        const float ti = re[b] * wi + im[b] * wr;
        // The b half is written first because it needs the old a values, which the next two lines
        // overwrite.
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] = re[a] + tr;
        im[a] = im[a] + ti;
        const float nwr = cs * wr - sn * wi;
        const float nwi = wi * cs + wr * sn;
        wr = nwr;
        wi = nwi;
      }
    }
  }
}

float elegir_muestra(const float* marco, std::uint16_t n) {
  // Starting below zero lets a first finite sample of magnitude 0 be taken too. With no channels,
  // or none finite, the result stays 0.
  float v = 0.0f, mayor = -1.0f;
  for (std::uint16_t i = 0; i < n; ++i) {
    const float x = marco[i];
    if (!std::isfinite(x)) continue;
    const float m = std::fabs(x);
    if (m >= mayor) {  // on equal magnitudes the later channel wins
      mayor = m;
      v = x;
    }
  }
  return v;
}

TablasFft::TablasFft()
    : inverso(kPuntosEspectro), giro_re(kPuntosEspectro), giro_im(kPuntosEspectro) {
  for (unsigned i = 0; i < kPuntosEspectro; ++i) inverso[i] = static_cast<std::uint16_t>(invertir_bits(i));
  for (std::size_t l = 2; l <= kPuntosEspectro; l <<= 1) {
    const float theta = -kDosPiEsp / static_cast<float>(l);
    const float cs = std::cos(theta), sn = std::sin(theta);
    float wr = 1.0f, wi = 0.0f;
    for (std::size_t j = 0; j < l / 2; ++j) {
      // The stages need 1 + 2 + ... + 4096 = 8191 places, so they fit end to end. Stage 8, for
      // example, takes places 3 to 6.
      giro_re[l / 2 - 1 + j] = wr;
      giro_im[l / 2 - 1 + j] = wi;
      const float nwr = cs * wr - sn * wi;
      const float nwi = wi * cs + wr * sn;
      wr = nwr;
      wi = nwi;
    }
  }
}

namespace {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float V8f __attribute__((vector_size(32)));
typedef float V4f __attribute__((vector_size(16)));

// One stage's butterflies for the blocks of L = 2·mitad points; each lane does the scalar
// butterfly's operations in the same order.
__attribute__((always_inline)) inline void mariposas(float* re, float* im, const float* gr,
                                                     const float* gi, std::size_t mitad) {
  const std::size_t l = 2 * mitad;
  // Here mitad is a power of two of at least 8, so steps of eight cover it with no remainder.
  if (mitad >= 8) {
    for (std::size_t s = 0; s < kPuntosEspectro; s += l)
      for (std::size_t j = 0; j < mitad; j += 8) {
        V8f wr, wi, ar, ai, br, bi;
        std::memcpy(&wr, gr + j, 32);
        std::memcpy(&wi, gi + j, 32);
        std::memcpy(&ar, re + s + j, 32);
        std::memcpy(&ai, im + s + j, 32);
        std::memcpy(&br, re + s + j + mitad, 32);
        std::memcpy(&bi, im + s + j + mitad, 32);
        const V8f tr = wr * br - wi * bi;
        const V8f ti = br * wi + bi * wr;
        const V8f nbr = ar - tr, nbi = ai - ti, nar = ar + tr, nai = ai + ti;
        std::memcpy(re + s + j + mitad, &nbr, 32);
        std::memcpy(im + s + j + mitad, &nbi, 32);
        std::memcpy(re + s + j, &nar, 32);
        std::memcpy(im + s + j, &nai, 32);
      }
    return;
  }
  if (mitad <= 4) {
    // Eight points at a time, gathered so that the four a's and the four b's of the butterflies
    // sit in one vector each.
    V4f wr, wi;
    for (std::size_t j = 0; j < 4; ++j) {
      // Repeats the stage's few twiddles across the lanes: 0,0,0,0 for mitad 1, 0,1,0,1 for mitad
      // 2, and 0,1,2,3 for mitad 4.
      wr[j] = gr[j % mitad];
      wi[j] = gi[j % mitad];
    }
    for (std::size_t s = 0; s < kPuntosEspectro; s += 8) {
      V4f r0, r1, i0, i1;
      std::memcpy(&r0, re + s, 16);
      std::memcpy(&r1, re + s + 4, 16);
      std::memcpy(&i0, im + s, 16);
      std::memcpy(&i1, im + s + 4, 16);
      V4f ar, br, ai, bi;
      if (mitad == 1) {
        // Indices 0 to 3 choose from the first vector and 4 to 7 from the second. The pairs are
        // neighbours here, so the a's are the even points and the b's the odd ones.
        ar = __builtin_shufflevector(r0, r1, 0, 2, 4, 6);
        br = __builtin_shufflevector(r0, r1, 1, 3, 5, 7);
        ai = __builtin_shufflevector(i0, i1, 0, 2, 4, 6);
        bi = __builtin_shufflevector(i0, i1, 1, 3, 5, 7);
      } else if (mitad == 2) {
        // The pairs are (0,2), (1,3), (4,6) and (5,7).
        ar = __builtin_shufflevector(r0, r1, 0, 1, 4, 5);
        br = __builtin_shufflevector(r0, r1, 2, 3, 6, 7);
        ai = __builtin_shufflevector(i0, i1, 0, 1, 4, 5);
        bi = __builtin_shufflevector(i0, i1, 2, 3, 6, 7);
      } else {
        ar = r0;
        br = r1;
        ai = i0;
        bi = i1;
      }
      const V4f tr = wr * br - wi * bi;
      const V4f ti = br * wi + bi * wr;
      const V4f nbr = ar - tr, nbi = ai - ti, nar = ar + tr, nai = ai + ti;
      if (mitad == 1) {
        // Undoes the gathering: nar holds points 0,2,4,6 and nbr 1,3,5,7, so interleaving them
        // restores 0 to 3 and then 4 to 7.
        r0 = __builtin_shufflevector(nar, nbr, 0, 4, 1, 5);
        r1 = __builtin_shufflevector(nar, nbr, 2, 6, 3, 7);
        i0 = __builtin_shufflevector(nai, nbi, 0, 4, 1, 5);
        i1 = __builtin_shufflevector(nai, nbi, 2, 6, 3, 7);
      } else if (mitad == 2) {
        r0 = __builtin_shufflevector(nar, nbr, 0, 1, 4, 5);
        r1 = __builtin_shufflevector(nar, nbr, 2, 3, 6, 7);
        i0 = __builtin_shufflevector(nai, nbi, 0, 1, 4, 5);
        i1 = __builtin_shufflevector(nai, nbi, 2, 3, 6, 7);
      } else {
        r0 = nar;
        r1 = nbr;
        i0 = nai;
        i1 = nbi;
      }
      std::memcpy(re + s, &r0, 16);
      std::memcpy(re + s + 4, &r1, 16);
      std::memcpy(im + s, &i0, 16);
      std::memcpy(im + s + 4, &i1, 16);
    }
    return;
  }
  for (std::size_t s = 0; s < kPuntosEspectro; s += l)
    for (std::size_t j = 0; j < mitad; ++j) {
      const std::size_t a = s + j, b = s + j + mitad;
      const float wr = gr[j], wi = gi[j];
      const float tr = wr * re[b] - wi * im[b];
      const float ti = re[b] * wi + im[b] * wr;
      re[b] = re[a] - tr;
      im[b] = im[a] - ti;
      re[a] = re[a] + tr;
      im[a] = im[a] + ti;
    }
}

__attribute__((always_inline)) inline void cuerpo_etapas(float* re, float* im, const TablasFft& t) {
  for (std::size_t l = 2; l <= kPuntosEspectro; l <<= 1) {
    const std::size_t mitad = l / 2;
    mariposas(re, im, t.giro_re.data() + (mitad - 1), t.giro_im.data() + (mitad - 1), mitad);
  }
}
void etapas_base(float* re, float* im, const TablasFft& t) { cuerpo_etapas(re, im, t); }
// The attribute enables AVX for this function alone, and the forced inlining compiles the shared
// body under it. It may run only after usar_avx() has said yes.
__attribute__((target("avx"))) void etapas_avx(float* re, float* im, const TablasFft& t) {
  cuerpo_etapas(re, im, t);
}
#pragma GCC diagnostic pop

}  // namespace

void fft_8192_invertida(float* re, float* im, const TablasFft& t) {
  if (usar_avx())
    etapas_avx(re, im, t);
  else
    etapas_base(re, im, t);
}

void fft_8192(float* re, float* im, const TablasFft& t) {
  for (unsigned i = 0; i < kPuntosEspectro; ++i) {
    const unsigned r = t.inverso[i];
    if (i < r) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  fft_8192_invertida(re, im, t);
}

AnalizadorEspectro::AnalizadorEspectro(float fs)
    : re_(kPuntosEspectro, 0.0f),
      im_(kPuntosEspectro, 0.0f),
      ventana_(kPuntosEspectro),
      banda_(kPuntosEspectro / 2, -1),
      fs_mapa_(fs) {
  for (std::size_t n = 0; n < kPuntosEspectro; ++n)
    ventana_[n] =
        0.5f - 0.5f * std::cos((static_cast<float>(n) * kDosPiEsp) * (1.0f / 8192.0f));
  // Bin 0 keeps the -1 it was filled with, so the constant part of the signal feeds no band.
  for (std::size_t j = 1; j < kPuntosEspectro / 2; ++j)
    banda_[j] = static_cast<std::int8_t>(banda_de_bin(j, fs));
}

// With mode 0 the frame is dropped and the published levels and counter stay as they were.
void AnalizadorEspectro::alimentar_espectro(const float* marco, std::uint16_t n,
                                            std::uint32_t modo, float fs,
                                            MedidasCompartidas& medidas) {
  if (!fijar_modo(modo)) return;
  anotar(elegir_muestra(marco, n), fs, medidas);
}

// The imaginary parts are zeroed here rather than with each pick: a transform only ever runs
// once all 8192 places were filled since the collection started.
void AnalizadorEspectro::transformar_y_publicar(float fs, MedidasCompartidas& medidas) {
  // This also clears the powers that the previous call left in im_.
  std::fill(im_.begin(), im_.end(), 0.0f);
  fft_8192_invertida(re_.data(), im_.data(), tablas_);  // the picks were put in bit-reversed places
  // Each bin's power first (the bins do not wait for each other), then the sums, bin after bin.
  // The powers go into im_, which is not read again before the next transform.
  float* potencia = im_.data();
  // 0x1p-26 is 1/8192². A sine of amplitude 1 centred on a bin has magnitude 2048 there and 1024
  // in each neighbour, giving 0.5, 0.125 and 0.125 after the factor 8; dividing their sum by 0.75
  // makes it 1, which is 0 dB. Each element of im_ is read before its own power replaces it.
  for (std::size_t j = 1; j < kPuntosEspectro / 2; ++j)
    potencia[j] = (((im_[j] * im_[j] + re_[j] * re_[j]) * 8.0f) * 0x1p-26f) / 0.75f;
  std::array<float, kBandasEspectro> p{};
  // The stored map holds for the construction rate only; at another rate each bin's band is worked
  // out again.
  const bool mapa = fs == fs_mapa_;
  for (std::size_t j = 1; j < kPuntosEspectro / 2; ++j) {
    const int k = mapa ? banda_[j] : banda_de_bin(j, fs);
    if (k < 0) continue;
    p[k] = p[k] + potencia[j];
  }
  for (std::size_t k = 0; k < kBandasEspectro; ++k) {
    // The floor keeps an empty band from reaching log10(0): 1e-12 gives -120 dB, and a sum of 0.01
    // gives -20 dB.
    float nivel = std::fma(std::log10(std::max(p[k], 1e-12f)), 10.0f, 0.0f);
    nivel = std::max(nivel, -120.0f);
    nivel = std::min(nivel, 0.0f);
    guardar_f32(medidas.espectro[k], nivel);
  }
  // Raised after all the levels are stored, so a reader that takes the counter first finds levels
  // at least as new as that count.
  medidas.contador_espectro.fetch_add(1);
}

}  // namespace corvalo
