// What the window tests of the folder tree read and do on the library pane, in the page itself.

// The visible tree rows of the library pane, top to bottom.
export function filasVisibles(v) {
  return v.evaluar(() => [...document.querySelectorAll('#tracks .explorer-row')]
    .filter((f) => f.offsetParent !== null)
    .map((f) => [...f.querySelectorAll('.explorer-arrow, .explorer-name, .explorer-count, .explorer-duration')]
      .map((c) => c.textContent).join(' ')));
}

// A press on the root folder's header, a move past the threshold and a release over the LIVE list,
// as the pointer would send them.
export function arrastrarRaizALive(v) {
  return v.evaluar(() => {
    const cabecera = document.querySelector('#tracks .explorer-folder-row');
    const a = cabecera.getBoundingClientRect();
    const b = document.getElementById('tandaTracks').getBoundingClientRect();
    const evento = (tipo, x, y) => new PointerEvent(tipo, {
      bubbles: true, cancelable: true, composed: true, pointerId: 1, isPrimary: true, pointerType: 'mouse',
      button: 0, buttons: tipo === 'pointerup' ? 0 : 1, clientX: x, clientY: y,
    });
    cabecera.dispatchEvent(evento('pointerdown', a.left + 20, a.top + a.height / 2));
    document.dispatchEvent(evento('pointermove', a.left + 40, a.top + 30));
    const etiqueta = document.querySelector('.drag-ghost')?.textContent ?? null;
    document.dispatchEvent(evento('pointermove', b.left + b.width / 2, b.top + b.height / 2));
    document.dispatchEvent(evento('pointerup', b.left + b.width / 2, b.top + b.height / 2));
    return etiqueta;
  });
}
