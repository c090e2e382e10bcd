#pragma once
// The file that keeps the dialogs' run-time grants from one run to the next.
#include <filesystem>
#include <vector>

#include "platform/resultado.h"
#include "platform/ventana/capacidades.h"

namespace corvalo::ventana {

// Reads the grants; a missing file is no grants. Entries that cannot be read are skipped.
Resultado<std::vector<Concesion>> leer_concesiones(const std::filesystem::path& archivo);

// Writes all the grants, replacing the file in one step (written aside, then renamed).
Resultado<void> guardar_concesiones(const std::filesystem::path& archivo,
                                    const std::vector<Concesion>& concesiones);

}  // namespace corvalo::ventana
