#include "engine/cargar.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "chain/cadena_master.h"
#include "engine/preparacion.h"
#include "platform/audio/reproductor.h"
#include "platform/medios/decodificador.h"

namespace corvalo {

Resultado<double> cargar_y_reproducir(EstadoAudio& estado, std::string reproductor,
                                      std::string ruta, std::string dispositivo_id,
                                      float volumen) {
  auto preparado = preparar_salida_y_archivo(ruta, dispositivo_id);
  if (!preparado) return fallo(preparado.error());
  std::shared_ptr<SalidaAudio> salida = std::move(preparado.valor().salida);

  // The decoder reads through its buffered reader, knows the file's length and may seek.
  auto largo = preparado.valor().archivo.largo();
  if (!largo) return fallo(error_decodificar(largo.error()));
  auto decodificador =
      abrir_decodificador(std::move(preparado.valor().archivo), largo.valor(), true);
  if (!decodificador) return fallo(error_decodificar(decodificador.error()));
  std::unique_ptr<Fuente> fuente = std::move(decodificador.valor());

  const std::optional<double> total = fuente->duracion_total();
  const double duracion = total ? *total : 0.0;

  // The player is declared after the output so that it goes first when the load fails.
  std::shared_ptr<Reproductor> reproductor_nuevo = Reproductor::crear(*salida);
  const float v = std::clamp(volumen, 0.0f, 1.0f);
  reproductor_nuevo->poner_volumen(v);

  auto slot = seleccionar_reproductor(estado, reproductor);
  if (!slot) return fallo(slot.error());

  // An output that dies under the slot (its sink removed, the server gone) ends the slot's track
  // in the playback layer; standard error names the output that was lost.
  salida->al_perderse([nombre = es_master(reproductor) ? "MASTER" : "CUE",
                       id = dispositivo_id](const std::string& error) {
    std::fprintf(stderr, "Se perdió la salida de audio de %s (%s): %s\n", nombre, id.c_str(),
                 error.c_str());
  });

  // The source goes into the paused player before the lock is taken: nothing is pulled from it
  // (so nothing sounds and no meter moves) until the flag is cleared under the lock.
  if (es_master(reproductor)) {
    // The slot's peak cells are never replaced; the lock is taken only to copy their handles.
    std::shared_ptr<CeldaPico> izq, der;
    {
      auto g = slot.valor()->bloquear();
      if (g.roto()) return error_bloqueo_reproductor(std::move(g));
      izq = g->pico_izq;
      der = g->pico_der;
    }
    fuente = construir_cadena_master(std::move(fuente), estado, std::move(izq), std::move(der));
  }
  reproductor_nuevo->pausar(true);
  if (auto r = reproductor_nuevo->agregar(std::move(fuente)); !r)
    return fallo("No se pudo reproducir el archivo de audio: " + r.error());

  // The previous player and output leave the slot under the lock; they are released right
  // after it, player first, so that the lock covers only the moves of the handles.
  std::shared_ptr<SalidaAudio> salida_anterior;
  std::shared_ptr<Reproductor> anterior;
  {
    auto g = slot.valor()->bloquear();
    if (g.roto()) return error_bloqueo_reproductor(std::move(g));
    poner_celda(*g->pico_izq, 0.0f);
    poner_celda(*g->pico_der, 0.0f);
    reproductor_nuevo->pausar(false);
    anterior = std::exchange(g->cola_reproduccion, std::move(reproductor_nuevo));
    if (anterior) anterior->detener();
    salida_anterior = std::exchange(g->salida, std::move(salida));
    g->ruta = std::move(ruta);
    g->dispositivo_id = std::move(dispositivo_id);
    g->duracion = duracion;
    g->cargado = true;
    g->volumen = v;
  }
  anterior.reset();         // stops it and drops its source
  salida_anterior.reset();  // closes the previous output: what it still buffered falls silent
  return duracion;
}

}  // namespace corvalo
