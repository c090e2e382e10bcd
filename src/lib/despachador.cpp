/*
 * Finds the row for a request's command name, runs its function and sends the outcome through the
 * request's responder. A body nested too deeply is refused before the arguments are read, and a
 * refusal thrown as RechazoArgumento becomes an ordinary error answer. An unknown name sends
 * nothing, so the caller can still answer.
 */
#include "lib/despachador.h"


namespace corvalo {

namespace {
// Command names run from 10 to 26 bytes; a name is compared only with the rows of its length.
constexpr std::size_t kLargoMinimo = 10;
// A row whose name is longer than this would never be found, so a longer command name needs the
// bound raised.
constexpr std::size_t kLargoMaximo = 26;

const FilaComando* buscar_fila(std::span<const FilaComando> tabla, std::string_view nombre) {
  if (nombre.size() < kLargoMinimo || nombre.size() > kLargoMaximo) return nullptr;
  for (const auto& fila : tabla)
    if (fila.nombre.size() == nombre.size() && fila.nombre == nombre) return &fila;
  return nullptr;
}
}  // namespace

bool despachar_comando(Solicitud& solicitud, std::span<const FilaComando> tabla) {
  const FilaComando* fila = buscar_fila(tabla, solicitud.comando);
  if (!fila) return false;

  if (const auto* cuerpo = std::get_if<nlohmann::json>(&solicitud.cuerpo);
      cuerpo && anida_mas_de(*cuerpo)) {
    solicitud.respondedor.responder({false, escribir_json(texto_anidamiento_excesivo(solicitud.comando))});
    return true;
  }

  Respuesta respuesta;
  try {
    Argumentos argumentos(solicitud);
    auto resultado = fila->ejecutar(argumentos);
    if (resultado) {
      respuesta = {true, escribir_json(resultado.valor())};
    } else {
      respuesta = {false, escribir_json(resultado.error())};
    }
  } catch (const RechazoArgumento& rechazo) {
    respuesta = {false, escribir_json(rechazo.what())};
  }
  solicitud.respondedor.responder(std::move(respuesta));
  return true;
}

}  // namespace corvalo
