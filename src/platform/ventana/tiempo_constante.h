#pragma once
// Comparing a secret (the bridge's key, the file server's token) with what a request carries.
#include <cstddef>
#include <string_view>

namespace corvalo::ventana {

// Equal strings, in a time that depends on their length only, never on where they first differ.
inline bool iguales_tiempo_constante(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

}  // namespace corvalo::ventana
