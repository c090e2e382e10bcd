// The MASTER VU meter: its look, LED columns, ballistics and poll.
// PENDIENTE: interface only; the bodies land with their issue.
export function iniciarVumetro() {}
export function construirLedsVumetro() {}
export function nivelADb() {}
export function dbAPorcentaje() {}
export function encenderLeds() {}
export function marcarLedPico() {}
export function balisticaVumetro() {}
export function sondeoVumetro() {}
