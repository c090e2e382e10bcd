#pragma once
// Program start: assembles the application on the window framework and runs its event loop.
#include <functional>

#include "platform/ventana/aplicacion.h"

namespace corvalo {

// Registers the shared audio state, the four shell plugins and the command dispatcher, builds
// the compiled-in configuration on a start-up thread, creates the window "main" and runs the
// event loop; the process ends with the loop's exit code. Does not return.
[[noreturn]] void iniciar_aplicacion();

// The same start-up with one more change to the builder just before it is built; for test
// programs that add a script or a channel of their own. The shipped program never calls it.
[[noreturn]] void iniciar_aplicacion_con(const std::function<void(ventana::ConstructorAplicacion&)>& ajuste);

}  // namespace corvalo
