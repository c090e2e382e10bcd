/*
 * Builds the JavaScript that gives the page its way to the native side. The bridge text is a
 * template whose marks are filled in for each call, and it defines window.__CORVALO__. The dialog
 * and link scripts are fixed texts that find that object when they start and return at once if it
 * is absent, so the bridge has to run first. From then on, what the page asks for goes through
 * invocar as one JSON message, and native events come back in through _emitir.
 */
#include "platform/ventana/guiones.h"

namespace corvalo::ventana {

namespace {

// The search resumes after the inserted value, so a value that contains its own mark is not
// expanded again and the loop ends. With "linux" put in at position 10, the next search starts at
// 15.
void reemplazar(std::string& s, const std::string& marca, const std::string& valor) {
  for (std::size_t p = s.find(marca); p != std::string::npos; p = s.find(marca, p + valor.size()))
    s.replace(p, marca.size(), valor);
}

// A second run returns early, which keeps the listeners already registered. invocar reports
// failures as rejected promises, even when the arguments cannot be turned into JSON. Listens under
// way are counted per event: with two pending, the first answer lowers the count to 1 and
// emissions stay held; the second brings it to 0 and they are delivered in arrival order. entregar
// walks a copy of the handlers, so one may unsubscribe while running, and one that throws does not
// stop the rest. urlArchivo turns "/a b/c.mp3" into the prefix plus "a%20b/c.mp3".
constexpr const char* kPuente = R"JS((function () {
  "use strict";
  if (window.__CORVALO__) return;
  const clave = "__CLAVE__";
  const canal = window.webkit.messageHandlers.corvalo;
  const prefijoAsset = "__CORVALO_PREFIJO_ASSET__";
  const oyentes = new Map();
  let siguiente = 1;

  // The native side answers each request through WebKit's reply to the message, one text:
  // [1, result] or [0, error]. A request it dropped unanswered comes back undefined.
  function respuesta(comando, t) {
    if (typeof t !== "string") throw "Sin respuesta de la aplicación para " + comando;
    const r = JSON.parse(t);
    if (r[0] === 1) return r[1];
    throw r[1];
  }

  function texto(e) {
    return String(e && e.message ? e.message : e);
  }

  function invocar(comando, args) {
    if (args === undefined || args === null) args = {};
    let nombre, mensaje;
    try {
      nombre = String(comando);
      mensaje = JSON.stringify({ comando: nombre, args: args, id: siguiente++, clave: clave });
    } catch (e) {
      return Promise.reject("Argumentos no válidos: " + texto(e));
    }
    let enviado;
    try {
      enviado = canal.postMessage(mensaje);
    } catch (e) {
      return Promise.reject(texto(e));
    }
    return enviado.then(function (t) { return respuesta(nombre, t); }, function (e) { throw texto(e); });
  }

  function entregar(evento, carga) {
    const m = oyentes.get(evento);
    if (!m) return;
    for (const manejador of Array.from(m.values())) {
      try { manejador({ event: evento, payload: carga }); } catch (e) { console.error(e); }
    }
  }

  // The native side may emit an event right after it took a listen for it (a close request held
  // until the page listens), and the emission can arrive before the listen's answer has put the
  // handler in place: emissions of an event with a listen on its way wait for that answer.
  const escuchasEnCurso = new Map();
  const retenidas = [];

  function _emitir(evento, carga) {
    if (escuchasEnCurso.has(evento)) retenidas.push([evento, carga]);
    else entregar(evento, carga);
  }

  function escuchaTerminada(evento) {
    const quedan = escuchasEnCurso.get(evento) - 1;
    if (quedan > 0) return escuchasEnCurso.set(evento, quedan);
    escuchasEnCurso.delete(evento);
    for (let i = 0; i < retenidas.length;) {
      if (retenidas[i][0] !== evento) { i++; continue; }
      const [e, carga] = retenidas.splice(i, 1)[0];
      entregar(e, carga);
    }
  }

  async function escuchar(evento, manejador) {
    escuchasEnCurso.set(evento, (escuchasEnCurso.get(evento) || 0) + 1);
    let id;
    try {
      id = await invocar("plugin:event|listen", { event: String(evento) });
      if (!oyentes.has(evento)) oyentes.set(evento, new Map());
      oyentes.get(evento).set(id, manejador);
    } finally {
      escuchaTerminada(evento);
    }
    return function () {
      const m = oyentes.get(evento);
      if (!m || !m.delete(id)) return Promise.resolve();
      return invocar("plugin:event|unlisten", { event: String(evento), eventId: id }).catch(function () {});
    };
  }

  function urlArchivo(ruta) {
    const partes = String(ruta).split("/");
    if (partes.length && partes[0] === "") partes.shift();
    return prefijoAsset + partes.map(encodeURIComponent).join("/");
  }

  Object.defineProperty(window, "__CORVALO__", {
    value: Object.freeze({
      so: "__SO__",
      separador: "/",
      esquema: "__ESQUEMA__",
      invocar: invocar,
      urlArchivo: urlArchivo,
      escuchar: escuchar,
      _emitir: _emitir,
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)JS";

// Since confirm returns a promise, page code has to await it: the bare promise is truthy whatever
// the user picks. A failed alert is only logged, because its caller has nothing to wait on.
constexpr const char* kDialogos = R"JS((function () {
  "use strict";
  const c = window.__CORVALO__;
  if (!c) return;
  window.alert = function (texto) {
    c.invocar("plugin:dialog|message", { message: texto === undefined ? "" : String(texto), kind: "info" })
      .catch(function (e) { console.error(e); });
  };
  window.confirm = async function (texto) {
    return c.invocar("plugin:dialog|message", {
      message: texto === undefined ? "" : String(texto),
      buttons: "OkCancel",
    });
  };
})();
)JS";

// Listening on window in the bubbling phase lets the page's own handlers go first, and a click
// they cancelled is left alone. composedPath also finds links inside open shadow trees. The
// default action is cancelled only once the scheme has been accepted, so a plain click on a link
// without "_blank" follows the normal navigation path.
constexpr const char* kAbridor = R"JS((function () {
  "use strict";
  const c = window.__CORVALO__;
  if (!c) return;
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    let enlace = null;
    for (const n of e.composedPath()) {
      if ((n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement) && n.href) { enlace = n; break; }
    }
    if (!enlace) return;
    if (!(enlace.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(enlace.href); } catch (_) { return; }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    c.invocar("plugin:opener|open_url", { url: url.href }).catch(function (err) { console.error(err); });
  });
})();
)JS";

}  // namespace

std::string guion_puente(const std::string& so, const std::string& esquema, const std::string& clave) {
  // Each call fills in its own copy, so the template keeps its marks for the next one.
  std::string s = kPuente;
  reemplazar(s, "__CLAVE__", clave);
  reemplazar(s, "__SO__", so);
  reemplazar(s, "__ESQUEMA__", esquema);
  return s;
}

// This text and the next have no marks to fill in, so they are returned as they stand.
std::string guion_dialogos() { return kDialogos; }
std::string guion_abridor() { return kAbridor; }

}  // namespace corvalo::ventana
