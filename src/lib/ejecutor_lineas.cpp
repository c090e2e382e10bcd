#include "lib/ejecutor_lineas.h"

#include <istream>
#include <ostream>

#include <nlohmann/json.hpp>

#include "lib/despachador.h"
#include "lib/json_salida.h"

namespace corvalo {

namespace {
std::string linea_error(const std::string& texto) {
  return "{\"err\":" + escribir_json(texto) + "}";
}
}  // namespace

std::string responder_linea(const std::string& linea, const RegistroEstado& registro) {
  auto pedido = nlohmann::json::parse(linea, nullptr, false);
  if (pedido.is_discarded() || !pedido.is_object())
    return linea_error("La línea no es un objeto JSON");
  auto cmd = pedido.find("cmd");
  if (cmd == pedido.end() || !cmd->is_string())
    return linea_error("La línea no tiene el texto \"cmd\"");
  // The arguments are moved out of the line, never copied: a copy recurses as deep as they nest.
  auto args = pedido.find("args");
  nlohmann::json cuerpo = args == pedido.end() ? nlohmann::json::object() : std::move(*args);

  std::string respuesta;
  Solicitud solicitud{cmd->get<std::string>(), std::move(cuerpo), registro,
                      Respondedor([&](Respuesta r) {
                        respuesta = std::string(r.ok ? "{\"ok\":" : "{\"err\":") + r.json + "}";
                      })};
  if (!despachar_comando(solicitud)) return linea_error(texto_comando_desconocido(solicitud.comando));
  return respuesta;
}

void ejecutar_lineas(std::istream& entrada, std::ostream& salida, const RegistroEstado& registro) {
  std::string linea;
  while (std::getline(entrada, linea)) {
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    salida << responder_linea(linea, registro) << '\n' << std::flush;
  }
}

}  // namespace corvalo
