// The folder tree view of the library and cortinas panes.
// PENDIENTE: interface only; the bodies land with their issue.
export function renderizarArbol() {}
export function construirArbol() {}
export function crearNodoCarpeta() {}
export function crearFilaArchivo() {}
export function rutaRelativa() {}
export function nombreCarpeta() {}
