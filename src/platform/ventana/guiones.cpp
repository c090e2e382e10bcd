#include "platform/ventana/guiones.h"

namespace corvalo::ventana {

namespace {

void reemplazar(std::string& s, const std::string& marca, const std::string& valor) {
  for (std::size_t p = s.find(marca); p != std::string::npos; p = s.find(marca, p + valor.size()))
    s.replace(p, marca.size(), valor);
}

constexpr const char* kPuente = R"JS((function () {
  "use strict";
  if (window.__CORVALO__) return;
  const clave = "__CLAVE__";
  const canal = window.webkit.messageHandlers.corvalo;
  const prefijoAsset = "__CORVALO_PREFIJO_ASSET__";
  const pendientes = new Map();
  const oyentes = new Map();
  let siguiente = 1;

  function invocar(comando, args) {
    if (args === undefined || args === null) args = {};
    return new Promise(function (resolver, rechazar) {
      const id = siguiente++;
      pendientes.set(id, { resolver: resolver, rechazar: rechazar });
      let mensaje;
      try {
        mensaje = JSON.stringify({ comando: String(comando), args: args, id: id, clave: clave });
      } catch (e) {
        pendientes.delete(id);
        rechazar("Argumentos no válidos: " + String(e && e.message ? e.message : e));
        return;
      }
      canal.postMessage(mensaje);
    });
  }

  function _responder(id, ok, valor) {
    const p = pendientes.get(id);
    if (!p) return;
    pendientes.delete(id);
    if (ok) p.resolver(valor); else p.rechazar(valor);
  }

  function _emitir(evento, carga) {
    const m = oyentes.get(evento);
    if (!m) return;
    for (const manejador of Array.from(m.values())) {
      try { manejador({ event: evento, payload: carga }); } catch (e) { console.error(e); }
    }
  }

  async function escuchar(evento, manejador) {
    const id = await invocar("plugin:event|listen", { event: String(evento) });
    if (!oyentes.has(evento)) oyentes.set(evento, new Map());
    oyentes.get(evento).set(id, manejador);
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
      _responder: _responder,
      _emitir: _emitir,
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
)JS";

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
  std::string s = kPuente;
  reemplazar(s, "__CLAVE__", clave);
  reemplazar(s, "__SO__", so);
  reemplazar(s, "__ESQUEMA__", esquema);
  return s;
}

std::string guion_dialogos() { return kDialogos; }
std::string guion_abridor() { return kAbridor; }

}  // namespace corvalo::ventana
