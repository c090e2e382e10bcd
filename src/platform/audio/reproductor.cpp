#include "platform/audio/reproductor.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/audio/mezclador.h"

namespace corvalo {

namespace {

// Source frames pulled per conversion step.
constexpr std::size_t kCuadrosEntrada = 256;
constexpr std::size_t kMaxCola = 8;
// Frames of a pause's silence that go through a rate converter before it is left aside: by then
// every frame it holds is silence (its filter is a few dozen frames long), so the converter gives
// nothing but silence until the sound comes back, and the layer writes that silence itself.
constexpr std::size_t kSilencioAsentado = 2 * kCuadrosEntrada;

// States of the seek order.
enum : int { kSinOrden = 0, kPendiente = 1, kTomada = 2, kHecha = 3 };

std::int64_t a_ns(double segundos) {
  return static_cast<std::int64_t>(std::llround(segundos * 1e9));
}

}  // namespace

// One queued source with its controls' bookkeeping and its converter.
struct EntradaCola {
  std::unique_ptr<Fuente> fuente;
  std::uint16_t canales = 1;
  std::uint32_t frecuencia = 1;
  std::size_t periodo = 1;  // P: samples between two readings of the controls
  SwrContext* swr = nullptr;  // none when the source has the output's format
  std::vector<float> entrada;  // kCuadrosEntrada frames of the source
  std::vector<float> convertidas;  // converted frames waiting to be mixed
  std::size_t cap_convertidas = 0;  // in frames
  std::size_t inicio = 0, fin = 0;  // converted frames [inicio, fin)
  // Samples of a pause's silence given in a row, up to the last one given; and, while the
  // converter is left aside for it, the remainder of output frames owed (in source-rate units).
  std::size_t silencio_seguido = 0;
  std::uint64_t resto_silencio = 0;
  // Output-thread state.
  bool terminada = false;  // the source has given its end (or was stopped)
  bool vaciada = false;    // and the converter has given what it held
  std::size_t contador = 0;  // samples since the last reading
  std::uint16_t canal = 0;   // channel of the next sample
  bool pausa_tomada = false;  // the pause flag as last read
  bool en_silencio = false;   // this frame is silence (pause takes whole frames)
  bool busqueda_aplazada = false;  // a reading inside a frame left the seek for its end
  float volumen = 1.0f;
  std::uint64_t muestras = 0;  // samples played since the last base position
  std::int64_t base_ns = 0;

  ~EntradaCola() {
    if (swr) swr_free(&swr);
  }
};

class NucleoReproductor {
 public:
  explicit NucleoReproductor(std::shared_ptr<Mezclador> m) : mezclador(std::move(m)) {}

  std::shared_ptr<Mezclador> mezclador;

  // Controls.
  std::atomic<bool> pausa{false};
  std::atomic<bool> parar{false};
  mutable std::mutex cerrojo_volumen;
  std::atomic<float> volumen{1.0f};
  std::atomic<std::int64_t> posicion_ns{0};
  std::atomic<std::size_t> en_cola{0};

  // Seek order: written by the command while kSinOrden, taken by the output thread.
  std::atomic<int> estado_busqueda{kSinOrden};
  std::int64_t destino_ns = 0;
  bool busqueda_ok = false;
  std::string error_busqueda;
  std::counting_semaphore<1 << 20> aviso_busqueda{0};

  // The queue: entries [cabeza, cantidad) are live; the output thread moves `cabeza` only.
  std::array<std::unique_ptr<EntradaCola>, kMaxCola> cola;
  std::size_t cabeza = 0, cantidad = 0;

  // Output thread.
  void sumar(float* mezcla, float* parcial, std::size_t cuadros);

 private:
  // One sample of the entry, once the controls were read if they were due.
  std::optional<float> muestra_leidos_controles(EntradaCola& e);
  std::size_t muestras_seguidas(EntradaCola& e, float* destino, std::size_t n);
  void leer_controles(EntradaCola& e);
  void tomar_busqueda(EntradaCola& e);
  void terminar(EntradaCola& e);
  bool reponer(EntradaCola& e);
};

void NucleoReproductor::terminar(EntradaCola& e) {
  if (e.terminada) return;
  e.terminada = true;
  en_cola.fetch_sub(1);
}

void NucleoReproductor::leer_controles(EntradaCola& e) {
  if (parar.load()) {
    terminar(e);
    posicion_ns.store(0);
    return;
  }
  const double por_segundo = static_cast<double>(e.frecuencia) * e.canales;
  posicion_ns.store(e.base_ns + static_cast<std::int64_t>(
                                    static_cast<double>(e.muestras) * 1e9 / por_segundo));
  e.volumen = volumen.load();
  const bool pausado = pausa.load();
  // Back from a pause: a source that had worked ahead under settings changed during the pause
  // drops that work; what it dropped counts as played, so the position keeps up with the source.
  if (e.pausa_tomada && !pausado) e.muestras += e.fuente->al_reanudar();
  e.pausa_tomada = pausado;
  // A source restarts at a frame's first channel when it seeks, so the seek waits for the frame
  // begun here to be complete: channels keep their places after it.
  if (e.canal == 0)
    tomar_busqueda(e);
  else
    e.busqueda_aplazada = true;
}

void NucleoReproductor::tomar_busqueda(EntradaCola& e) {
  e.busqueda_aplazada = false;
  int pendiente = kPendiente;
  if (estado_busqueda.compare_exchange_strong(pendiente, kTomada)) {
    Resultado<void> r = e.fuente->buscar_posicion(static_cast<double>(destino_ns) / 1e9);
    busqueda_ok = r.ok();
    if (r.ok()) {
      e.base_ns = destino_ns;
      e.muestras = 0;
      posicion_ns.store(destino_ns);
    } else {
      error_busqueda.swap(const_cast<std::string&>(r.error()));
    }
    estado_busqueda.store(kHecha);
    aviso_busqueda.release();
  }
}

std::optional<float> NucleoReproductor::muestra_leidos_controles(EntradaCola& e) {
  if (++e.contador >= e.periodo) e.contador = 0;
  if (e.canal == 0) {
    if (e.busqueda_aplazada) tomar_busqueda(e);
    e.en_silencio = e.pausa_tomada;
  }
  if (++e.canal >= e.canales) e.canal = 0;
  if (e.en_silencio) {
    ++e.silencio_seguido;
    return 0.0f;
  }
  std::optional<float> x = e.fuente->siguiente_muestra();
  if (!x) {
    terminar(e);
    return std::nullopt;
  }
  e.silencio_seguido = 0;
  ++e.muestras;
  return *x * e.volumen;
}

// Up to n samples into destino, and how many: fewer only when the source has finished. The
// controls are read every `periodo` samples, at the first one. While playing, the samples between
// two readings are taken from the source in one run, and so is the silence while paused; around
// a change (the pause takes and leaves whole frames, a seek waits for a frame's end), sample by
// sample.
std::size_t NucleoReproductor::muestras_seguidas(EntradaCola& e, float* destino, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (e.terminada) break;
    if (e.contador == 0) {
      leer_controles(e);
      if (e.terminada) break;
    }
    if (e.pausa_tomada && e.en_silencio && !e.busqueda_aplazada) {
      // Paused inside a silent frame: every frame up to the next reading is silent as well.
      const std::size_t k = std::min(n - i, e.periodo - e.contador);
      std::fill_n(destino + i, k, 0.0f);
      e.contador += k;
      if (e.contador >= e.periodo) e.contador = 0;
      e.canal = static_cast<std::uint16_t>((e.canal + k) % e.canales);
      e.silencio_seguido += k;
      i += k;
      continue;
    }
    if (e.pausa_tomada || e.en_silencio) {
      const std::optional<float> x = muestra_leidos_controles(e);
      if (!x) break;
      destino[i++] = *x;
      continue;
    }
    // Playing: up to the next reading of the controls, every sample from the source.
    const std::size_t k = std::min(n - i, e.periodo - e.contador);
    const std::size_t tomadas = e.fuente->llenar(destino + i, k);
    for (std::size_t j = 0; j < tomadas; ++j) destino[i + j] *= e.volumen;
    e.contador += tomadas;
    if (e.contador >= e.periodo) e.contador = 0;
    e.canal = static_cast<std::uint16_t>((e.canal + tomadas) % e.canales);
    if (tomadas > 0) e.silencio_seguido = 0;
    e.muestras += tomadas;
    i += tomadas;
    if (tomadas < k) {
      terminar(e);
      break;
    }
  }
  return i;
}

// Pulls one step of source frames and converts them; false when nothing more will come.
bool NucleoReproductor::reponer(EntradaCola& e) {
  e.inicio = e.fin = 0;
  if (e.vaciada) return false;
  std::size_t cuadros = 0;
  if (!e.terminada) {
    float* p = e.entrada.data();
    const std::size_t n = muestras_seguidas(e, p, kCuadrosEntrada * e.canales);
    cuadros = n / e.canales;
    // The source ended inside a frame: the rest of it is silence.
    if (const std::size_t resto = n % e.canales) {
      std::fill(p + n, p + n + (e.canales - resto), 0.0f);
      ++cuadros;
    }
  }
  if (!e.swr) {
    if (cuadros > 0) std::copy_n(e.entrada.data(), cuadros * e.canales, e.convertidas.data());
    e.fin = cuadros;
    if (e.terminada) e.vaciada = true;
    return cuadros > 0;
  }
  std::size_t hechos = 0;
  if (!e.terminada && cuadros > 0 &&
      e.silencio_seguido >= (cuadros + kSilencioAsentado) * e.canales) {
    // A pause's silence, after enough of it to leave only silence inside the converter: the
    // output's share of it is written here, at the converter's ratio, and the converter rests.
    const std::uint64_t total = e.resto_silencio + cuadros * std::uint64_t{mezclador->frecuencia()};
    hechos = std::min<std::size_t>(static_cast<std::size_t>(total / e.frecuencia), e.cap_convertidas);
    e.resto_silencio = total % e.frecuencia;
    std::fill_n(e.convertidas.data(), hechos * mezclador->canales(), 0.0f);
    e.fin = hechos;
    return true;
  }
  if (cuadros > 0) {
    const std::uint8_t* in[] = {reinterpret_cast<const std::uint8_t*>(e.entrada.data())};
    std::uint8_t* out[] = {reinterpret_cast<std::uint8_t*>(e.convertidas.data())};
    const int n = swr_convert(e.swr, out, static_cast<int>(e.cap_convertidas), in,
                              static_cast<int>(cuadros));
    if (n > 0) hechos = static_cast<std::size_t>(n);
  }
  if (e.terminada) {
    const std::size_t libres = e.cap_convertidas - hechos;
    std::uint8_t* out[] = {
        reinterpret_cast<std::uint8_t*>(e.convertidas.data() + hechos * mezclador->canales())};
    const int n = libres > 0 ? swr_convert(e.swr, out, static_cast<int>(libres), nullptr, 0) : 0;
    if (n > 0) hechos += static_cast<std::size_t>(n);
    if (n <= 0) e.vaciada = true;
  }
  e.fin = hechos;
  return hechos > 0 || !e.vaciada;
}

void NucleoReproductor::sumar(float* mezcla, float* parcial, std::size_t cuadros) {
  const std::uint16_t ch = mezclador->canales();
  std::size_t hecho = 0;
  while (hecho < cuadros && cabeza < cantidad) {
    EntradaCola& e = *cola[cabeza];
    if (e.inicio == e.fin && !reponer(e)) {
      if (e.vaciada) ++cabeza;  // the next queued source plays from here
      continue;
    }
    const std::size_t n = std::min(cuadros - hecho, e.fin - e.inicio);
    std::copy_n(e.convertidas.data() + e.inicio * ch, n * ch, parcial + hecho * ch);
    e.inicio += n;
    hecho += n;
  }
  for (std::size_t i = 0; i < hecho * ch; ++i) mezcla[i] += parcial[i];
}

void sumar_reproductor(NucleoReproductor& nucleo, float* mezcla, float* parcial,
                       std::size_t cuadros) {
  nucleo.sumar(mezcla, parcial, cuadros);
}

// --- Player ----------------------------------------------------------------------------------

std::shared_ptr<Reproductor> Reproductor::crear(const SalidaAudio& salida) {
  return crear(salida.mezclador());
}

std::shared_ptr<Reproductor> Reproductor::crear(std::shared_ptr<Mezclador> mezclador) {
  std::shared_ptr<Reproductor> r(new Reproductor());
  r->nucleo_ = std::make_shared<NucleoReproductor>(mezclador);
  if (!mezclador || !mezclador->unir(r->nucleo_.get())) {
    // A full mixer: the player stays silent; its waits end as for a dead output.
    r->nucleo_->mezclador = nullptr;
  }
  return r;
}

Reproductor::~Reproductor() {
  if (!nucleo_) return;
  nucleo_->parar.store(true);
  if (nucleo_->mezclador) nucleo_->mezclador->separar(nucleo_.get());
  // The sources and converters go with the core, here on the releasing thread.
}

namespace {

Resultado<std::unique_ptr<EntradaCola>> preparar_entrada(std::unique_ptr<Fuente> fuente,
                                                         const Mezclador& m) {
  auto e = std::make_unique<EntradaCola>();
  e->canales = std::max<std::uint16_t>(fuente->canales(), 1);
  e->frecuencia = std::max<std::uint32_t>(fuente->frecuencia_muestreo(), 1);
  e->periodo = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::floor(static_cast<double>(e->frecuencia) * 0.005 *
                                             static_cast<double>(e->canales))));
  e->fuente = std::move(fuente);
  e->entrada.assign(kCuadrosEntrada * e->canales, 0.0f);
  if (e->canales == m.canales() && e->frecuencia == m.frecuencia()) {
    e->cap_convertidas = kCuadrosEntrada;
  } else {
    AVChannelLayout de, a;
    av_channel_layout_default(&de, e->canales);
    av_channel_layout_default(&a, m.canales());
    int r = swr_alloc_set_opts2(&e->swr, &a, AV_SAMPLE_FMT_FLT, static_cast<int>(m.frecuencia()),
                                &de, AV_SAMPLE_FMT_FLT, static_cast<int>(e->frecuencia), 0,
                                nullptr);
    if (r >= 0 && e->canales == 1) {
      // A mono source sounds at full level on every output channel.
      std::vector<double> matriz(m.canales(), 1.0);
      r = swr_set_matrix(e->swr, matriz.data(), 1);
    }
    if (r >= 0) r = swr_init(e->swr);
    av_channel_layout_uninit(&de);
    av_channel_layout_uninit(&a);
    if (r < 0) {
      char texto[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(r, texto, sizeof texto);
      return fallo(std::string("no se pudo preparar la conversión de la fuente: ") + texto);
    }
    const int cap = swr_get_out_samples(e->swr, static_cast<int>(kCuadrosEntrada));
    e->cap_convertidas = static_cast<std::size_t>(std::max(cap, 0)) + 64;
    // One conversion of silence before the source plays lets the converter set up its inner
    // buffers here rather than on the output thread.
    e->convertidas.assign(e->cap_convertidas * m.canales(), 0.0f);
    const std::uint8_t* in[] = {reinterpret_cast<const std::uint8_t*>(e->entrada.data())};
    std::uint8_t* out[] = {reinterpret_cast<std::uint8_t*>(e->convertidas.data())};
    swr_convert(e->swr, out, static_cast<int>(e->cap_convertidas), in,
                static_cast<int>(kCuadrosEntrada));
    swr_init(e->swr);
  }
  e->convertidas.assign(e->cap_convertidas * m.canales(), 0.0f);
  return e;
}

}  // namespace

Resultado<void> Reproductor::agregar(std::unique_ptr<Fuente> fuente) {
  NucleoReproductor& n = *nucleo_;
  if (!fuente) return fallo("no hay fuente");
  const Mezclador* m = n.mezclador.get();
  Mezclador reserva(2, 48000);
  auto e = preparar_entrada(std::move(fuente), m ? *m : reserva);
  if (!e) return fallo(e.error());
  std::vector<std::unique_ptr<EntradaCola>> terminadas;
  std::unique_lock guarda = m ? std::unique_lock(n.mezclador->cerrojo) : std::unique_lock<std::mutex>();
  // Entries the output thread has finished with are dropped (after the lock, on this thread).
  if (n.cabeza > 0) {
    for (std::size_t i = 0; i < n.cabeza; ++i) terminadas.push_back(std::move(n.cola[i]));
    std::size_t j = 0;
    for (std::size_t i = n.cabeza; i < n.cantidad; ++i) n.cola[j++] = std::move(n.cola[i]);
    n.cantidad -= n.cabeza;
    n.cabeza = 0;
  }
  if (n.cantidad >= kMaxCola) return fallo("la cola del reproductor está llena");
  n.cola[n.cantidad++] = std::move(e.valor());
  n.en_cola.fetch_add(1);
  return {};
}

bool Reproductor::pausado() const { return nucleo_->pausa.load(); }
void Reproductor::pausar(bool pausa) { nucleo_->pausa.store(pausa); }
bool Reproductor::intercambiar_pausa(bool pausa) { return nucleo_->pausa.exchange(pausa); }

float Reproductor::volumen() const {
  std::lock_guard guarda(nucleo_->cerrojo_volumen);
  return nucleo_->volumen.load();
}

void Reproductor::poner_volumen(float volumen) {
  std::lock_guard guarda(nucleo_->cerrojo_volumen);
  nucleo_->volumen.store(volumen);
}

void Reproductor::detener() { nucleo_->parar.store(true); }

std::chrono::nanoseconds Reproductor::posicion() const {
  return std::chrono::nanoseconds(nucleo_->posicion_ns.load());
}

std::size_t Reproductor::en_cola() const {
  const NucleoReproductor& n = *nucleo_;
  if (n.mezclador && n.mezclador->fallida.load()) return 0;
  return n.en_cola.load();
}

namespace {

// The output is gone or has failed: nothing will take an order any more.
bool salida_perdida(const NucleoReproductor& n) {
  return !n.mezclador || n.mezclador->cerrada.load() || n.mezclador->fallida.load();
}

}  // namespace

Resultado<void> Reproductor::buscar(std::chrono::nanoseconds destino) {
  NucleoReproductor& n = *nucleo_;
  const auto limite = std::chrono::steady_clock::now() + kPlazoBusqueda;
  // An earlier order that timed out while the output thread was carrying it out must end first.
  while (n.estado_busqueda.load() == kTomada) {
    if (std::chrono::steady_clock::now() >= limite) return fallo(kTextoSalidaSinRespuesta);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  n.estado_busqueda.store(kSinOrden);
  while (n.aviso_busqueda.try_acquire()) {
  }
  // An empty text without a buffer: the output thread swaps the source's error into it and so
  // frees nothing there.
  std::string().swap(n.error_busqueda);
  n.destino_ns = destino.count();
  n.estado_busqueda.store(kPendiente);
  if (n.en_cola.load() == 0) {
    int e = kPendiente;
    if (n.estado_busqueda.compare_exchange_strong(e, kSinOrden)) return {};
  }
  for (;;) {
    if (n.estado_busqueda.load() == kHecha) {
      n.estado_busqueda.store(kSinOrden);
      if (n.busqueda_ok) return {};
      return fallo(std::move(n.error_busqueda));
    }
    const bool vencido = std::chrono::steady_clock::now() >= limite;
    // The queue ran empty, or the output is lost, before the order was taken: withdraw it.
    if (vencido || n.en_cola.load() == 0 || salida_perdida(n)) {
      int e = kPendiente;
      if (n.estado_busqueda.compare_exchange_strong(e, kSinOrden)) {
        if (n.en_cola.load() == 0 && !vencido && !salida_perdida(n)) return {};
        return fallo(kTextoSalidaSinRespuesta);
      }
      if (vencido && n.estado_busqueda.load() == kTomada) return fallo(kTextoSalidaSinRespuesta);
    }
    (void)n.aviso_busqueda.try_acquire_for(std::chrono::milliseconds(5));
  }
}

Resultado<void> Reproductor::esperar_hasta_terminar(std::chrono::milliseconds sin_avance) {
  NucleoReproductor& n = *nucleo_;
  using Reloj = std::chrono::steady_clock;
  auto ultimo_avance = Reloj::now();
  std::uint64_t pasadas = n.mezclador ? n.mezclador->pasadas.load() : 0;
  while (n.en_cola.load() > 0) {
    if (salida_perdida(n)) return fallo(kTextoSalidaSinRespuesta);
    const std::uint64_t ahora = n.mezclador->pasadas.load();
    if (ahora != pasadas) {
      pasadas = ahora;
      ultimo_avance = Reloj::now();
    } else if (Reloj::now() - ultimo_avance >= sin_avance) {
      return fallo(kTextoSalidaSinRespuesta);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What the output still holds is heard within its latency (plus a margin).
  if (n.mezclador && !salida_perdida(n)) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(n.mezclador->latencia_ns.load()) +
                                std::chrono::milliseconds(20));
  }
  return {};
}

// --- Limited source --------------------------------------------------------------------------

namespace {

class FuenteLimitada final : public Fuente {
 public:
  FuenteLimitada(std::unique_ptr<Fuente> f, std::chrono::nanoseconds limite)
      : fuente_(std::move(f)), limite_ns_(std::max<std::int64_t>(limite.count(), 0)) {}

  std::optional<float> siguiente_muestra() override {
    if (agotada_) return std::nullopt;
    if (canal_ == 0) {
      // A new frame starts: is the limit reached?
      const double frec = std::max<std::uint32_t>(fuente_->frecuencia_muestreo(), 1);
      const double pos = static_cast<double>(base_ns_) + static_cast<double>(cuadros_) * 1e9 / frec;
      if (pos >= static_cast<double>(limite_ns_) - 0.5) {
        agotada_ = true;
        return std::nullopt;
      }
    }
    std::optional<float> x = fuente_->siguiente_muestra();
    if (!x) {
      agotada_ = true;
      return std::nullopt;
    }
    if (++canal_ >= std::max<std::uint16_t>(fuente_->canales(), 1)) {
      canal_ = 0;
      ++cuadros_;
    }
    return x;
  }
  std::optional<std::size_t> largo_tramo_actual() const override {
    if (agotada_) return std::size_t{0};
    const std::optional<std::size_t> interno = fuente_->largo_tramo_actual();
    const double frec = std::max<std::uint32_t>(fuente_->frecuencia_muestreo(), 1);
    const double resto_s =
        (static_cast<double>(limite_ns_ - base_ns_) - static_cast<double>(cuadros_) * 1e9 / frec) / 1e9;
    const auto canales = std::max<std::uint16_t>(fuente_->canales(), 1);
    const double resto = std::max(0.0, std::ceil(resto_s * frec)) * canales - canal_;
    const std::size_t r = resto <= 0 ? 0 : static_cast<std::size_t>(resto);
    return interno ? std::min(*interno, r) : r;
  }
  std::uint16_t canales() const override { return fuente_->canales(); }
  std::uint32_t frecuencia_muestreo() const override { return fuente_->frecuencia_muestreo(); }
  std::optional<double> duracion_total() const override {
    const double limite_s = static_cast<double>(limite_ns_) / 1e9;
    const std::optional<double> d = fuente_->duracion_total();
    return d ? std::min(*d, limite_s) : limite_s;
  }
  Resultado<void> buscar_posicion(double segundos) override {
    Resultado<void> r = fuente_->buscar_posicion(segundos);
    if (r.ok()) {
      base_ns_ = a_ns(segundos);
      cuadros_ = 0;
      canal_ = 0;
      agotada_ = false;
    }
    return r;
  }

 private:
  std::unique_ptr<Fuente> fuente_;
  std::int64_t limite_ns_;
  std::int64_t base_ns_ = 0;
  std::uint64_t cuadros_ = 0;
  std::uint16_t canal_ = 0;
  bool agotada_ = false;
};

}  // namespace

std::unique_ptr<Fuente> limitar_duracion(std::unique_ptr<Fuente> fuente,
                                         std::chrono::nanoseconds duracion) {
  return std::make_unique<FuenteLimitada>(std::move(fuente), duracion);
}

}  // namespace corvalo
