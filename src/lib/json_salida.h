#pragma once
// How results are written: 32-bit floats in their shortest 32-bit round-trip form, non-finite
// numbers as null, optional texts as null when absent.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvalo {

// Result objects keep their keys in the order they are written.
using JsonOrdenado = nlohmann::ordered_json;

// A 32-bit float as the double whose shortest form is the float's shortest form, so that the
// writer prints 0.1f as 0.1; null when not finite.
JsonOrdenado json_f32(float valor);
JsonOrdenado json_f64(double valor);
JsonOrdenado json_lista_f32(const float* valores, std::size_t n);
JsonOrdenado json_texto_opcional(const std::optional<std::string>& texto);

// The text of a JSON value as it goes on the wire.
std::string escribir_json(const JsonOrdenado& valor);

}  // namespace corvalo
