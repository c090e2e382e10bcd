/*
 * Opens a PulseAudio context on a threaded main loop and turns its asynchronous state changes into
 * a blocking wait with a deadline. The state callback and a timer both signal the loop, which
 * wakes the thread waiting in esperar to check its condition again. Once the loop thread runs, the
 * context is used under the loop lock. The destructor also cleans up a connection that failed
 * half-way.
 */
#include "platform/audio/conexion_pulse.h"

#include <sys/time.h>

namespace corvalo::pulse {

namespace {

void al_cambiar_contexto(pa_context*, void* u) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(u), 0);
}

void al_vencer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* u) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(u), 0);
}

}  // namespace

Resultado<std::unique_ptr<Conexion>> Conexion::conectar(const char* nombre_cliente,
                                                        Reloj::time_point limite) {
  // Each early return below destroys c, and its destructor releases whatever had been created by
  // then.
  std::unique_ptr<Conexion> c(new Conexion());
  c->bucle_ = pa_threaded_mainloop_new();
  if (!c->bucle_) return fallo("no se pudo crear el bucle de PulseAudio");
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Corvalo 2");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.ostrelind.corvalo2");
  c->contexto_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->bucle_),
                                              nombre_cliente, props);
  pa_proplist_free(props);
  if (!c->contexto_) return fallo("no se pudo crear el contexto de PulseAudio");
  pa_context_set_state_callback(c->contexto_, al_cambiar_contexto, c->bucle_);
  if (pa_context_connect(c->contexto_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return fallo(c->ultimo_error());
  // Locked before the loop thread starts, so the state cannot change between esperar's check and
  // its wait.
  c->bloquear();
  if (pa_threaded_mainloop_start(c->bucle_) < 0) {
    c->desbloquear();
    return fallo("no se pudo iniciar el bucle de PulseAudio");
  }
  c->iniciado_ = true;
  pa_context_state_t estado = PA_CONTEXT_UNCONNECTED;
  const bool listo = c->esperar(
      [&] {
        estado = pa_context_get_state(c->contexto_);
        return estado == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(estado);
      },
      limite);
  std::string error;
  if (!listo)
    error = "el servidor de sonido no respondió";
  else if (estado != PA_CONTEXT_READY)
    error = c->ultimo_error();
  c->desbloquear();
  if (!error.empty()) return fallo(error);
  return c;
}

Conexion::~Conexion() {
  if (contexto_) {
    if (iniciado_) bloquear();
    // The callback is removed first because disconnecting changes the state and would call it
    // again.
    pa_context_set_state_callback(contexto_, nullptr, nullptr);
    pa_context_disconnect(contexto_);
    pa_context_unref(contexto_);
    if (iniciado_) desbloquear();
  }
  if (bucle_) {
    // Stopping waits for the loop thread, which may need the lock to finish, so the lock is
    // released before this.
    if (iniciado_) pa_threaded_mainloop_stop(bucle_);
    pa_threaded_mainloop_free(bucle_);
  }
}

void Conexion::esperar_hasta(Reloj::time_point limite) {
  // A timer event on the loop wakes the wait at the deadline.
  const auto resto = std::chrono::duration_cast<std::chrono::microseconds>(limite - Reloj::now());
  struct timeval tv;
  pa_gettimeofday(&tv);
  // A deadline already past leaves a negative remainder; it becomes 0, so the timer fires at once
  // instead of wrapping to a huge unsigned delay.
  pa_timeval_add(&tv, resto.count() > 0 ? static_cast<pa_usec_t>(resto.count()) : 0);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(bucle_);
  pa_time_event* ev = api->time_new(api, &tv, al_vencer, bucle_);
  // The wait gives up the lock while asleep and returns on any signal, so esperar has to test its
  // condition again.
  pa_threaded_mainloop_wait(bucle_);
  if (ev) api->time_free(ev);
}

std::string Conexion::ultimo_error() const {
  const int e = contexto_ ? pa_context_errno(contexto_) : PA_ERR_UNKNOWN;
  return pa_strerror(e ? e : PA_ERR_UNKNOWN);
}

bool Conexion::viva() const {
  return contexto_ && pa_context_get_state(contexto_) == PA_CONTEXT_READY;
}

}  // namespace corvalo::pulse
