// Stand-in for the shell's injected bridge, installed before the page's script. Application
// commands and folder/text-file operations go to the test server (which relays commands to a real
// corvalo2-comandos); dialogs wait until the test answers them; destroying the window is recorded.
// The test drives it through window.__prueba.
(() => {
  const prueba = {
    llamadas: [],
    pendientes: [],
    destruido: 0,
    oyentes: new Map(),
    // A test may take over an application command: interceptores.set(nombre, fn) makes the double
    // answer with fn(args, seguir), where seguir(args) sends the command on to the server; so fn can
    // hold an answer back, change it or replace it.
    interceptores: new Map(),
    // The test answers the oldest dialog still waiting: valor resolves it, error rejects it.
    responder(valor) {
      const siguiente = prueba.pendientes.shift();
      if (!siguiente) throw new Error('no hay ningún diálogo esperando respuesta');
      siguiente.resolver(valor);
      return { comando: siguiente.comando, args: siguiente.args };
    },
    fallar(texto) {
      const siguiente = prueba.pendientes.shift();
      if (!siguiente) throw new Error('no hay ningún diálogo esperando respuesta');
      siguiente.rechazar(texto);
      return { comando: siguiente.comando, args: siguiente.args };
    },
  };
  Object.defineProperty(window, '__prueba', { value: prueba });

  function esperarAlTest(comando, args) {
    return new Promise((resolver, rechazar) => prueba.pendientes.push({ comando, args, resolver, rechazar }));
  }

  async function alServidor(comando, args) {
    const respuesta = await fetch('/__prueba/invocar', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ comando, args }),
    });
    const cuerpo = await respuesta.json();
    if (Object.prototype.hasOwnProperty.call(cuerpo, 'err')) throw cuerpo.err;
    return cuerpo.ok;
  }

  const puente = {
    so: 'linux',
    separador: '/',
    esquema: 'corvalo',
    invocar(comando, args = {}) {
      prueba.llamadas.push({ comando, args });
      if (comando.startsWith('plugin:dialog|')) return esperarAlTest(comando, args);
      if (comando === 'plugin:window|destroy') {
        prueba.destruido += 1;
        return Promise.resolve(null);
      }
      const interceptor = prueba.interceptores.get(comando);
      if (interceptor) return Promise.resolve().then(() => interceptor(args, (a = args) => alServidor(comando, a)));
      return alServidor(comando, args);
    },
    urlArchivo(ruta) {
      return `${location.origin}/__prueba/archivo${String(ruta).split('/').map(encodeURIComponent).join('/')}`;
    },
    escuchar(evento, manejador) {
      if (!prueba.oyentes.has(evento)) prueba.oyentes.set(evento, new Set());
      prueba.oyentes.get(evento).add(manejador);
      return Promise.resolve(() => prueba.oyentes.get(evento).delete(manejador));
    },
    _emitir(evento, payload) {
      for (const manejador of [...(prueba.oyentes.get(evento) ?? [])]) manejador(payload);
    },
  };
  Object.defineProperty(window, '__CORVALO__', { value: Object.freeze(puente) });

  // As the shell changes them: alert shows a message without waiting; confirm is asynchronous.
  window.alert = (texto) => {
    puente.invocar('plugin:dialog|message', { message: String(texto), kind: 'info' }).catch(() => {});
  };
  window.confirm = async (texto) =>
    puente.invocar('plugin:dialog|message', { message: String(texto), buttons: 'OkCancel' });
})();
