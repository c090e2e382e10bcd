#include "platform/solicitud.h"

#include <utility>
#include <vector>

namespace corvalo {

bool anida_mas_de(const nlohmann::json& valor, std::size_t maximo) {
  if (!valor.is_structured()) return false;
  if (maximo == 0) return true;
  // One entry per open level: where its walk stands and where it ends.
  std::vector<std::pair<nlohmann::json::const_iterator, nlohmann::json::const_iterator>> niveles;
  niveles.emplace_back(valor.cbegin(), valor.cend());
  while (!niveles.empty()) {
    auto& [actual, fin] = niveles.back();
    if (actual == fin) {
      niveles.pop_back();
      continue;
    }
    const nlohmann::json& hijo = *actual;
    ++actual;
    if (!hijo.is_structured()) continue;
    if (niveles.size() == maximo) return true;
    niveles.emplace_back(hijo.cbegin(), hijo.cend());
  }
  return false;
}

}  // namespace corvalo
