// The LIVE actions menu: save, open and clear the LIVE list as M3U8 playlists.
// PENDIENTE: interface only; the bodies land with their issue.
export function cerrarMenuAcciones() {}
export function guardarListaM3u() {}
export function abrirListaM3u() {}
export function limpiarListaLive() {}
export function conectarAcciones() {}
