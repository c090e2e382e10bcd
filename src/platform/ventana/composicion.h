#pragma once
// How the web view renders: composited (WebKit's own choice, GL where the machine has it) or
// straight into the window without compositing.
//
// Without a GPU, WebKit composites on Mesa's software GL (llvmpipe): then any running animation of
// the page re-renders the whole view about 60 times a second on the processor, several cores'
// worth for the page's on-air pulse alone, against a few percent of one core without compositing,
// which looks the same for this page. So on a machine with no render node the program asks WebKit
// for no compositing; on a GPU it keeps WebKit's default.
//
// CORVALO_COMPOSICION overrides the machine's choice: "siempre" composites even without a GPU,
// "nunca" never does; empty or unset lets the machine decide (tests and benchmarks run both).
#include <filesystem>

namespace corvalo::ventana {

enum class Composicion {
  por_defecto,  // WebKit's own policy (a usable GPU)
  nunca,        // no compositing
  siempre,      // composited, also on software GL
};

// The choice for the value of CORVALO_COMPOSICION (null when unset) on a machine whose render nodes
// are in `dri` (renderD*): a GPU is usable when one of them can be opened for reading and writing.
Composicion elegir_composicion(const char* variable, const std::filesystem::path& dri = "/dev/dri");

// True when a render node under `dri` can be opened.
bool hay_nodo_de_render(const std::filesystem::path& dri);

}  // namespace corvalo::ventana
