// The page's only way to the native side. The shell injects window.__CORVALO__ before any page
// script runs; nothing else in the page reads it. Every function here returns plain values or
// promises of them, and every failure reaches the caller as a text (the native side's own message).

const EVENTO_CIERRE = 'cerrar-solicitado';

function objetoNativo() {
  const puente = globalThis.window?.__CORVALO__;
  if (!puente || typeof puente.invocar !== 'function') {
    throw 'El puente con la aplicación no está disponible';
  }
  return puente;
}

// A rejection of the native side is already a text; anything else (an exception thrown on the way)
// is turned into one so that callers can show it as it stands.
export function textoDeError(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error.message === 'string') return error.message;
  try {
    const texto = JSON.stringify(error);
    if (texto !== undefined) return texto;
  } catch {
    // falls through to String()
  }
  return String(error);
}

// Runs one native command or platform operation: a promise of its JSON result, rejected with the
// error text.
export function invocar(comando, args = {}) {
  return new Promise((resolver, rechazar) => {
    const puente = objetoNativo();
    Promise.resolve(puente.invocar(comando, args ?? {})).then(resolver, rechazar);
  }).catch((error) => {
    throw textoDeError(error);
  });
}

// URL that the page's media elements can load for a local file.
export function urlArchivo(ruta) {
  return objetoNativo().urlArchivo(String(ruta));
}

// The path separator of the platform the shell runs on ("/" here, "\" on Windows).
export function separador() {
  const puente = globalThis.window?.__CORVALO__;
  return typeof puente?.separador === 'string' && puente.separador !== '' ? puente.separador : '/';
}

// Listens to a native event; resolves with a function that stops listening.
export function escuchar(evento, manejador) {
  return new Promise((resolver, rechazar) => {
    Promise.resolve(objetoNativo().escuchar(evento, manejador)).then(resolver, rechazar);
  }).catch((error) => {
    throw textoDeError(error);
  });
}

// While this listener is registered the window's close button does not close the window:
// the handler decides, and calls cerrarVentana() to close it.
export function alPedirCierre(manejador) {
  return escuchar(EVENTO_CIERRE, manejador);
}

// Closes the window at once, without a further close request; the program then ends.
export function cerrarVentana() {
  return invocar('plugin:window|destroy', {});
}

function filtrosNativos(filtros) {
  if (!Array.isArray(filtros) || filtros.length === 0) return undefined;
  return filtros.map((f) => ({ name: String(f.nombre), extensions: f.extensiones.map(String) }));
}

function sinIndefinidos(objeto) {
  return Object.fromEntries(Object.entries(objeto).filter(([, valor]) => valor !== undefined));
}

function rutaElegida(valor) {
  return typeof valor === 'string' && valor !== '' ? valor : null;
}

// Folder picker. The chosen folder is granted with everything below it (also in later runs).
// Resolves with its path, or null when the dialog was cancelled.
export async function elegirCarpeta(titulo) {
  const ruta = await invocar('plugin:dialog|open', sinIndefinidos({
    directory: true, recursive: true, multiple: false, title: titulo,
  }));
  return rutaElegida(ruta);
}

// Single-file picker; filtros is a list of {nombre, extensiones: ["m3u8", ...]}.
// Resolves with the path, or null when cancelled.
export async function elegirArchivo({ titulo, filtros, rutaInicial } = {}) {
  const ruta = await invocar('plugin:dialog|open', sinIndefinidos({
    directory: false, recursive: false, multiple: false, title: titulo,
    filters: filtrosNativos(filtros), defaultPath: rutaInicial,
  }));
  return rutaElegida(ruta);
}

// Save dialog with a suggested file name. Resolves with the path (granted for writing), or null.
export async function elegirDestino({ titulo, nombre, filtros } = {}) {
  const ruta = await invocar('plugin:dialog|save', sinIndefinidos({
    title: titulo, filters: filtrosNativos(filtros), defaultPath: nombre,
  }));
  return rutaElegida(ruta);
}

// A plain notice: shown by the shell, not awaited.
export function alerta(texto) {
  window.alert(String(texto));
}

// An OK/Cancel question: a promise of true for OK.
export function confirmar(texto) {
  return Promise.resolve(window.confirm(String(texto))).then((respuesta) => respuesta === true);
}

// A question with two labelled buttons: a promise of true when the confirming one was chosen,
// false for the other one or when the dialog was dismissed. tipo: "info", "warning" or "error".
// Return picks the confirming button, or the declining one with porDefecto: 'no'.
export async function preguntar(texto, { titulo, tipo, si, no, porDefecto } = {}) {
  const respuesta = await invocar('plugin:dialog|message', sinIndefinidos({
    message: String(texto), title: titulo, kind: tipo, buttons: { ok: String(si), cancel: String(no) },
    defaultButton: porDefecto === 'no' ? 'cancel' : undefined,
  }));
  return respuesta === true;
}

// The entries of one folder, in the folder's own order: [{nombre, esCarpeta, esArchivo, esEnlace}].
export async function listarCarpeta(ruta) {
  const entradas = await invocar('plugin:fs|read_dir', { path: String(ruta) });
  if (!Array.isArray(entradas)) throw 'La lista de la carpeta llegó en un formato inesperado';
  return entradas.map((e) => ({
    nombre: String(e.name),
    esCarpeta: e.isDirectory === true,
    esArchivo: e.isFile === true,
    esEnlace: e.isSymlink === true,
  }));
}

// A whole text file, decoded as UTF-8.
export function leerTexto(ruta) {
  return invocar('plugin:fs|read_text_file', { path: String(ruta) });
}

// Writes a text as UTF-8, replacing the file.
export async function escribirTexto(ruta, contenido) {
  await invocar('plugin:fs|write_text_file', { path: String(ruta), contents: String(contenido) });
}
