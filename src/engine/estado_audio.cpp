#include "engine/estado_audio.h"

namespace corvalo {

namespace {
char minuscula_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool igual_sin_mayusculas(std::string_view texto, std::string_view minusculas) {
  if (texto.size() != minusculas.size()) return false;
  for (std::size_t i = 0; i < texto.size(); ++i)
    if (minuscula_ascii(texto[i]) != minusculas[i]) return false;
  return true;
}
}  // namespace

// Only ASCII capitals can map onto the letters of "master" and "cue", so an ASCII fold decides
// exactly what a full lower-case mapping would.
Resultado<std::shared_ptr<SlotReproductor>> seleccionar_reproductor(const EstadoAudio& estado,
                                                                    std::string_view reproductor) {
  if (igual_sin_mayusculas(reproductor, "cue")) return estado.cue;
  if (igual_sin_mayusculas(reproductor, "master")) return estado.master;
  return fallo("Reproductor desconocido: " + std::string(reproductor));
}

bool es_master(std::string_view reproductor) { return igual_sin_mayusculas(reproductor, "master"); }

Error error_bloqueo_reproductor(SlotReproductor::Guarda guarda) {
  guarda.soltar();
  return fallo(kTextoBloqueoReproductor);
}

}  // namespace corvalo
