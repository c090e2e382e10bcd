#pragma once
// The command table: each row binds one command name to the function that reads its arguments,
// in their order, runs it and gives its JSON result or its message.
#include <span>
#include <string_view>

#include "lib/argumentos.h"
#include "lib/json_salida.h"
#include "platform/resultado.h"

namespace corvalo {

using EjecutorComando = Resultado<JsonOrdenado> (*)(const Argumentos&);

struct FilaComando {
  std::string_view nombre;
  EjecutorComando ejecutar;
};

// The whole table: the rows of each area together.
std::span<const FilaComando> tabla_comandos();

// Each area's rows, each in its own file.
std::span<const FilaComando> filas_comandos_motor();    // playback engine
std::span<const FilaComando> filas_comandos_cadena();   // signal chain settings and meters
std::span<const FilaComando> filas_comandos_dispositivos();  // output device list
std::span<const FilaComando> filas_comandos_sistema();  // file durations, ID3 tags

// A command result that carries no value.
inline JsonOrdenado json_nulo() { return nullptr; }

// The result of a command that answers no value: null on success, else its message.
inline Resultado<JsonOrdenado> sin_valor(const Resultado<void>& r) {
  if (!r) return fallo(r.error());
  return json_nulo();
}

}  // namespace corvalo
