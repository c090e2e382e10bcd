// The library and cortinas panes: folder choice, scan, sort, list view, search, splitter and the durations pass.
// PENDIENTE: interface only; the bodies land with their issue.
export function elegirCarpetaBiblioteca() {}
export function elegirCarpetaCortinas() {}
export function escanearBiblioteca() {}
export function escanearCortinas() {}
export function recargarBiblioteca() {}
export function recargarCortinas() {}
export function actualizarBotonesRecarga() {}
export function renderizarBiblioteca() {}
export function renderizarCortinas() {}
export function medirDuracion() {}
export function aplicarDivision() {}
export function arrastrarDivisor() {}
export function mostrarErrorRecuperacion() {}
export function conectarBusquedas() {}
export function conectarCarpetas() {}
