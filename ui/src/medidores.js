// The processor meters and the 31-band spectrum of the processor dialog.
// PENDIENTE: interface only; the bodies land with their issue.
export function sondeoEspectro() {}
export function sondeoMedidasDsp() {}
