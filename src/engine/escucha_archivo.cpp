#include "engine/escucha_archivo.h"

#include <memory>
#include <system_error>
#include <thread>

#include "engine/preparacion.h"
#include "engine/turno_prueba.h"
#include "platform/audio/reproductor.h"
#include "platform/medios/decodificador.h"

namespace corvalo {

namespace {

// All that the test thread holds. The player is declared last so that it goes first; the test's
// place goes last, once its output is closed.
struct TrabajoEscuchaArchivo {
  TurnoPrueba turno;
  std::shared_ptr<SalidaAudio> salida;
  std::shared_ptr<Reproductor> reproductor;
};

void hilo_escucha_archivo(TrabajoEscuchaArchivo t) {
  // Ends too when the output stops taking samples (a device removed during the test).
  (void)t.reproductor->esperar_hasta_terminar();
  t.reproductor.reset();
  t.salida.reset();
}

}  // namespace

Resultado<std::string> probar_archivo_audio(const std::string& dispositivo_id,
                                            const std::string& ruta) {
  // Refused before it connects to anything when too many tests run already.
  std::optional<TurnoPrueba> turno = TurnoPrueba::tomar();
  if (!turno)
    return fallo("No se pudo iniciar la prueba del archivo: " + TurnoPrueba::texto_sin_turno());
  auto preparado = preparar_salida_y_archivo(ruta, dispositivo_id);
  if (!preparado) return fallo(preparado.error());
  TrabajoEscuchaArchivo trabajo{std::move(*turno), std::move(preparado.valor().salida), nullptr};

  // Neither the file's length nor seeking is given to this decoder.
  auto decodificador =
      abrir_decodificador(std::move(preparado.valor().archivo), std::nullopt, false);
  if (!decodificador) return fallo(error_decodificar(decodificador.error()));

  trabajo.reproductor = Reproductor::crear(*trabajo.salida);
  if (auto r = trabajo.reproductor->agregar(
          limitar_duracion(std::move(decodificador.valor()), kTramoEscuchaArchivo));
      !r)
    return fallo("No se pudo reproducir el archivo de audio: " + r.error());

  try {
    std::thread(hilo_escucha_archivo, std::move(trabajo)).detach();
  } catch (const std::system_error& e) {
    // The work was not moved into a thread: it is released here, player first, and nothing
    // keeps playing.
    return fallo(std::string("No se pudo iniciar la prueba del archivo: ") + e.what());
  }
  return std::string("Reproducción nativa iniciada");
}

}  // namespace corvalo
