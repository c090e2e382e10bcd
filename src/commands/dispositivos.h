#pragma once
// The output device list that the page fills its MASTER and CUE choosers from.
#include <string>
#include <vector>

#include "platform/resultado.h"

namespace corvalo {

struct DispositivoAudio {
  std::string id;      // the device's id text, or "sin-id-N" with its position when it has none
  std::string nombre;  // the device's description
  bool predeterminado = false;  // the server's default output
};

// Asks the output layer afresh on every call; only a failed listing fails.
Resultado<std::vector<DispositivoAudio>> obtener_dispositivos_audio();

}  // namespace corvalo
