/*
 * Chooses the web view's rendering mode: "siempre" and "nunca" decide at once, while any other
 * text earns a warning and is then treated like an unset variable, leaving the choice to the probe
 * for a usable render node.
 */
#include "platform/ventana/composicion.h"

#include <cstdio>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace corvalo::ventana {

bool hay_nodo_de_render(const std::filesystem::path& dri) {
  // With the error code, a missing or unreadable folder ends the loop and counts as no render node
  // instead of throwing.
  std::error_code e;
  for (std::filesystem::directory_iterator it(dri, e), fin; !e && it != fin; it.increment(e)) {
    // A search limited to position 0 is a prefix test: renderD128 passes, card0 does not.
    if (it->path().filename().string().rfind("renderD", 0) != 0) continue;
    // Listed is not enough: a node the user may not open (no "render" group) gives no GPU.
    const int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    ::close(fd);
    return true;
  }
  return false;
}

Composicion elegir_composicion(const char* variable, const std::filesystem::path& dri) {
  const std::string_view v = variable ? variable : "";
  if (v == "siempre") return Composicion::siempre;
  if (v == "nunca") return Composicion::nunca;
  if (!v.empty())
    std::fprintf(stderr, "corvalo: CORVALO_COMPOSICION=%.*s no es \"siempre\" ni \"nunca\"; decide la máquina\n",
                 static_cast<int>(v.size()), v.data());
  return hay_nodo_de_render(dri) ? Composicion::por_defecto : Composicion::nunca;
}

}  // namespace corvalo::ventana
