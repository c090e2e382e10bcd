// The LIVE list: entries, tanda blocks, their redraw and their operations.
// PENDIENTE: interface only; the bodies land with their issue.
export function renderizarListaLive() {}
export function crearBloque() {}
export function conservarEntradaActual() {}
export function normalizarBloques() {}
export function insertarEntradas() {}
export function insertarTemaBiblioteca() {}
export function insertarCortina() {}
export function insertarCarpetaEnLive() {}
export function moverEntrada() {}
export function moverBloque() {}
export function quitarEntrada() {}
export function conectarListaLive() {}
