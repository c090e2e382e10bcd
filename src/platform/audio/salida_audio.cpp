/*
 * Lists PulseAudio sinks and opens playback streams on them, either fed by a mixer or by a
 * caller's own sample function. Each query and each stream opens its own connection; calls on it
 * are made between bloquear and desbloquear, and callbacks wake the waiting caller with senalar.
 * When the server wants samples, al_pedir_datos obtains a server buffer, llenar fills it from the
 * mixer or the caller's function, and the buffer is written back. Failures of stream or connection
 * meet in Flujo::avisar_error, which marks the mixer as failed and tells the registered callback
 * once.
 */
#include "platform/audio/salida_audio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

#include "platform/audio/conexion_pulse.h"
#include "platform/audio/mezclador.h"

namespace corvalo {

using pulse::Conexion;
using pulse::Reloj;

namespace {

// Put before the sink name to form a device id: sink "x" gets the id "pulse:x". Streams are
// connected with the bare sink name, not with the id.
constexpr const char* kPrefijoId = "pulse:";

// Server-side buffer asked for: short, so that pause, stop and seek are heard quickly.
constexpr pa_usec_t kLatenciaObjetivo = 40 * PA_USEC_PER_MSEC;
// A quarter of the target, so the server asks for refills in pieces of about 10 ms instead of many
// tiny ones. At 48000 Hz stereo float that is 480 frames, 3840 bytes, against a target of 1920
// frames, 15360 bytes.
constexpr pa_usec_t kPeticionMinima = 10 * PA_USEC_PER_MSEC;

// A format without a match here, such as a 24-bit one, becomes no_soportado; configuracion_de
// still keeps its printable name. Such a sink can be played on all the same, since streams are
// opened in a format of our own and the server converts.
FormatoMuestra formato_de(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_FLOAT32LE: return FormatoMuestra::f32;
    case PA_SAMPLE_S32LE: return FormatoMuestra::s32;
    case PA_SAMPLE_S16LE: return FormatoMuestra::s16;
    default: return FormatoMuestra::no_soportado;
  }
}

ConfiguracionSalida configuracion_de(const pa_sample_spec& ss) {
  ConfiguracionSalida c;
  c.canales = ss.channels;
  c.frecuencia = ss.rate;
  c.formato = formato_de(ss.format);
  const char* nombre = pa_sample_format_to_string(ss.format);
  c.nombre_formato = nombre ? nombre : "desconocido";
  return c;
}

// --- Listing ---------------------------------------------------------------------------------

struct Listado {
  // Set while the query runs so that the callbacks can wake the waiting thread; consultar clears
  // it before the result leaves, because the connection ends with that function.
  Conexion* conexion = nullptr;
  std::vector<DispositivoSalida> dispositivos;
  std::optional<std::string> predeterminado;  // sink name
  bool sumideros_listos = false;
  bool servidor_listo = false;
  bool fallo_lista = false;
};

// The server calls this once per sink with `fin` 0, then once more with a positive value at the
// end of the list, or a negative one on error. The error case also marks the list as ready,
// otherwise the wait in consultar would run to its limit.
void al_sumidero(pa_context*, const pa_sink_info* info, int fin, void* u) {
  auto* l = static_cast<Listado*>(u);
  if (fin < 0) {
    l->fallo_lista = true;
    l->sumideros_listos = true;
  } else if (fin > 0) {
    l->sumideros_listos = true;
  } else if (info) {
    DispositivoSalida d;
    d.sumidero = info->name ? info->name : "";
    // A sink without a name gets an empty id rather than the bare prefix, which would look like a
    // real id.
    d.id = d.sumidero.empty() ? std::string() : kPrefijoId + d.sumidero;
    d.nombre = info->description && *info->description ? info->description : d.sumidero;
    d.formato = configuracion_de(info->sample_spec);
    l->dispositivos.push_back(std::move(d));
  }
  l->conexion->senalar();
}

void al_servidor(pa_context*, const pa_server_info* info, void* u) {
  auto* l = static_cast<Listado*>(u);
  // A missing or empty default name leaves `predeterminado` unset while the answer still counts as
  // received: having no default sink is a result, not an error.
  if (info && info->default_sink_name && *info->default_sink_name)
    l->predeterminado = info->default_sink_name;
  l->servidor_listo = true;
  l->conexion->senalar();
}

enum class Pedido { sumideros, servidor };

// Runs one query on a connection of its own and blocks until the answer arrives, the connection
// dies or `limite` is reached. The callbacks write into the local `l`, which is read while the
// lock is held.
Resultado<Listado> consultar(Pedido pedido, LimiteServidor limite) {
  auto con = Conexion::conectar("Corvalo 2 (dispositivos)", limite);
  if (!con) return fallo(con.error());
  Conexion& c = *con.valor();
  Listado l;
  l.conexion = &c;
  c.bloquear();
  pa_operation* op = pedido == Pedido::sumideros
                         ? pa_context_get_sink_info_list(c.contexto(), al_sumidero, &l)
                         : pa_context_get_server_info(c.contexto(), al_servidor, &l);
  std::string error;
  if (!op) {
    error = c.ultimo_error();
  } else {
    // The condition also holds when the connection is lost, so that a dead server ends the wait
    // early. The checks after it must therefore tell a real answer from a lost connection.
    const bool listo = c.esperar(
        [&] {
          return (pedido == Pedido::sumideros ? l.sumideros_listos : l.servidor_listo) ||
                 !c.viva();
        },
        limite);
    if (!listo)
      error = "el servidor de sonido no respondió";
    else if (!(pedido == Pedido::sumideros ? l.sumideros_listos : l.servidor_listo) ||
             l.fallo_lista)
      error = c.ultimo_error();
    pulse::soltar_operacion(op);
  }
  c.desbloquear();
  if (!error.empty()) return fallo(error);
  l.conexion = nullptr;
  return l;
}

}  // namespace

Resultado<std::vector<DispositivoSalida>> listar_dispositivos_salida(LimiteServidor limite) {
  auto l = consultar(Pedido::sumideros, limite);
  if (!l) return fallo(l.error());
  return std::move(l.valor().dispositivos);
}

Resultado<std::optional<std::string>> id_dispositivo_predeterminado(LimiteServidor limite) {
  auto l = consultar(Pedido::servidor, limite);
  if (!l) return fallo(l.error());
  // Success with an empty optional: the server answered but names no default sink.
  if (!l.valor().predeterminado) return std::optional<std::string>();
  return std::optional<std::string>(kPrefijoId + *l.valor().predeterminado);
}

// Accepts 1 to PA_CHANNELS_MAX channels and a rate of at least 1. The sample format is not
// checked, because abrir uses 32-bit float whatever the device's own format is.
Resultado<ConfiguracionSalida> formato_predeterminado(const DispositivoSalida& d) {
  if (d.formato.canales < 1 || d.formato.canales > PA_CHANNELS_MAX || d.formato.frecuencia < 1)
    return fallo("el dispositivo no tiene un formato válido");
  return d.formato;
}

// --- Mixer -----------------------------------------------------------------------------------

Mezclador::Mezclador(std::uint16_t canales, std::uint32_t frecuencia)
    : canales_(canales), frecuencia_(frecuencia), parcial_(kCuadrosPorPasada * canales) {}

// Runs on the stream's callback thread and must not wait. The silence written first is what sounds
// if unir or separar holds the lock at that moment, and it is also the zero base onto which the
// players are summed.
void Mezclador::rellenar(float* destino, std::size_t cuadros) {
  std::fill(destino, destino + cuadros * canales_, 0.0f);
  std::unique_lock guarda(cerrojo, std::try_to_lock);
  if (!guarda.owns_lock()) return;
  // Works in passes because `parcial_` holds only kCuadrosPorPasada frames. If that were 4, a
  // request for 10 frames would go as 4, 4 and 2.
  for (std::size_t hecho = 0; hecho < cuadros;) {
    const std::size_t n = std::min(kCuadrosPorPasada, cuadros - hecho);
    for (NucleoReproductor* nucleo : nucleos_)
      if (nucleo) sumar_reproductor(*nucleo, destino + hecho * canales_, parcial_.data(), n);
    hecho += n;
  }
}

// Takes the first free slot; false means that all slots are in use and the player was not
// attached.
bool Mezclador::unir(NucleoReproductor* nucleo) {
  std::lock_guard guarda(cerrojo);
  for (auto& n : nucleos_)
    if (!n) {
      n = nucleo;
      return true;
    }
  return false;
}

// rellenar keeps the lock for its whole run, so once this returns the output thread no longer
// touches `nucleo` and its owner may destroy it. A pointer that is not attached changes nothing.
void Mezclador::separar(NucleoReproductor* nucleo) {
  std::lock_guard guarda(cerrojo);
  for (auto& n : nucleos_)
    if (n == nucleo) n = nullptr;
}

// --- Streams ---------------------------------------------------------------------------------

namespace {

// What the stream callbacks share; lives as long as the stream.
struct Flujo {
  std::unique_ptr<Conexion> conexion;
  pa_stream* stream = nullptr;
  std::size_t bytes_cuadro = 0;
  std::size_t bytes_muestra = 0;
  // The output's mixer, or (raw stream) the data callback and the error callback.
  Mezclador* mezclador = nullptr;
  // Used only when `mezclador` is null; a mixer stream leaves it empty.
  RellenoMuestras relleno;
  ErrorFlujo error;
  bool error_avisado = false;

  // Stream and context can both report the same loss, so `error_avisado` limits the callback to
  // one call. `fallida` is stored first, so that activa already answers false inside the callback.
  void avisar_error(const std::string& texto) {
    if (mezclador) mezclador->fallida.store(true);
    if (error && !error_avisado) {
      error_avisado = true;
      error(texto);
    }
    conexion->senalar();
  }

  // The callbacks hold a raw pointer to this object, so they are removed under the lock before the
  // stream is disconnected; disconnecting would otherwise report a state change to an object being
  // destroyed. The connection goes last and after unlocking, since the lock is its own.
  ~Flujo() {
    if (!conexion) return;
    conexion->bloquear();
    if (stream) {
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_set_write_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
      stream = nullptr;
    }
    pa_context_set_state_callback(conexion->contexto(), nullptr, nullptr);
    conexion->desbloquear();
    conexion.reset();
  }
};

// `bytes` must be a multiple of the frame size for a mixer, or of the sample size for a raw
// stream; al_pedir_datos rounds it down beforehand. The casts hold because the stream's sample
// format was chosen to match: float for the mixer, the variant's type for a raw stream.
void llenar(Flujo& f, void* datos, std::size_t bytes) {
  const std::size_t muestras = bytes / f.bytes_muestra;
  if (f.mezclador) {
    f.mezclador->rellenar(static_cast<float*>(datos), bytes / f.bytes_cuadro);
    return;
  }
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, RellenoF32>)
          r(std::span<float>(static_cast<float*>(datos), muestras));
        else if constexpr (std::is_same_v<R, RellenoS32>)
          r(std::span<std::int32_t>(static_cast<std::int32_t*>(datos), muestras));
        else
          r(std::span<std::int16_t>(static_cast<std::int16_t*>(datos), muestras));
      },
      f.relleno);
}

void al_pedir_datos(pa_stream* s, std::size_t pedidos, void* u) {
  auto& f = *static_cast<Flujo*>(u);
  // The server may grant a smaller buffer than requested, so it takes as many rounds as needed to
  // cover the request.
  while (pedidos > 0) {
    void* datos = nullptr;
    std::size_t n = pedidos;
    if (pa_stream_begin_write(s, &datos, &n) < 0 || !datos) break;
    // Whole frames for the mixer; a raw stream takes whole samples.
    n -= n % (f.mezclador ? f.bytes_cuadro : f.bytes_muestra);
    // Less than one unit fits. The buffer must be handed back with a cancel, and the loop left, as
    // it could make no further progress.
    if (n == 0) {
      pa_stream_cancel_write(s);
      break;
    }
    llenar(f, datos, n);
    if (pa_stream_write(s, datos, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
    // The granted buffer can exceed what is left; the minimum keeps the unsigned count from
    // wrapping. With 100 bytes left and 128 written, it ends at 0.
    pedidos -= std::min(n, pedidos);
  }
  // Counts callback runs, not frames: it also rises when the loop broke off early.
  if (f.mezclador) f.mezclador->pasadas.fetch_add(1, std::memory_order_relaxed);
}

void al_cambiar_flujo(pa_stream* s, void* u) {
  auto& f = *static_cast<Flujo*>(u);
  const pa_stream_state_t e = pa_stream_get_state(s);
  if (e == PA_STREAM_FAILED || e == PA_STREAM_TERMINATED)
    f.avisar_error(f.conexion->ultimo_error());
  // Signals on every change, not just failures, because abrir_flujo waits for the ready state.
  f.conexion->senalar();
}

void al_cambiar_contexto(pa_context* c, void* u) {
  auto& f = *static_cast<Flujo*>(u);
  const pa_context_state_t e = pa_context_get_state(c);
  if (!PA_CONTEXT_IS_GOOD(e)) f.avisar_error(f.conexion->ultimo_error());
  f.conexion->senalar();
}

// Connects a stream of `ss` on `sumidero`, corked or playing; waits until it is ready, until
// `limite` at the most.
Resultado<std::unique_ptr<Flujo>> abrir_flujo(const std::string& sumidero, const pa_sample_spec& ss,
                                              bool pausado, Mezclador* mezclador,
                                              RellenoMuestras relleno, ErrorFlujo error,
                                              LimiteServidor limite) {
  // Rejected before connecting. Callers rely on this by passing 0 channels for a count that
  // PulseAudio cannot hold.
  if (!pa_sample_spec_valid(&ss)) return fallo(pa_strerror(PA_ERR_INVALID));
  auto con = Conexion::conectar("Corvalo 2", limite);
  if (!con) return fallo(con.error());
  auto f = std::make_unique<Flujo>();
  f->conexion = std::move(con.valor());
  f->mezclador = mezclador;
  f->relleno = std::move(relleno);
  f->error = std::move(error);
  f->bytes_cuadro = pa_frame_size(&ss);
  f->bytes_muestra = pa_sample_size(&ss);
  Conexion& c = *f->conexion;

  pa_channel_map mapa;
  // The extended variant also yields a map for channel counts without a standard layout, filling
  // the rest with auxiliary channels.
  pa_channel_map_init_extend(&mapa, ss.channels, PA_CHANNEL_MAP_DEFAULT);
  c.bloquear();
  f->stream = pa_stream_new(c.contexto(), "Corvalo 2", &ss, &mapa);
  if (!f->stream) {
    std::string e = c.ultimo_error();
    // Unlock before returning: `f` is destroyed on the way out, and its destructor takes the lock
    // and then ends the connection.
    c.desbloquear();
    return fallo(e);
  }
  // The raw pointer stays valid when the unique_ptr is moved to the caller, since the Flujo itself
  // keeps its address.
  pa_context_set_state_callback(c.contexto(), al_cambiar_contexto, f.get());
  pa_stream_set_state_callback(f->stream, al_cambiar_flujo, f.get());
  pa_stream_set_write_callback(f->stream, al_pedir_datos, f.get());

  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kLatenciaObjetivo, &ss));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kPeticionMinima, &ss));
  attr.fragsize = static_cast<std::uint32_t>(-1);
  // With PA_STREAM_ADJUST_LATENCY the target length covers the whole latency, the sink's included.
  // PA_STREAM_DONT_MOVE ties the stream to its sink, so losing the sink ends the stream and
  // reaches avisar_error instead of the sound moving elsewhere.
  auto banderas = static_cast<pa_stream_flags_t>(
      PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING |
      PA_STREAM_NOT_MONOTONIC | PA_STREAM_DONT_MOVE | (pausado ? PA_STREAM_START_CORKED : 0));
  if (pa_stream_connect_playback(f->stream, sumidero.c_str(), &attr, banderas, nullptr,
                                 nullptr) < 0) {
    std::string e = c.ultimo_error();
    c.desbloquear();
    return fallo(e);
  }
  pa_stream_state_t estado = PA_STREAM_UNCONNECTED;
  const bool listo = c.esperar(
      [&] {
        estado = pa_stream_get_state(f->stream);
        return estado == PA_STREAM_READY || !PA_STREAM_IS_GOOD(estado) || !c.viva();
      },
      limite);
  std::string e;
  if (!listo)
    e = "el servidor de sonido no respondió";
  else if (estado != PA_STREAM_READY)
    e = c.ultimo_error();
  if (e.empty() && mezclador) {
    pa_usec_t latencia = kLatenciaObjetivo;
    // The server may grant another length than the one asked for, so the mixer gets the actual
    // one, in nanoseconds: 40000 µs is stored as 40000000.
    if (const pa_buffer_attr* a = pa_stream_get_buffer_attr(f->stream))
      latencia = pa_bytes_to_usec(a->tlength, &ss);
    mezclador->latencia_ns.store(static_cast<std::int64_t>(latencia) * 1000);
  }
  // After a failed opening the caller gets the error as the return value, so the callback is
  // silenced for what follows.
  f->error_avisado = !e.empty();
  c.desbloquear();
  if (!e.empty()) return fallo(e);
  return f;
}

}  // namespace

struct SalidaAudio::Interno {
  ConfiguracionSalida configuracion;
  std::string sumidero;
  std::unique_ptr<Flujo> flujo;
};

Resultado<std::shared_ptr<SalidaAudio>> SalidaAudio::abrir(const DispositivoSalida& dispositivo,
                                                           const ConfiguracionSalida& formato,
                                                           LimiteServidor limite) {
  // The format asked for first, then the device's own, then the usual stereo rates.
  std::vector<std::pair<std::uint16_t, std::uint32_t>> candidatos = {
      {formato.canales, formato.frecuencia},
      {dispositivo.formato.canales, dispositivo.formato.frecuencia},
      {2, 48000},
      {2, 44100}};
  std::optional<std::string> primer_error;
  for (std::size_t i = 0; i < candidatos.size(); ++i) {
    const auto [canales, frecuencia] = candidatos[i];
    // Skips a pair already tried. Asking for 2 channels at 44100 on a 2-channel 48000 device
    // leaves two attempts out of four, as both usual stereo formats are repeats.
    if (std::find(candidatos.begin(), candidatos.begin() + i, candidatos[i]) !=
        candidatos.begin() + i)
      continue;
    pa_sample_spec ss;
    ss.format = PA_SAMPLE_FLOAT32LE;
    ss.rate = frecuencia;
    ss.channels = static_cast<std::uint8_t>(std::min<std::uint16_t>(canales, 255));
    if (canales > PA_CHANNELS_MAX) ss.channels = 0;  // invalid: reported below
    std::shared_ptr<SalidaAudio> salida(new SalidaAudio());
    // Created before the stream, whose callback may ask for samples as soon as it connects. The
    // lower bounds of 1 keep the mixer's values nonzero even for a candidate that abrir_flujo will
    // reject.
    salida->mezclador_ = std::make_shared<Mezclador>(std::max<std::uint16_t>(canales, 1),
                                                     std::max<std::uint32_t>(frecuencia, 1));
    auto f = abrir_flujo(dispositivo.sumidero, ss, false, salida->mezclador_.get(), {}, {}, limite);
    if (!f) {
      // Keeps the error of the first attempt, the one about the format the caller asked for,
      // rather than that of a fallback.
      if (!primer_error) primer_error = f.error();
      continue;
    }
    salida->interno_ = std::make_unique<Interno>();
    salida->interno_->configuracion.canales = canales;
    salida->interno_->configuracion.frecuencia = frecuencia;
    salida->interno_->configuracion.formato = FormatoMuestra::f32;
    salida->interno_->configuracion.nombre_formato = "float32le";
    salida->interno_->sumidero = dispositivo.sumidero;
    salida->interno_->flujo = std::move(f.valor());
    return salida;
  }
  return fallo(primer_error.value_or("no se pudo abrir la salida"));
}

SalidaAudio::~SalidaAudio() {
  // The mixer is shared and may outlive the output, so it is marked closed first. Ending the
  // stream explicitly afterwards ensures that its callback is gone while the mixer still exists.
  if (mezclador_) mezclador_->cerrada.store(true);
  interno_.reset();  // the stream and its thread end here
}

const ConfiguracionSalida& SalidaAudio::configuracion() const { return interno_->configuracion; }
const std::string& SalidaAudio::sumidero() const { return interno_->sumidero; }
bool SalidaAudio::activa() const { return !mezclador_->fallida.load(); }

// The lock makes the test and the registration one step against the callback thread, so a loss
// cannot slip between them. If the output is already lost, `aviso` runs here, on the calling
// thread and after unlocking, unless the loss was already reported. Before a loss, a second call
// replaces the first callback.
void SalidaAudio::al_perderse(std::function<void(const std::string&)> aviso) {
  Flujo& f = *interno_->flujo;
  std::optional<std::string> ya_perdida;
  f.conexion->bloquear();
  if (mezclador_->fallida.load()) {
    if (!f.error_avisado) ya_perdida = f.conexion->ultimo_error();
    f.error_avisado = true;
  } else {
    f.error = std::move(aviso);
  }
  f.conexion->desbloquear();
  if (ya_perdida && aviso) aviso(*ya_perdida);
}

struct FlujoCrudo::Interno {
  std::unique_ptr<Flujo> flujo;
};

Resultado<std::unique_ptr<FlujoCrudo>> FlujoCrudo::construir(const DispositivoSalida& dispositivo,
                                                             std::uint16_t canales,
                                                             std::uint32_t frecuencia,
                                                             RellenoMuestras relleno,
                                                             ErrorFlujo error) {
  // An empty function is refused here, as llenar would otherwise call it on the callback thread
  // and throw.
  const bool sin_funcion = std::visit([](const auto& r) { return !r; }, relleno);
  if (sin_funcion) return fallo("el flujo no tiene función de datos");
  pa_sample_spec ss;
  // The format follows the type held by `relleno`, so it has to be read before `relleno` is moved
  // into abrir_flujo.
  ss.format = std::holds_alternative<RellenoF32>(relleno)   ? PA_SAMPLE_FLOAT32LE
              : std::holds_alternative<RellenoS32>(relleno) ? PA_SAMPLE_S32LE
                                                            : PA_SAMPLE_S16LE;
  ss.rate = frecuencia;
  ss.channels = canales > PA_CHANNELS_MAX ? 0 : static_cast<std::uint8_t>(canales);
  // Opened corked: nothing sounds until iniciar.
  auto f = abrir_flujo(dispositivo.sumidero, ss, true, nullptr, std::move(relleno),
                       std::move(error), limite_servidor());
  if (!f) return fallo(f.error());
  std::unique_ptr<FlujoCrudo> flujo(new FlujoCrudo());
  flujo->interno_ = std::make_unique<Interno>();
  flujo->interno_->flujo = std::move(f.valor());
  return flujo;
}

namespace {
void al_terminar_operacion(pa_stream*, int exito, void* u) {
  auto* par = static_cast<std::pair<Conexion*, int>*>(u);
  par->second = exito ? 1 : 0;
  par->first->senalar();
}
}  // namespace

Resultado<void> FlujoCrudo::iniciar() {
  Flujo& f = *interno_->flujo;
  Conexion& c = *f.conexion;
  const LimiteServidor limite = limite_servidor();
  // The second value is -1 while the answer is pending, then 1 for success or 0 for refusal.
  std::pair<Conexion*, int> resultado{&c, -1};
  c.bloquear();
  pa_operation* op = pa_stream_cork(f.stream, 0, al_terminar_operacion, &resultado);
  std::string e;
  if (!op) {
    e = c.ultimo_error();
  } else {
    // If the connection dies the value may still be -1, so anything other than 1 is treated as an
    // error.
    if (!c.esperar([&] { return resultado.second >= 0 || !c.viva(); }, limite))
      e = "el servidor de sonido no respondió";
    else if (resultado.second != 1)
      e = c.ultimo_error();
    pulse::soltar_operacion(op);
  }
  c.desbloquear();
  if (!e.empty()) return fallo(e);
  return {};
}

// Defined here, where Interno is a complete type, as its unique_ptr needs in order to delete it.
FlujoCrudo::~FlujoCrudo() = default;

}  // namespace corvalo
