// The arithmetic of a drop: where a pointer falls among rows or blocks, and how a position shifts
// when the dragged item is itself taken out of the list first. No document access here.

export const UMBRAL_ARRASTRE_PX = 6;

// A press becomes a drag once the pointer has moved 6 px in a straight line.
export function superaUmbral(inicioX, inicioY, x, y) {
  return Math.hypot(x - inicioX, y - inicioY) >= UMBRAL_ARRASTRE_PX;
}

// The first of `cantidad` boxes, stacked top to bottom, whose vertical middle lies below y, or
// `cantidad` when there is none. `caja(i)` gives box i's {top, height}; as the middles only grow
// down the stack, a binary search reads a handful of boxes instead of all of them.
export function huecoPorMitad(cantidad, caja, y) {
  let bajo = 0;
  let alto = cantidad;
  while (bajo < alto) {
    const medio = (bajo + alto) >> 1;
    const { top, height } = caja(medio);
    if (y < top + height / 2) alto = medio;
    else bajo = medio + 1;
  }
  return bajo;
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
