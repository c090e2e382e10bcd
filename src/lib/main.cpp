// corvalo2: the desktop program.
#include "lib/iniciar_aplicacion.h"

int main() { corvalo::iniciar_aplicacion(); }
