// Text helpers shared by the whole page.
// PENDIENTE: interface only; the bodies land with their issue.
export function formatearTiempo() {}
export function escaparHtml() {}
export function extensionDe() {}
export function nombreSinExtension() {}
