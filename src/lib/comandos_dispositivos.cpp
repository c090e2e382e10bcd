// Commands of the dispatcher's own: the output device list.
#include <vector>

#include "commands/dispositivos.h"
#include "lib/tabla_comandos.h"

namespace corvalo {

namespace {

// Takes no arguments, so the request's body is never looked at. Having no devices gives an empty
// list, not a failure.
Resultado<JsonOrdenado> ejecutar_obtener_dispositivos_audio(const Argumentos&) {
  auto r = obtener_dispositivos_audio();
  if (!r) return fallo(r.error());
  JsonOrdenado lista = JsonOrdenado::array();
  for (const DispositivoAudio& d : r.valor()) {
    JsonOrdenado registro = JsonOrdenado::object();
    registro["id"] = d.id;
    registro["nombre"] = d.nombre;
    // The JSON key differs from the field's name; readers of the answer depend on the key.
    registro["default"] = d.predeterminado;
    lista.push_back(std::move(registro));
  }
  return lista;
}

}  // namespace

std::span<const FilaComando> filas_comandos_dispositivos() {
  // Static, because the returned span points into it.
  static const std::vector<FilaComando> filas = {
      {"obtener_dispositivos_audio", ejecutar_obtener_dispositivos_audio},
  };
  return filas;
}

}  // namespace corvalo
