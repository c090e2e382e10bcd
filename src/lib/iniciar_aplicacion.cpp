/*
 * Start-up follows a fixed order: the builder gets its shared state, plugins and command handler,
 * the context is built on another thread while this one waits, then the caller's adjustment is
 * applied and the application is built and run. Failures end the process here instead of being
 * returned: abort when the thread cannot be created or the application cannot be built, exit code
 * 101 when the context fails.
 */
#include "lib/iniciar_aplicacion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <pthread.h>

#include "config/contexto.h"
#include "engine/estado_audio.h"
#include "lib/despachador.h"
#include "platform/ventana/plugins.h"

namespace corvalo {

namespace {

constexpr std::size_t kPilaInicio = 8 * 1024 * 1024;

struct TrabajoContexto {
  std::optional<ventana::ContextoAplicacion> contexto;
};

// An exception leaving a thread's entry function would terminate the process, so it is caught here
// and an empty contexto reports the failure.
void* construir_en_hilo(void* datos) {
  auto* trabajo = static_cast<TrabajoContexto*>(datos);
  try {
    trabajo->contexto = config::construir_contexto(config::paginas_embebidas());
  } catch (...) {
    trabajo->contexto.reset();
  }
  return nullptr;
}

// The configuration is built on a thread of its own with an 8 MiB stack; nothing else runs meanwhile.
ventana::ContextoAplicacion contexto_en_hilo_de_inicio() {
  pthread_attr_t atributos;
  pthread_attr_init(&atributos);
  int r = pthread_attr_setstacksize(&atributos, kPilaInicio);
  pthread_t hilo;
  TrabajoContexto trabajo;
  if (r == 0) r = pthread_create(&hilo, &atributos, construir_en_hilo, &trabajo);
  pthread_attr_destroy(&atributos);
  if (r != 0) {
    // The pthread calls return their error code rather than setting errno, so r is what gets
    // printed.
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(r));
    std::abort();
  }
  // After the join the thread no longer touches trabajo, which can therefore live on this stack
  // and be read without a lock.
  pthread_join(hilo, nullptr);
  if (!trabajo.contexto) {
    std::fputs("the generated application context failed during its creation\n", stderr);
    std::exit(101);
  }
  return std::move(*trabajo.contexto);
}

}  // namespace

void iniciar_aplicacion_con(const std::function<void(ventana::ConstructorAplicacion&)>& ajuste) {
  auto constructor = ventana::ConstructorAplicacion::por_defecto();
  constructor.gestionar(std::make_shared<EstadoAudio>());
  constructor.plugin(ventana::plugin_archivos())
      .plugin(ventana::plugin_dialogos())
      .plugin(ventana::plugin_concesiones())
      .plugin(ventana::plugin_abridor());
  constructor.manejador_comandos([](Solicitud& solicitud) { despachar_comando(solicitud); });

  auto contexto = contexto_en_hilo_de_inicio();
  if (ajuste) ajuste(constructor);

  auto app = constructor.construir(std::move(contexto));
  if (!app) {
    std::fprintf(stderr, "error al ejecutar la aplicación: %s\n", app.error().c_str());
    std::abort();
  }
  // The application lives until the process ends; nothing is torn down before the exit.
  const int codigo = app.valor().release()->ejecutar();
  std::exit(codigo);
}

void iniciar_aplicacion() { iniciar_aplicacion_con({}); }

}  // namespace corvalo
