// The page's own pointer drag and drop into and within the LIVE list.
// PENDIENTE: interface only; the bodies land with their issue.
export function iniciarArrastre() {}
export function cancelarArrastre() {}
