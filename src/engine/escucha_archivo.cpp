#include "engine/escucha_archivo.h"

#include <memory>
#include <system_error>
#include <thread>

#include "engine/preparacion.h"
#include "platform/audio/reproductor.h"
#include "platform/medios/decodificador.h"

namespace corvalo {

namespace {

// All that the test thread holds. The player is declared last so that it goes first.
struct TrabajoEscuchaArchivo {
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
  auto preparado = preparar_salida_y_archivo(ruta, dispositivo_id);
  if (!preparado) return fallo(preparado.error());
  TrabajoEscuchaArchivo trabajo;
  trabajo.salida = std::move(preparado.valor().salida);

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
