/*
 * Records what a sink plays through its monitor source and measures level, pitch and silence in
 * interleaved float samples. A background thread appends chunks to a buffer under a mutex, while
 * the test thread polls the frame count, copies the samples or stops the thread. The measuring
 * functions hold no state: they work on a span and a channel count, and share one dB conversion
 * whose floor is -400. The sine source at the end supplies a known signal to play and counts what
 * is taken from it.
 */
#include "grabacion.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <numbers>
#include <sstream>
#include <cstdio>

namespace corvalo::prueba {

namespace {

// Zero has no logarithm, so silence maps to the finite floor of -400 dB, which can still be
// compared. 0.5 gives about -6.02 dB.
double a_db(double lineal) { return lineal > 0 ? 20.0 * std::log10(lineal) : -400.0; }
// Thresholds are converted once to linear and compared with raw samples, which saves a logarithm
// per sample: -60 dB is 0.001, -40 dB is 0.01.
double de_db(double db) { return std::pow(10.0, db / 20.0); }

// One channel (or the mean of all) as doubles.
std::vector<double> canal_de(std::span<const float> m, std::uint16_t canales, int canal) {
  // Integer division drops an incomplete last frame, so the indexing below stays inside the span.
  const std::size_t n = m.size() / canales;
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (canal >= 0) {
      x[i] = m[i * canales + static_cast<std::size_t>(canal)];
    } else {
      double s = 0;
      for (std::uint16_t c = 0; c < canales; ++c) s += m[i * canales + c];
      x[i] = s / canales;
    }
  }
  return x;
}

// In-place radix-2 transform; the size must be a power of two, which the caller ensures by
// choosing n that way.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // Reorders by reversed index bits. j counts in step with i but carries from the top bit down:
  // for n = 8, i = 1 pairs with j = 4 and i = 3 with j = 6. Swapping only when i < j keeps a pair
  // from being swapped back.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Merges transforms of half the length into ones of length len; wn steps through the roots of
  // unity, and u and v are read before either slot is overwritten.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> w(std::cos(ang), std::sin(ang));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wn(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k], v = a[i + k + len / 2] * wn;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        wn *= w;
      }
    }
  }
}

}  // namespace

// --- Recording -------------------------------------------------------------------------------

std::uint32_t frecuencia_sumidero(const std::string& sumidero) {
  std::uint32_t r = 0;
  if (FILE* p = popen("pactl list short sinks 2>/dev/null", "r")) {
    char linea[1024];
    while (std::fgets(linea, sizeof linea, p)) {
      std::istringstream campos(linea);
      std::string indice, nombre, modulo, formato, canales, hz;
      // Fields are split on whitespace, with the rate as the sixth, such as "44100Hz"; stoul stops
      // at the first letter and gives 44100.
      campos >> indice >> nombre >> modulo >> formato >> canales >> hz;
      if (nombre == sumidero && hz.size() > 2) r = static_cast<std::uint32_t>(std::stoul(hz));
    }
    pclose(p);
  }
  return r;
}

std::unique_ptr<Grabacion> Grabacion::iniciar(const std::string& sumidero,
                                              std::uint32_t frecuencia, std::uint16_t canales) {
  if (frecuencia == 0) frecuencia = frecuencia_sumidero(sumidero);
  if (frecuencia == 0) {
    std::cerr << "Grabacion: no está el sumidero " << sumidero << "\n";
    return nullptr;
  }
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<Grabacion> g(new Grabacion());
  g->frecuencia_ = frecuencia;
  g->canales_ = canales;
  pa_sample_spec ss{PA_SAMPLE_FLOAT32LE, frecuencia, static_cast<std::uint8_t>(canales)};
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
  // Asks for fragments of 10 ms, 3840 bytes for stereo floats at 48000 Hz, so that chunks arrive
  // promptly and their arrival times are usable; the fields set to -1 leave the choice to the
  // server.
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &ss));
  int error = 0;
  const std::string monitor = sumidero + ".monitor";
  pa_simple* s = pa_simple_new(nullptr, "corvalo-prueba", PA_STREAM_RECORD, monitor.c_str(),
                               "grabacion", &ss, nullptr, &attr, &error);
  if (!s) {
    std::cerr << "Grabacion: no se pudo grabar " << monitor << ": " << pa_strerror(error) << "\n";
    return nullptr;
  }
  // The connection, rate and channel count must be in place before the thread starts, because
  // bucle reads them without the lock.
  g->simple_ = s;
  // Room for 30 seconds, so that shorter recordings do not reallocate while the lock is held.
  g->datos_.reserve(static_cast<std::size_t>(frecuencia) * canales * 30);
  g->hilo_ = std::thread([p = g.get()] { p->bucle(); });
  // A sink that nobody used yet starts rendering only after a while: answer once it does, so
  // that what the test plays next is recorded from its start.
  if (!g->esperar_cuadros(frecuencia / 50, std::chrono::seconds(5))) {
    std::cerr << "Grabacion: el monitor de " << sumidero << " no entrega muestras\n";
    // Dropping g here runs its destructor, which joins the thread and closes the connection.
    return nullptr;
  }
  return g;
}

// Runs on hilo_ until detener clears seguir_ or a read fails. After a failure the samples so far
// remain, and a wait for more frames ends at its deadline.
void Grabacion::bucle() {
  auto* s = static_cast<pa_simple*>(simple_);
  const std::size_t cuadros_trozo = frecuencia_ / 200;  // 5 ms
  std::vector<float> trozo(cuadros_trozo * canales_);
  while (seguir_.load()) {
    int error = 0;
    if (pa_simple_read(s, trozo.data(), trozo.size() * sizeof(float), &error) < 0) {
      std::cerr << "Grabacion: lectura fallida: " << pa_strerror(error) << "\n";
      break;
    }
    // Taken before locking, so that waiting for a reader of the buffer does not count as arrival
    // delay.
    const auto ahora = Reloj::now();
    std::lock_guard g(cerrojo_);
    datos_.insert(datos_.end(), trozo.begin(), trozo.end());
    // Each chunk gives an estimate of when frame 0 was played: 4800 frames at 48000 Hz arriving at
    // 103 ms put it at 3 ms. Late delivery only pushes the estimate later, so the smallest one is
    // kept.
    const auto fin = static_cast<double>(datos_.size() / canales_);
    const auto origen = ahora - std::chrono::duration_cast<Reloj::duration>(
                                    std::chrono::duration<double>(fin / frecuencia_));
    if (!origen_ || origen < *origen_) origen_ = origen;
  }
}

Grabacion::~Grabacion() { detener(); }

std::vector<float> Grabacion::detener() {
  // The order matters: the thread may be inside pa_simple_read, so it is joined before the
  // connection is freed. A second call, such as the destructor's, skips both steps and copies the
  // same samples.
  seguir_.store(false);
  if (hilo_.joinable()) hilo_.join();
  if (simple_) {
    pa_simple_free(static_cast<pa_simple*>(simple_));
    simple_ = nullptr;
  }
  std::lock_guard g(cerrojo_);
  return datos_;
}

std::vector<float> Grabacion::muestras() const {
  std::lock_guard g(cerrojo_);
  return datos_;
}

std::size_t Grabacion::cuadros() const {
  std::lock_guard g(cerrojo_);
  return datos_.size() / canales_;
}

std::vector<float> grabar(const std::string& sumidero, std::chrono::milliseconds duracion,
                          std::uint32_t frecuencia) {
  auto g = Grabacion::iniciar(sumidero, frecuencia);
  if (!g) return {};
  // 500 ms at 48000 Hz are 24000 frames. The thread records on until detener, so the surplus is
  // cut off below.
  const auto cuadros = static_cast<std::size_t>(duracion.count()) * frecuencia / 1000;
  if (!g->esperar_cuadros(cuadros, duracion + std::chrono::seconds(10))) return {};
  auto m = g->detener();
  m.resize(std::min(m.size(), cuadros * g->canales()));
  return m;
}

// Polls every 5 ms and holds the lock only inside cuadros(), leaving the recording thread free to
// append. The count is checked before the deadline, so enough frames give true even with no time
// left.
bool Grabacion::esperar_cuadros(std::size_t n, std::chrono::milliseconds plazo) const {
  const auto limite = Reloj::now() + plazo;
  while (cuadros() < n) {
    if (Reloj::now() >= limite) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The result is not clipped to the recorded length: 250 ms after the origin at 48000 Hz is frame
// 12000, whether or not it has arrived.
double Grabacion::cuadro_en(Reloj::time_point t) const {
  std::lock_guard g(cerrojo_);
  if (!origen_) return -1;
  return std::chrono::duration<double>(t - *origen_).count() * frecuencia_;
}

// --- Measures --------------------------------------------------------------------------------

double nivel_rms_db(std::span<const float> m, std::uint16_t canales, int canal) {
  // With canal < 0 the squares of all channels are pooled, so opposite phases do not cancel as
  // they do in the mean of canal_de. A full-scale sine reads about -3.01 dB; no samples give -400.
  double s = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (canal >= 0 && static_cast<int>(i % canales) != canal) continue;
    s += static_cast<double>(m[i]) * m[i];
    ++n;
  }
  return n ? a_db(std::sqrt(s / static_cast<double>(n))) : -400.0;
}

double pico_db(std::span<const float> m, std::uint16_t canales, int canal) {
  double p = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (canal >= 0 && static_cast<int>(i % canales) != canal) continue;
    p = std::max(p, static_cast<double>(std::fabs(m[i])));
  }
  return a_db(p);
}

double frecuencia_dominante(std::span<const float> m, std::uint16_t canales, int canal,
                            std::uint32_t frecuencia_muestreo) {
  const std::vector<double> x = canal_de(m, canales, canal);
  if (x.size() < 16) return 0;
  // The largest power of two that fits, up to 262144, is analysed from the start of the span:
  // 48000 frames use the first 32768, about 1.46 Hz per bin at 48000 Hz.
  std::size_t n = 1;
  while (n * 2 <= x.size() && n < (1u << 18)) n *= 2;
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(n - 1));
    a[i] = x[i] * w;
  }
  fft(a);
  // Bin 0 is left out so a constant offset cannot win, and the upper half only mirrors the lower
  // for real input.
  std::size_t mejor = 1;
  for (std::size_t k = 1; k < n / 2; ++k)
    if (std::abs(a[k]) > std::abs(a[mejor])) mejor = k;
  double delta = 0;
  // Fits a parabola through the logarithms of the peak and its neighbours. With n = 32768 at 48000
  // Hz, 440 Hz falls at bin 300.37: bin 300 alone would say 439.45 Hz, and delta supplies the
  // rest. The 1e-30 keeps the logarithm finite.
  if (mejor > 1 && mejor + 1 < n / 2) {
    const double y0 = std::log(std::abs(a[mejor - 1]) + 1e-30);
    const double y1 = std::log(std::abs(a[mejor]) + 1e-30);
    const double y2 = std::log(std::abs(a[mejor + 1]) + 1e-30);
    const double d = y0 - 2 * y1 + y2;
    if (d != 0) delta = 0.5 * (y0 - y2) / d;
  }
  return (static_cast<double>(mejor) + delta) * frecuencia_muestreo / static_cast<double>(n);
}

double nivel_frecuencia_db(std::span<const float> m, std::uint16_t canales, int canal,
                           std::uint32_t frecuencia_muestreo, double hz) {
  const std::vector<double> x = canal_de(m, canales, canal);
  if (x.empty()) return -400.0;
  const double w = 2 * std::numbers::pi * hz / frecuencia_muestreo;
  const double coef = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (double v : x) {
    const double s0 = v + coef * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double potencia = s1 * s1 + s2 * s2 - coef * s1 * s2;
  // Rounding can leave a tiny negative power, which would make the root NaN. The factor 2 / size
  // turns the sum into the sine's amplitude, so an amplitude of 0.5 reads about -6 dB.
  const double amplitud = 2 * std::sqrt(std::max(potencia, 0.0)) / static_cast<double>(x.size());
  return a_db(amplitud);
}

// An empty span counts as silence, and a sample exactly at the threshold does too.
bool es_silencio(std::span<const float> m, double umbral_db) {
  const double u = de_db(umbral_db);
  return std::all_of(m.begin(), m.end(), [&](float v) { return std::fabs(v) <= u; });
}

std::optional<std::size_t> primer_cuadro_sonoro(std::span<const float> m, std::uint16_t canales,
                                                double umbral_db, std::size_t desde) {
  const double u = de_db(umbral_db);
  // Starts on a frame boundary and looks at every channel; in stereo, sample 7 belongs to frame 3.
  for (std::size_t i = desde * canales; i < m.size(); ++i)
    if (std::fabs(m[i]) > u) return i / canales;
  return std::nullopt;
}

std::optional<std::size_t> primer_cuadro_silencioso(std::span<const float> m,
                                                    std::uint16_t canales, std::size_t ventana,
                                                    double umbral_db, std::size_t desde) {
  const double u = de_db(umbral_db);
  const std::size_t total = m.size() / canales;
  std::size_t racha = 0;
  for (std::size_t f = desde; f < total; ++f) {
    bool callado = true;
    for (std::uint16_t c = 0; c < canales; ++c)
      if (std::fabs(m[f * canales + c]) > u) callado = false;
    // One loud channel resets the run. With ventana = 3 and quiet frames 10, 11 and 12, the run
    // completes at f = 12 and the answer is 10.
    racha = callado ? racha + 1 : 0;
    if (racha >= ventana) return f + 1 - ventana;
  }
  return std::nullopt;
}

std::vector<double> niveles_por_ventana(std::span<const float> m, std::uint16_t canales,
                                        std::uint32_t frecuencia_muestreo, double ventana_s) {
  // At least one frame, since a step of zero would never end the loop. An incomplete last window
  // is dropped: 1000 frames in windows of 480 give two levels.
  const std::size_t v =
      std::max<std::size_t>(1, static_cast<std::size_t>(ventana_s * frecuencia_muestreo));
  std::vector<double> niveles;
  for (std::size_t f = 0; f + v <= m.size() / canales; f += v)
    niveles.push_back(nivel_rms_db(m.subspan(f * canales, v * canales), canales));
  return niveles;
}

std::span<const float> tramo(std::span<const float> m, std::uint16_t canales, std::size_t desde,
                             std::size_t cuadros) {
  const std::size_t total = m.size() / canales;
  // desde is clipped first so that total - desde cannot wrap around: of 100 frames, 20 from 90
  // give 10, and any from 150 give none. The result is a view into the storage of m.
  desde = std::min(desde, total);
  cuadros = std::min(cuadros, total - desde);
  return m.subspan(desde * canales, cuadros * canales);
}

// --- Sine source -----------------------------------------------------------------------------

FuenteSeno::FuenteSeno(double hz, float amplitud, std::uint16_t canales, std::uint32_t frecuencia,
                       std::optional<double> duracion_s)
    : hz_(hz), amplitud_(amplitud), canales_(canales), frecuencia_(frecuencia),
      duracion_s_(duracion_s) {}

std::optional<float> FuenteSeno::siguiente_muestra() {
  // cuadro_ advances only after the last channel, so the source ends on a whole frame and the
  // channels of a frame share one phase.
  if (duracion_s_ && static_cast<double>(cuadro_) >= *duracion_s_ * frecuencia_)
    return std::nullopt;
  // Computed from the frame number rather than accumulated, so rounding does not build up and a
  // seek only has to set cuadro_.
  const double fase = 2 * std::numbers::pi * hz_ * static_cast<double>(cuadro_) / frecuencia_;
  const float v = amplitud_ * static_cast<float>(std::sin(fase));
  if (++canal_ >= canales_) {
    canal_ = 0;
    ++cuadro_;
  }
  tomadas->fetch_add(1, std::memory_order_relaxed);
  return v;
}

Resultado<void> FuenteSeno::buscar_posicion(double segundos) {
  // Counted before the error check, so failed seeks count too; they leave the position as it was.
  busquedas->fetch_add(1);
  if (error_busqueda) return fallo(*error_busqueda);
  cuadro_ = static_cast<std::uint64_t>(std::llround(segundos * frecuencia_));
  // The next sample is then the first channel of the target frame; 1.5 s at 44100 Hz is frame
  // 66150.
  canal_ = 0;
  return {};
}

}  // namespace corvalo::prueba
