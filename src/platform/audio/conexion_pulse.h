#pragma once
// One connection to the sound server on a threaded main loop of its own, with waits that end at
// a deadline (a server that stops answering never blocks a caller for good).
#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/resultado.h"

namespace corvalo::pulse {

using Reloj = std::chrono::steady_clock;

class Conexion {
 public:
  // Connects and waits until the context is ready, until `limite` at the most; the caller's
  // thread blocks meanwhile. Then the connection's own loop thread runs its callbacks.
  static Resultado<std::unique_ptr<Conexion>> conectar(const char* nombre_cliente,
                                                       Reloj::time_point limite);
  // Disconnects and ends the loop thread. Never call from the loop thread.
  ~Conexion();
  Conexion(const Conexion&) = delete;
  Conexion& operator=(const Conexion&) = delete;

  pa_threaded_mainloop* bucle() const { return bucle_; }
  pa_context* contexto() const { return contexto_; }

  // The loop's lock: waits while a callback runs on the loop thread. The callbacks already hold
  // it; `senalar` is called from them to wake `esperar`.
  void bloquear() { pa_threaded_mainloop_lock(bucle_); }
  void desbloquear() { pa_threaded_mainloop_unlock(bucle_); }
  void senalar() { pa_threaded_mainloop_signal(bucle_, 0); }

  // With the loop lock held: waits until listo() or the deadline; answers listo().
  template <class F>
  bool esperar(F listo, Reloj::time_point limite) {
    while (!listo()) {
      if (Reloj::now() >= limite) return listo();
      esperar_hasta(limite);
    }
    return true;
  }

  // The context's last error, as the server's text. With the loop lock held, or on the loop thread.
  std::string ultimo_error() const;
  // Whether the context is still usable. With the loop lock held, or on the loop thread.
  bool viva() const;

 private:
  Conexion() = default;
  void esperar_hasta(Reloj::time_point limite);
  pa_threaded_mainloop* bucle_ = nullptr;
  pa_context* contexto_ = nullptr;
  bool iniciado_ = false;
};

// Cancels and drops an operation.
inline void soltar_operacion(pa_operation* op) {
  if (op) {
    pa_operation_cancel(op);
    pa_operation_unref(op);
  }
}

}  // namespace corvalo::pulse
