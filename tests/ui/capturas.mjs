// Screenshots of the real window once what the page just changed is on screen. Under a virtual
// display on a busy machine the web view can take a second or two to paint a change, so the window
// is captured again and again until the picture has stayed the same for `quieto` ms, and that one is
// kept. A window that never settles (something keeps moving) keeps its last capture, with a
// warning: the picture is an artifact for people, not a check.
import crypto from 'node:crypto';
import fs from 'node:fs/promises';

async function huella(archivo) {
  return crypto.createHash('sha256').update(await fs.readFile(archivo)).digest('hex');
}

export async function capturaEstable(ventana, archivo, { quieto = 2500, plazo = 20000 } = {}) {
  const fin = Date.now() + plazo;
  let anterior = null;
  let desde = Date.now();
  for (;;) {
    const destino = await ventana.captura(archivo);
    const actual = await huella(destino);
    if (actual !== anterior) {
      anterior = actual;
      desde = Date.now();
    } else if (Date.now() - desde >= quieto) {
      return destino;
    }
    if (Date.now() > fin) {
      console.warn(`la ventana no quedó quieta para ${archivo}; queda la última captura`);
      return destino;
    }
    await new Promise((r) => setTimeout(r, 250));
  }
}
