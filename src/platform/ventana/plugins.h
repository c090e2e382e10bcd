#pragma once
// The four plugins of the shell.
#include <filesystem>
#include <memory>

#include "platform/ventana/aplicacion.h"

namespace corvalo::ventana {

// File-system access from the page within the capability set's scopes and the run-time grants:
// exists, mkdir, read_dir, read_file, read_text_file, write_text_file.
std::unique_ptr<Plugin> plugin_archivos();

// open, save and message dialogs; a picked folder or file is granted. Its page script replaces
// alert and confirm.
std::unique_ptr<Plugin> plugin_dialogos();

// Keeps the dialogs' grants in a file in the data folder, read back at the next start.
std::unique_ptr<Plugin> plugin_concesiones();
std::filesystem::path archivo_concesiones(const CarpetasUsuario& carpetas);

// Opens http, https, mailto and tel addresses with the system's program. Its page script takes
// over link clicks that would open a new window.
std::unique_ptr<Plugin> plugin_abridor();

}  // namespace corvalo::ventana
