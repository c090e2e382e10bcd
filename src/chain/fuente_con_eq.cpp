#include "chain/fuente_con_eq.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "chain/simd.h"

namespace corvalo {

CoefBiquad coeficientes_banda_eq(float ganancia_db, float centro_hz, float frecuencia_hz,
                                 bool treinta_bandas) {
  const float g = limitar(ganancia_db, -12.0f, 12.0f);
  const float a = std::pow(10.0f, g / 40.0f);
  const float tope = std::max(0.49f * frecuencia_hz, 20.0f);
  const float f0 = std::min(centro_hz, tope);
  const float w0 = kDosPi * f0 / frecuencia_hz;
  const float alpha = std::sin(w0) / (treinta_bandas ? 8.636f : 2.828f);
  const float cw = std::cos(w0);
  const float a0 = 1.0f + alpha / a;
  CoefBiquad q;
  q.b0 = (1.0f + alpha * a) / a0;
  q.b1 = -2.0f * cw / a0;
  q.b2 = (1.0f - alpha * a) / a0;
  q.a1 = -2.0f * cw / a0;
  q.a2 = (1.0f - alpha / a) / a0;
  return q;
}

FuenteConEq::FuenteConEq(std::unique_ptr<Fuente> fuente, std::shared_ptr<CerrojoEq> eq,
                         std::shared_ptr<ContadorVersion> eq_version)
    : EtapaFuente(std::move(fuente)),
      eq_(std::move(eq)),
      eq_version_(std::move(eq_version)),
      frecuencia_hz_(static_cast<float>(fuente_->frecuencia_muestreo())),
      canales_(fuente_->canales()) {
  recalcular_eq(true);
}

void FuenteConEq::recargar(std::uint64_t v) {
  ConfigEq copia;
  {
    auto lectura = eq_->leer();
    if (lectura.roto()) return;  // keep what we have; the next sample tries again
    copia = *lectura;
  }
  version_cargada_ = v;
  activo_ = copia.activo;
  const float p = limitar(copia.preamp_db, -12.0f, 12.0f);
  preamp_lineal_ = std::pow(10.0f, p / 20.0f);

  const bool treinta = copia.modo == 30;
  const float* centros = treinta ? kCentros30.data() : kCentros10.data();
  const float* ganancias = treinta ? copia.ganancias_30.data() : copia.ganancias_10.data();
  n_bandas_ = treinta ? 30 : 10;
  for (std::size_t k = 0; k < n_bandas_; ++k)
    coef_[k] = coeficientes_banda_eq(ganancias[k], centros[k], frecuencia_hz_, treinta);
  mem0_.fill({});
  mem1_.fill({});
}

namespace {

typedef float V8 __attribute__((vector_size(32)));
typedef float V4 __attribute__((vector_size(16)));

// The helpers are always inlined into the one function that uses them, so each of its clones
// gets them compiled for its own instruction set.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V>
__attribute__((always_inline)) inline V cargar(const float* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
__attribute__((always_inline)) inline void guardar(float* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

struct BandasOnda {
  float b0[32], b1[32], b2[32], a1[32], a2[32], z1[32], z2[32];
};

inline float limitar_uno(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

// Bands [k, hi] of one step, 8 and 4 at a time, then one by one: per lane the same
// single-precision multiplies, adds and subtracts in the same order as the scalar form.
template <class V, std::size_t W>
__attribute__((always_inline)) inline std::size_t paso_vector(BandasOnda& q, const float* previo, float* actual, std::size_t k,
                               std::size_t hi) {
  for (; k + (W - 1) <= hi; k += W) {
    const V x = cargar<V>(previo + k - 1);
    const V y = cargar<V>(q.b0 + k) * x + cargar<V>(q.z1 + k);
    const V n1 = (cargar<V>(q.b1 + k) * x - cargar<V>(q.a1 + k) * y) + cargar<V>(q.z2 + k);
    const V n2 = cargar<V>(q.b2 + k) * x - cargar<V>(q.a2 + k) * y;
    guardar(q.z1 + k, n1);
    guardar(q.z2 + k, n2);
    guardar(actual + k, y);
  }
  return k;
}

// At step t band k works on sample t - k, so the bands of one step are independent.
__attribute__((always_inline)) inline void cuerpo_onda(BandasOnda& q, std::size_t n, float* datos,
                                                       std::size_t cuenta, std::size_t paso,
                                                       float pre) {
  alignas(32) float ya[32], yb[32];
  float* previo = ya;  // each band's output of the step before
  float* actual = yb;
  const std::size_t pasos = cuenta + n - 1;
  for (std::size_t t = 0; t < pasos; ++t) {
    const std::size_t lo = t >= cuenta ? t - cuenta + 1 : 0;
    const std::size_t hi = t < n - 1 ? t : n - 1;
    std::size_t k = lo;
    if (k == 0) {
      const float x = datos[t * paso] * pre;
      const float y = q.b0[0] * x + q.z1[0];
      q.z1[0] = q.b1[0] * x - q.a1[0] * y + q.z2[0];
      q.z2[0] = q.b2[0] * x - q.a2[0] * y;
      actual[0] = y;
      k = 1;
    }
    k = paso_vector<V8, 8>(q, previo, actual, k, hi);
    k = paso_vector<V4, 4>(q, previo, actual, k, hi);
    for (; k <= hi; ++k) {
      const float x = previo[k - 1];
      const float y = q.b0[k] * x + q.z1[k];
      q.z1[k] = q.b1[k] * x - q.a1[k] * y + q.z2[k];
      q.z2[k] = q.b2[k] * x - q.a2[k] * y;
      actual[k] = y;
    }
    if (t >= n - 1) datos[(t - (n - 1)) * paso] = limitar_uno(actual[n - 1]);
    std::swap(previo, actual);
  }
}

void onda_base(BandasOnda& q, std::size_t n, float* datos, std::size_t cuenta, std::size_t paso,
               float pre) {
  cuerpo_onda(q, n, datos, cuenta, paso, pre);
}

__attribute__((target("avx"))) void onda_avx(BandasOnda& q, std::size_t n, float* datos,
                                             std::size_t cuenta, std::size_t paso, float pre) {
  cuerpo_onda(q, n, datos, cuenta, paso, pre);
}

// The cascades of channels 0 and 1 in one wavefront: lane 2k + c is band k of channel c, so one
// step works on both channels' bands at once and the pipeline fills and drains once for both.
// The band sets have 10 or 30 bands.
struct alignas(32) BandasOndaPar {
  float b0[64], b1[64], b2[64], a1[64], a2[64], z1[64], z2[64];
};

// At step t band k works on sample t - k of both channels. The lanes' outputs stay in vector
// registers from one step to the next: the input of vector i is vector i of the step before
// moved up by one band (two lanes),
// with the top band of vector i - 1 (or the step's new samples, for vector 0) coming in below.
// NV vectors of W lanes hold the n bands; the lanes past them have zero coefficients and are
// never read. While the pipeline fills and drains, a lane whose band has no sample at that step
// keeps its memories.
template <class V, std::size_t W, std::size_t NV>
__attribute__((always_inline)) inline void cuerpo_onda_registros(BandasOndaPar& q, std::size_t n,
                                                                 float* datos0, float* datos1,
                                                                 std::size_t cuenta,
                                                                 std::size_t paso, float pre) {
  static_assert(W == 4 || W == 8);
  using Vi = decltype(V{} < V{});
  V y[NV], banda[NV];
  for (std::size_t i = 0; i < NV; ++i) {
    y[i] = V{};
    for (std::size_t l = 0; l < W; ++l) banda[i][l] = static_cast<float>((i * W + l) / 2);
  }
  const std::size_t ultimo = 2 * (n - 1);  // lane of channel 0 in the top band
  const std::size_t v_ultimo = ultimo / W, l_ultimo = ultimo % W;
  const std::size_t pasos = cuenta + n - 1;
  for (std::size_t t = 0; t < pasos; ++t) {
    V entrada{};
    if (t < cuenta) {
      entrada[W - 2] = datos0[t * paso] * pre;
      entrada[W - 1] = datos1[t * paso] * pre;
    }
    const std::size_t lo = t >= cuenta ? t - cuenta + 1 : 0;
    const std::size_t hi = t < n - 1 ? t : n - 1;
    const bool lleno = lo == 0 && hi == n - 1;
    const V vlo = V{} + static_cast<float>(lo), vhi = V{} + static_cast<float>(hi);
    // Downward, so that each vector still reads the one below as it was at the step before.
#pragma GCC unroll 16
    for (std::size_t kk = 0; kk < NV; ++kk) {
      const std::size_t k = NV - 1 - kk;
      if (!lleno && (banda[k][0] > vhi[0] || banda[k][W - 1] < vlo[0])) continue;
      const V abajo = k == 0 ? entrada : y[k - 1];
      V x;
      if constexpr (W == 8)
        x = __builtin_shufflevector(abajo, y[k], 6, 7, 8, 9, 10, 11, 12, 13);
      else
        x = __builtin_shufflevector(abajo, y[k], 2, 3, 4, 5);
      const V z1 = cargar<V>(q.z1 + k * W), z2 = cargar<V>(q.z2 + k * W);
      const V yn = cargar<V>(q.b0 + k * W) * x + z1;
      const V n1 = (cargar<V>(q.b1 + k * W) * x - cargar<V>(q.a1 + k * W) * yn) + z2;
      const V n2 = cargar<V>(q.b2 + k * W) * x - cargar<V>(q.a2 + k * W) * yn;
      y[k] = yn;
      if (lleno) {
        guardar(q.z1 + k * W, n1);
        guardar(q.z2 + k * W, n2);
      } else {
        const Vi activo = (banda[k] >= vlo) & (banda[k] <= vhi);
        guardar(q.z1 + k * W, activo ? n1 : z1);
        guardar(q.z2 + k * W, activo ? n2 : z2);
      }
    }
    if (t >= n - 1) {
      const std::size_t s = (t - (n - 1)) * paso;
      datos0[s] = limitar_uno(y[v_ultimo][l_ultimo]);
      datos1[s] = limitar_uno(y[v_ultimo][l_ultimo + 1]);
    }
  }
}

void onda_par_base(BandasOndaPar& q, std::size_t n, float* d0, float* d1, std::size_t cuenta,
                   std::size_t paso, float pre) {
  if (n == 30)
    cuerpo_onda_registros<V4, 4, 15>(q, n, d0, d1, cuenta, paso, pre);
  else
    cuerpo_onda_registros<V4, 4, 5>(q, n, d0, d1, cuenta, paso, pre);
}

__attribute__((target("avx"))) void onda_par_avx(BandasOndaPar& q, std::size_t n, float* d0,
                                                 float* d1, std::size_t cuenta, std::size_t paso,
                                                 float pre) {
  if (n == 30)
    cuerpo_onda_registros<V8, 8, 8>(q, n, d0, d1, cuenta, paso, pre);
  else
    cuerpo_onda_registros<V8, 8, 3>(q, n, d0, d1, cuenta, paso, pre);
}
#pragma GCC diagnostic pop


}  // namespace

void FuenteConEq::filtrar_en_onda(float* datos, std::size_t cuenta, std::size_t paso,
                                  MemoriaBiquad* z) const {
  if (cuenta == 0) return;
  const std::size_t n = n_bandas_;
  const float pre = preamp_lineal_;
  if (n == 0) {
    for (std::size_t i = 0; i < cuenta; ++i) datos[i * paso] = limitar_unidad(datos[i * paso] * pre);
    return;
  }
  BandasOnda q;
  for (std::size_t k = 0; k < n; ++k) {
    q.b0[k] = coef_[k].b0;
    q.b1[k] = coef_[k].b1;
    q.b2[k] = coef_[k].b2;
    q.a1[k] = coef_[k].a1;
    q.a2[k] = coef_[k].a2;
    q.z1[k] = z[k].z1;
    q.z2[k] = z[k].z2;
  }
  if (usar_avx())
    onda_avx(q, n, datos, cuenta, paso, pre);
  else
    onda_base(q, n, datos, cuenta, paso, pre);
  for (std::size_t k = 0; k < n; ++k) {
    z[k].z1 = q.z1[k];
    z[k].z2 = q.z2[k];
  }
}

void FuenteConEq::filtrar_par_en_onda(float* datos0, float* datos1, std::size_t cuenta,
                                      std::size_t paso) {
  if (cuenta == 0) return;
  const std::size_t n = n_bandas_;
  const float pre = preamp_lineal_;
  if (n == 0) {
    for (std::size_t i = 0; i < cuenta; ++i) {
      datos0[i * paso] = limitar_unidad(datos0[i * paso] * pre);
      datos1[i * paso] = limitar_unidad(datos1[i * paso] * pre);
    }
    return;
  }
  BandasOndaPar q{};  // the lanes past the bands: zero coefficients and memories
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t c = 0; c < 2; ++c) {
      const std::size_t j = 2 * k + c;
      const MemoriaBiquad& z = (c == 0 ? mem0_ : mem1_)[k];
      q.b0[j] = coef_[k].b0;
      q.b1[j] = coef_[k].b1;
      q.b2[j] = coef_[k].b2;
      q.a1[j] = coef_[k].a1;
      q.a2[j] = coef_[k].a2;
      q.z1[j] = z.z1;
      q.z2[j] = z.z2;
    }
  if (usar_avx())
    onda_par_avx(q, n, datos0, datos1, cuenta, paso, pre);
  else
    onda_par_base(q, n, datos0, datos1, cuenta, paso, pre);
  for (std::size_t k = 0; k < n; ++k) {
    mem0_[k] = {q.z1[2 * k], q.z2[2 * k]};
    mem1_[k] = {q.z1[2 * k + 1], q.z2[2 * k + 1]};
  }
}

void FuenteConEq::procesar_bloque(float* m, std::size_t desde, std::size_t hasta,
                                  std::uint16_t primero) {
  if (desde >= hasta) return;
  const std::size_t c_total = canales_;
  // First position at or after desde that holds channel c, and how many samples of c there are.
  std::array<std::size_t, 2> p0{}, cuenta{};
  for (std::size_t c = 0; c < c_total; ++c) {
    const std::size_t canal_desde = (primero + desde) % c_total;
    const std::size_t p = desde + (c + c_total - canal_desde) % c_total;
    const std::size_t k = p < hasta ? (hasta - p + c_total - 1) / c_total : 0;
    if (c < 2) {
      p0[c] = p;
      cuenta[c] = k;
    } else {
      for (std::size_t i = 0; i < k; ++i)
        m[p + i * c_total] = limitar_unidad(m[p + i * c_total] * preamp_lineal_);
    }
  }
  if (c_total == 1) {
    filtrar_en_onda(m + p0[0], cuenta[0], 1, mem0_.data());
    return;
  }
  // The samples both channels have go through together; the one more that a channel may have
  // (a block that starts or ends inside a frame) goes through on its own, after them.
  const std::size_t comun = std::min(cuenta[0], cuenta[1]);
  filtrar_par_en_onda(m + p0[0], m + p0[1], comun, c_total);
  if (cuenta[0] > comun) filtrar_en_onda(m + p0[0] + comun * c_total, cuenta[0] - comun, c_total, mem0_.data());
  if (cuenta[1] > comun) filtrar_en_onda(m + p0[1] + comun * c_total, cuenta[1] - comun, c_total, mem1_.data());
}

std::size_t FuenteConEq::llenar_bloque(float* destino, std::size_t n) {
  const std::uint16_t primero = canal_actual_;
  const std::size_t tomadas = fuente_->llenar(destino, n);
  std::size_t desde = 0;
  for (std::size_t i = 0; i < tomadas; ++i) {
    if (const std::uint64_t v = eq_version_->load(std::memory_order_acquire); v != version_cargada_) {
      // The samples before this one belong to the settings in use until now.
      if (activo_) procesar_bloque(destino, desde, i, primero);
      desde = i;
      recargar(v);
    }
  }
  canal_actual_ = static_cast<std::uint16_t>((primero + tomadas) % canales_);
  if (activo_) procesar_bloque(destino, desde, tomadas, primero);
  return tomadas;
}

}  // namespace corvalo
