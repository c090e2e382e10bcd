#include "lib/ejecutor_lineas.h"

#include <istream>
#include <ostream>
#include <streambuf>

#include <nlohmann/json.hpp>

#include "lib/despachador.h"
#include "lib/json_salida.h"

namespace corvalo {

namespace {
std::string linea_error(const std::string& texto) {
  return "{\"err\":" + escribir_json(texto) + "}";
}

// Reads the next line without its end of line, keeping at most kLargoLineaMaximo + 1 bytes of it
// and reading past the rest; false at the end of the input. Sets `larga` when the line (its CR
// aside) is longer than the bound, whatever `linea` then holds.
bool leer_linea(std::streambuf& entrada, std::string& linea, bool& larga) {
  linea.clear();
  larga = false;
  bool algo = false;
  for (int c = entrada.sbumpc(); c != std::char_traits<char>::eof(); c = entrada.sbumpc()) {
    algo = true;
    if (c == '\n') break;
    if (linea.size() <= kLargoLineaMaximo) linea.push_back(static_cast<char>(c));
    else larga = true;
  }
  if (!larga && !linea.empty() && linea.back() == '\r') linea.pop_back();
  if (linea.size() > kLargoLineaMaximo) larga = true;
  return algo;
}
}  // namespace

std::string responder_linea(const std::string& linea, const RegistroEstado& registro) {
  auto pedido = leer_pedido(linea);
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
  bool larga = false;
  std::streambuf* lectura = entrada.rdbuf();
  while (lectura && leer_linea(*lectura, linea, larga)) {
    salida << (larga ? linea_error(texto_linea_larga()) : responder_linea(linea, registro)) << '\n'
           << std::flush;
  }
}

}  // namespace corvalo
