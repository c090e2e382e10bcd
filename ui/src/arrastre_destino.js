// The arithmetic of a drop: where a pointer falls among rows or blocks, and how a position shifts
// when the dragged item is itself taken out of the list first. No document access here.

export const UMBRAL_ARRASTRE_PX = 6;

// A press becomes a drag once the pointer has moved 6 px in a straight line.
export function superaUmbral(inicioX, inicioY, x, y) {
  return Math.hypot(x - inicioX, y - inicioY) >= UMBRAL_ARRASTRE_PX;
}

// The first box whose vertical middle lies below y, or the number of boxes when there is none.
// `cajas` holds {top, height} in display order.
export function huecoPorMitad(cajas, y) {
  for (let i = 0; i < cajas.length; i += 1) {
    if (y < cajas[i].top + cajas[i].height / 2) return i;
  }
  return cajas.length;
}

// Moving an item from `desde` to before the gap `pos` of the full list: once it is taken out, every
// later position is one less.
export function posicionTrasQuitar(desde, pos) {
  return desde < pos ? pos - 1 : pos;
}

// List mode: where a dropped LIVE row goes for a gap; material from the panes ignores the gap.
export function posicionEnLista(hueco, origen, indice) {
  return origen === 'tanda' ? Math.max(0, posicionTrasQuitar(indice, hueco)) : hueco;
}

// Tandas mode: the row of a block before which the dragged item goes. A track never goes after the
// block's curtains; a curtain may go anywhere (the grouping puts it last). `filas` holds
// {cortina, top, height}; -1 means after the last row.
export function filaDeInsercion(filas, y, arrastraCortina) {
  for (let i = 0; i < filas.length; i += 1) {
    const fila = filas[i];
    if ((!arrastraCortina && fila.cortina) || y < fila.top + fila.height / 2) return i;
  }
  return -1;
}
