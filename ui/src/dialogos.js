// The page's modal dialogs share one behaviour. Each is an overlay (class "eq-modal") that covers
// the window; it is shown with the class "open" and aria-hidden "false", and closed by its "×",
// its footer button "Cerrar" (both marked data-cerrar-dialogo), a click on the dimmed backdrop
// or the Escape key. Closing only hides it: changes were applied and saved as they were made.

export function abrirDialogo(overlay) {
  overlay.classList.add('open');
  overlay.setAttribute('aria-hidden', 'false');
}

export function cerrarDialogo(overlay) {
  overlay.classList.remove('open');
  overlay.setAttribute('aria-hidden', 'true');
}

export function dialogoAbierto(overlay) {
  return overlay.classList.contains('open');
}

// Wires the four ways of closing one overlay to `cerrar` (by default it just hides it).
export function conectarCierreDialogo(overlay, cerrar = () => cerrarDialogo(overlay)) {
  for (const boton of overlay.querySelectorAll('[data-cerrar-dialogo]')) {
    boton.addEventListener('click', () => cerrar());
  }

  // Only a click that both starts and ends on the backdrop closes. A press inside the box that is
  // released outside it (dragging a slider past the box's edge) is reported by the browser as a
  // click on the overlay, and must not throw the dialog away.
  let pulsadoEnFondo = false;
  overlay.addEventListener('pointerdown', (evento) => {
    pulsadoEnFondo = evento.target === overlay;
  });
  overlay.addEventListener('click', (evento) => {
    const desdeFondo = pulsadoEnFondo;
    pulsadoEnFondo = false;
    if (evento.target === overlay && desdeFondo) cerrar();
  });

  document.addEventListener('keydown', (evento) => {
    if (evento.key === 'Escape' && dialogoAbierto(overlay)) cerrar();
  });
}
