// Debian's Chromium, found on PATH (CORVALO_CHROMIUM overrides it), driven headless by
// playwright-core. No browser is ever downloaded.
import { accessSync, constants } from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

function buscarChromium() {
  if (process.env.CORVALO_CHROMIUM) return process.env.CORVALO_CHROMIUM;
  for (const nombre of ['chromium', 'chromium-browser']) {
    for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
      if (!dir) continue;
      const candidato = path.join(dir, nombre);
      try {
        accessSync(candidato, constants.X_OK);
        return candidato;
      } catch {
        // next one
      }
    }
  }
  throw new Error('No se encontró chromium en el PATH (paquete Debian "chromium")');
}

export function abrirNavegador() {
  return chromium.launch({
    executablePath: buscarChromium(),
    headless: true,
    // Real scroll bars, as the window shows them (their width is part of the layout).
    ignoreDefaultArgs: ['--hide-scrollbars'],
    // Root in containers cannot use Chromium's sandbox; the pages are our own, on 127.0.0.1.
    args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none'],
  });
}
