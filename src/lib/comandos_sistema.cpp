// Commands of the dispatcher's own: file durations and ID3 tags.
#include <vector>

#include "commands/duracion.h"
#include "commands/metadatos.h"
#include "lib/tabla_comandos.h"

namespace corvalo {

namespace {

// A duration that is not finite still counts as success and is answered as null, because json_f64
// writes it so.
Resultado<JsonOrdenado> duracion_audio(const Argumentos& a) {
  const std::string ruta = a.texto("ruta");
  auto d = obtener_duracion_audio(ruta);
  if (!d) return fallo(d.error());
  return json_f64(d.valor());
}

Resultado<JsonOrdenado> metadatos_audio(const Argumentos& a) {
  const std::string ruta = a.texto("ruta");
  auto m = obtener_metadatos_audio(ruta);
  if (!m) return fallo(m.error());
  // All four keys are present in the answer: a missing tag is null rather than left out, and the
  // keys keep the order of these assignments.
  JsonOrdenado j = JsonOrdenado::object();
  j["titulo"] = json_texto_opcional(m.valor().titulo);
  j["artista"] = json_texto_opcional(m.valor().artista);
  j["album"] = json_texto_opcional(m.valor().album);
  j["anio"] = json_texto_opcional(m.valor().anio);
  return j;
}

}  // namespace

std::span<const FilaComando> filas_comandos_sistema() {
  // Static because the returned span only points at the rows and does not own them.
  static const std::vector<FilaComando> filas = {
      {"obtener_duracion_audio", &duracion_audio},
      {"obtener_metadatos_audio", &metadatos_audio},
  };
  return filas;
}

}  // namespace corvalo
