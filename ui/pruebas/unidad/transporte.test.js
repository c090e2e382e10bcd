// The transport's logic against a scripted bridge: every native command waits until the test
// answers it (or is answered at once by a rule the test sets), so replies can be given in any
// order, as the native side may give them.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('../../src/transporte_vista.js', () => {
  const crearVista = (dispositivo, volumen) => {
    const v = {
      tema: null, tiempo: 0, total: null, sonando: false, volumenActual: volumen, salida: dispositivo,
      mostrarTema: (titulo, subtitulo) => { v.tema = [titulo, subtitulo]; },
      mostrarTiempo: (s) => { v.tiempo = s; },
      mostrarTotal: (s) => { v.total = s; },
      mostrarProgreso: (p) => { v.progreso = p; },
      mostrarSonando: (s) => { v.sonando = s; },
      volumen: () => v.volumenActual,
      dispositivo: () => v.salida,
      progreso: () => v.progreso,
      alSoltarProgreso: () => {},
      alMoverVolumen: () => {},
      alPulsar: () => {},
    };
    return v;
  };
  return {
    vistaMaster: crearVista('pulse:master', 80),
    vistaCue: crearVista('pulse:cue', 65),
    marcarFilaBiblioteca: vi.fn(),
    centrarFilaLive: vi.fn(),
    mostrarDuracionCortina: vi.fn(),
  };
});
vi.mock('../../src/lista_live.js', () => ({ renderizarListaLive: vi.fn() }));
vi.mock('../../src/sesion.js', () => ({ guardarSesion: vi.fn(), guardarConfigLive: vi.fn() }));

let estado;
let t;
let vista;
let puente;

function crearPuente() {
  const p = {
    llamadas: [],
    pendientes: [],
    reglas: new Map(),
    invocar(comando, args) {
      p.llamadas.push({ comando, args });
      const regla = p.reglas.get(comando);
      if (regla) return Promise.resolve().then(() => regla(args));
      return new Promise((resolver, rechazar) => p.pendientes.push({ comando, args, resolver, rechazar }));
    },
    comandos: (nombre) => p.llamadas.filter((l) => l.comando === nombre),
  };
  return p;
}

// Lets every promise chain that can move, move.
async function asentar() {
  for (let i = 0; i < 30; i += 1) await Promise.resolve();
}

async function contestar(comando, valor, { fallo = false, reproductor } = {}) {
  const i = puente.pendientes.findIndex((p) => p.comando === comando && (!reproductor || p.args.reproductor === reproductor));
  if (i < 0) throw new Error(`nada espera ${comando}`);
  const [pedido] = puente.pendientes.splice(i, 1);
  if (fallo) pedido.rechazar(valor);
  else pedido.resolver(valor);
  await asentar();
  return pedido;
}

const registro = (campos = {}) => ({
  cargado: true, reproduciendo: true, pausado: false, finalizado: false, posicion: 1, duracion: 10,
  ruta: null, dispositivo_id: 'pulse:master', ...campos,
});
const vacio = () => registro({ cargado: false, reproduciendo: false, posicion: 0, duracion: 0 });

// One poll whose MASTER answer is given; CUE answers empty.
async function sondear(master, cue = vacio()) {
  const hecho = t.consultarReproductores();
  await asentar();
  await contestar('audio_estado', master, { reproductor: 'master' });
  await contestar('audio_estado', cue, { reproductor: 'cue' });
  await hecho;
}

const entrada = (n, extra = {}) => ({ nombre: `Tema ${n}`, archivo: `t${n}.wav`, ruta: `/m/t${n}.wav`, duracion: 10, valido: true, ...extra });

// Starts entry i and answers its load with the given duration.
async function iniciar(i, duracion = 10) {
  const hecho = t.reproducirEntradaLive(i);
  await asentar();
  await contestar('audio_cargar_reproducir', duracion);
  await hecho;
}

beforeEach(async () => {
  vi.resetModules();
  puente = crearPuente();
  globalThis.window = { __CORVALO__: { invocar: puente.invocar }, alert: vi.fn() };
  globalThis.requestAnimationFrame = (f) => f();
  ({ estado } = await import('../../src/estado.js'));
  t = await import('../../src/transporte.js');
  vista = await import('../../src/transporte_vista.js');
  vista.vistaMaster.salida = 'pulse:master';
  vista.vistaCue.salida = 'pulse:cue';
  estado.listaLive = [entrada(0), entrada(1), entrada(2)];
});

afterEach(() => {
  vi.useRealTimers();
  delete globalThis.window;
  delete globalThis.requestAnimationFrame;
});

describe('inicio de una entrada', () => {
  test('carga con la salida y el volumen, guarda la duración y muestra ⏸', async () => {
    await iniciar(1, 12.5);
    expect(puente.comandos('audio_cargar_reproducir')[0].args).toEqual({
      reproductor: 'master', ruta: '/m/t1.wav', dispositivoId: 'pulse:master', volumen: 0.8,
    });
    expect(estado.indiceLiveActual).toBe(1);
    expect(estado.listaLive[1].duracion).toBe(12.5);
    expect(vista.vistaMaster.total).toBe(12.5);
    expect(vista.vistaMaster.sonando).toBe(true);
    expect(vista.vistaMaster.tema).toEqual(['Tema 1', 't1.wav']);
  });

  test('sin salida MASTER: la entrada queda actual, nada se envía', async () => {
    vista.vistaMaster.salida = '';
    await t.reproducirEntradaLive(2);
    expect(estado.indiceLiveActual).toBe(2);
    expect(window.alert).toHaveBeenCalledWith('Seleccioná una salida MASTER.');
    expect(puente.comandos('audio_cargar_reproducir')).toHaveLength(0);
  });

  test('una carga fallida avisa con el mensaje nativo y deja ▶', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const hecho = t.reproducirEntradaLive(0);
    await asentar();
    await contestar('audio_cargar_reproducir', 'El archivo no existe: /m/t0.wav', { fallo: true });
    await hecho;
    expect(window.alert).toHaveBeenCalledWith('No se pudo reproducir este archivo en MASTER.\n\nEl archivo no existe: /m/t0.wav');
    expect(vista.vistaMaster.sonando).toBe(false);
  });

  test.each([
    { caso: 'sin ruta', cambio: { ruta: '' }, aviso: 'No se puede reproducir esta pista: falta la ruta del archivo.', actual: -1 },
    { caso: 'inválida', cambio: { valido: false }, aviso: 'Este archivo no puede reproducirse.', actual: 0 },
  ])('entrada $caso: aviso y ninguna carga', async ({ cambio, aviso, actual }) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    Object.assign(estado.listaLive[0], cambio);
    await t.reproducirEntradaLive(0);
    expect(window.alert).toHaveBeenCalledWith(aviso);
    expect(estado.indiceLiveActual).toBe(actual);
    expect(puente.comandos('audio_cargar_reproducir')).toHaveLength(0);
  });
});

describe('una salida perdida o una carga fallida', () => {
  test('el fin del archivo anterior después de una carga fallida no es el fin de la entrada que no empezó', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await iniciar(0);
    const hecho = t.reproducirEntradaLive(1);
    await asentar();
    await contestar('audio_cargar_reproducir', 'No se encontró el dispositivo de salida: pulse:master', { fallo: true });
    await hecho;
    await sondear(registro({ ruta: '/m/t0.wav', finalizado: true, reproduciendo: false, salida_perdida: true }));
    expect(estado.listaLive.map((e) => e.reproducido === true)).toEqual([false, false, false]);
    expect(estado.esperandoSiguiente).toBe(false);
    expect(window.alert.mock.calls).toEqual([[
      'Se perdió la salida MASTER: la lista LIVE se detuvo en este tema. Cuando la salida vuelva, tocá Play para hacerlo sonar.'
      + '\n\nNo se encontró el dispositivo de salida: pulse:master',
    ]]);
    // Play starts the entry that could not start.
    const play = t.reproducirPausarMaster();
    await asentar();
    expect((await contestar('audio_cargar_reproducir', 10)).args.ruta).toBe('/m/t1.wav');
    await play;
  });

  test('una salida perdida bajo la entrada: un aviso, nada marcado, ninguna pausa; Play la vuelve a empezar', async () => {
    await iniciar(0);
    const perdida = registro({ ruta: '/m/t0.wav', finalizado: true, reproduciendo: false, salida_perdida: true });
    await sondear(perdida);
    await sondear(perdida);
    expect(window.alert).toHaveBeenCalledTimes(1);
    expect(window.alert.mock.calls[0][0]).toMatch(/^Se perdió la salida MASTER/);
    expect(estado.listaLive.some((e) => e.reproducido)).toBe(false);
    expect([estado.esperandoSiguiente, estado.avancePendiente, estado.indiceLiveActual]).toEqual([false, null, 0]);
    const play = t.reproducirPausarMaster();
    await asentar();
    expect((await contestar('audio_cargar_reproducir', 10)).args.ruta).toBe('/m/t0.wav');
    await play;
  });

  test('un archivo rechazado mientras suena el tema anterior: Play sigue con ese tema y su fin pasa la entrada de largo', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    estado.configLive = { fadeSegundos: 5, pausaSegundos: 0 };
    await iniciar(0);
    const hecho = t.reproducirEntradaLive(1);
    await asentar();
    await contestar('audio_cargar_reproducir', 'El archivo no existe: /m/t1.wav', { fallo: true });
    await hecho;
    await sondear(registro({ ruta: '/m/t0.wav', posicion: 7 }));
    expect([vista.vistaMaster.tema, vista.vistaMaster.tiempo, vista.vistaMaster.sonando]).toEqual([['Tema 1', 't1.wav'], 0, true]);
    const pausa = t.reproducirPausarMaster();
    await asentar();
    expect((await contestar('audio_play_pause', false)).args).toEqual({ reproductor: 'master' });
    await pausa;
    vi.useFakeTimers();
    await sondear(registro({ ruta: '/m/t0.wav', finalizado: true, reproduciendo: false }));
    expect(estado.listaLive.map((e) => e.reproducido === true)).toEqual([true, false, false]);
    vi.advanceTimersByTime(0);
    await asentar();
    expect((await contestar('audio_cargar_reproducir', 10)).args.ruta).toBe('/m/t2.wav');
  });

  test('al fin de la pausa una entrada rota se pasa de largo con su aviso y la siguiente empieza enseguida', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.useFakeTimers();
    estado.configLive = { fadeSegundos: 5, pausaSegundos: 2 };
    await iniciar(0);
    await sondear(registro({ ruta: '/m/t0.wav', finalizado: true, reproduciendo: false }));
    expect(estado.esperandoSiguiente).toBe(true);
    vi.advanceTimersByTime(2000);
    await asentar();
    await contestar('audio_cargar_reproducir', 'No se pudo decodificar el archivo de audio: basura', { fallo: true });
    // No second pause: the next entry's load is already asked for.
    expect(puente.pendientes.filter((p) => p.comando === 'audio_cargar_reproducir').map((p) => p.args.ruta)).toEqual(['/m/t2.wav']);
    await contestar('audio_cargar_reproducir', 10);
    expect(estado.indiceLiveActual).toBe(2);
    expect(estado.listaLive.map((e) => e.reproducido === true)).toEqual([true, false, false]);
    expect(window.alert.mock.calls).toEqual([['No se pudo reproducir este archivo en MASTER.\n\nNo se pudo decodificar el archivo de audio: basura']]);
  });
});

describe('Play, anterior y siguiente', () => {
  test.each([
    { caso: 'siguiente en la última va a la primera', actual: 2, accion: 'siguienteMaster', esperado: 0 },
    { caso: 'siguiente avanza', actual: 0, accion: 'siguienteMaster', esperado: 1 },
    { caso: 'anterior en la primera va a la última', actual: 0, accion: 'anteriorMaster', esperado: 2 },
    { caso: 'anterior sin actual va a la última', actual: -1, accion: 'anteriorMaster', esperado: 2 },
    { caso: 'Play sin actual empieza la primera', actual: -1, accion: 'reproducirPausarMaster', esperado: 0 },
  ])('$caso', async ({ actual, accion, esperado }) => {
    estado.indiceLiveActual = actual;
    const hecho = t[accion]();
    await asentar();
    const pedido = await contestar('audio_cargar_reproducir', 10);
    await hecho;
    expect(pedido.args.ruta).toBe(`/m/t${esperado}.wav`);
    expect(estado.indiceLiveActual).toBe(esperado);
  });

  test('con la lista vacía Play, anterior y siguiente no hacen nada', async () => {
    estado.listaLive = [];
    await t.reproducirPausarMaster();
    await t.anteriorMaster();
    await t.siguienteMaster();
    expect(puente.llamadas).toEqual([]);
  });

  test('Play alterna con play/pause mientras el tema suena', async () => {
    await iniciar(0);
    const hecho = t.reproducirPausarMaster();
    await asentar();
    await contestar('audio_play_pause', false);
    await hecho;
    expect(vista.vistaMaster.sonando).toBe(false);
    expect(puente.comandos('audio_cargar_reproducir')).toHaveLength(1);
  });

  test('después de un reinicio Play reanuda la entrada restaurada en su posición, una sola vez', async () => {
    estado.indiceLiveActual = 1;
    estado.posicionMaster = 42.5;
    estado.entradaAReanudar = estado.listaLive[1];
    const hecho = t.reproducirPausarMaster();
    await asentar();
    await contestar('audio_play_pause', 'No hay un tema cargado', { fallo: true });
    const carga = await contestar('audio_cargar_reproducir', 10);
    const busqueda = await contestar('audio_seek', null);
    await hecho;
    expect(carga.args.ruta).toBe('/m/t1.wav');
    expect(busqueda.args).toEqual({ reproductor: 'master', segundos: 42.5 });
    expect(estado.entradaAReanudar).toBe(null);
    await iniciar(2);
    expect(puente.comandos('audio_seek')).toHaveLength(1);
  });

  test('después de un reinicio un segundo Play mientras el primero carga no vuelve a cargar desde 0', async () => {
    estado.indiceLiveActual = 1;
    estado.posicionMaster = 42.5;
    estado.entradaAReanudar = estado.listaLive[1];
    const primero = t.reproducirPausarMaster();
    await asentar();
    await contestar('audio_play_pause', 'No hay un tema cargado', { fallo: true });
    await t.reproducirPausarMaster();
    await contestar('audio_cargar_reproducir', 10);
    await contestar('audio_seek', null);
    await primero;
    expect(puente.comandos('audio_cargar_reproducir')).toHaveLength(1);
    expect(puente.comandos('audio_play_pause')).toHaveLength(1);
    expect(puente.pendientes).toEqual([]);
  });

  test('después de un reinicio otra entrada empieza en 0 y la posición no se aplica después', async () => {
    estado.indiceLiveActual = 1;
    estado.posicionMaster = 42.5;
    estado.entradaAReanudar = estado.listaLive[1];
    await iniciar(0);
    await iniciar(1);
    expect(puente.comandos('audio_seek')).toHaveLength(0);
    expect(estado.entradaAReanudar).toBe(null);
  });
});

describe('sondeo y fin de una entrada', () => {
  test('sigue posición, total, barra y botón; guarda la posición', async () => {
    await iniciar(0, 20);
    await sondear(registro({ ruta: '/m/t0.wav', posicion: 5, duracion: 20, reproduciendo: false, pausado: true }));
    expect(vista.vistaMaster).toMatchObject({ tiempo: 5, total: 20, progreso: 25, sonando: false });
    expect(estado.posicionMaster).toBe(5);
  });

  test.each([
    { caso: 'duración 0 toma la de la entrada', duracionEntrada: 8, esperado: { total: 8, progreso: 50 } },
    { caso: 'sin ninguna, total y barra quedan', duracionEntrada: null, esperado: { total: null, progreso: 0 } },
  ])('$caso', async ({ duracionEntrada, esperado }) => {
    estado.listaLive[0].duracion = duracionEntrada;
    await iniciar(0, 0);
    await sondear(registro({ ruta: '/m/t0.wav', posicion: 4, duracion: 0 }));
    expect(vista.vistaMaster).toMatchObject(esperado);
  });

  test('un sondeo fallido va a la consola y no cambia nada', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await iniciar(0);
    let terminado = false;
    const hecho = t.consultarReproductores().then(() => { terminado = true; });
    await asentar();
    await contestar('audio_estado', 'No se pudo bloquear el reproductor', { fallo: true, reproductor: 'master' });
    // The poll is not over while the other answer is still on its way.
    expect(terminado).toBe(false);
    await contestar('audio_estado', vacio(), { reproductor: 'cue' });
    await hecho;
    expect(error).toHaveBeenCalledWith('Error consultando reproductores nativos:', 'No se pudo bloquear el reproductor');
    expect(vista.vistaMaster.tiempo).toBe(0);
  });

  test.each([0, 2])('el fin marca la entrada, espera %i s y empieza la siguiente', async (pausa) => {
    vi.useFakeTimers();
    estado.configLive.pausaSegundos = pausa;
    await iniciar(0);
    await sondear(registro({ ruta: '/m/t0.wav', finalizado: true, reproduciendo: false }));
    expect(estado.listaLive[0].reproducido).toBe(true);
    expect(estado.esperandoSiguiente).toBe(true);
    expect(puente.comandos('audio_cargar_reproducir')).toHaveLength(1);
    if (pausa > 0) {
      vi.advanceTimersByTime(pausa * 1000 - 1);
      expect(puente.comandos('audio_cargar_reproducir')).toHaveLength(1);
    }
    vi.advanceTimersByTime(1);
    await asentar();
    expect(estado.esperandoSiguiente).toBe(false);
    expect(puente.comandos('audio_cargar_reproducir')[1].args.ruta).toBe('/m/t1.wav');
    // The same end seen again by a later poll is not handled twice.
    await contestar('audio_cargar_reproducir', 10);
    expect(estado.indiceLiveActual).toBe(1);
  });

  test('el fin de la última: sin pausa, barra 100, ▶, queda actual y tocada', async () => {
    vi.useFakeTimers();
    await iniciar(2);
    await sondear(registro({ ruta: '/m/t2.wav', finalizado: true, reproduciendo: false }));
    expect(estado.avancePendiente).toBe(null);
    expect(estado.esperandoSiguiente).toBe(false);
    expect(estado.indiceLiveActual).toBe(2);
    expect(estado.listaLive[2].reproducido).toBe(true);
    expect(vista.vistaMaster).toMatchObject({ progreso: 100, sonando: false });
    vi.runAllTimers();
    expect(puente.comandos('audio_cargar_reproducir')).toHaveLength(1);
  });

  test.each([
    { caso: 'quitada la actual, empieza la primera', cambio: (e) => { e.listaLive.splice(0, 1); e.indiceLiveActual = -1; }, ruta: '/m/t1.wav' },
    { caso: 'lista vaciada, nada empieza', cambio: (e) => { e.listaLive = []; e.indiceLiveActual = -1; }, ruta: null },
  ])('durante la pausa: $caso', async ({ cambio, ruta }) => {
    vi.useFakeTimers();
    estado.configLive.pausaSegundos = 2;
    await iniciar(0);
    await sondear(registro({ ruta: '/m/t0.wav', finalizado: true }));
    cambio(estado);
    vi.advanceTimersByTime(2000);
    await asentar();
    const cargas = puente.comandos('audio_cargar_reproducir');
    expect(cargas).toHaveLength(ruta ? 2 : 1);
    if (ruta) expect(cargas[1].args.ruta).toBe(ruta);
  });

  test('empezar otra entrada durante la pausa la cancela', async () => {
    vi.useFakeTimers();
    estado.configLive.pausaSegundos = 2;
    await iniciar(0);
    await sondear(registro({ ruta: '/m/t0.wav', finalizado: true }));
    await iniciar(2);
    vi.advanceTimersByTime(5000);
    await asentar();
    expect(puente.comandos('audio_cargar_reproducir')).toHaveLength(2);
    expect(estado.indiceLiveActual).toBe(2);
  });

  test('Play después del fin empieza la siguiente; después del fin de la última, la misma otra vez', async () => {
    vi.useFakeTimers();
    estado.configLive.pausaSegundos = 5;
    await iniciar(1);
    await sondear(registro({ ruta: '/m/t1.wav', finalizado: true }));
    let hecho = t.reproducirPausarMaster();
    await asentar();
    let carga = await contestar('audio_cargar_reproducir', 10);
    await hecho;
    expect(carga.args.ruta).toBe('/m/t2.wav');
    await sondear(registro({ ruta: '/m/t2.wav', finalizado: true }));
    hecho = t.reproducirPausarMaster();
    await asentar();
    carga = await contestar('audio_cargar_reproducir', 10);
    await hecho;
    expect(carga.args.ruta).toBe('/m/t2.wav');
    expect(puente.comandos('audio_play_pause')).toHaveLength(0);
  });
  test('Play después de un inicio rechazado tras el fin empieza la entrada elegida', async () => {
    vi.useFakeTimers();
    estado.configLive.pausaSegundos = 5;
    await iniciar(0);
    await sondear(registro({ ruta: '/m/t0.wav', finalizado: true }));
    vista.vistaMaster.salida = '';
    await t.reproducirEntradaLive(1);
    expect(window.alert).toHaveBeenCalledWith('Seleccioná una salida MASTER.');
    vista.vistaMaster.salida = 'pulse:master';
    const hecho = t.reproducirPausarMaster();
    await asentar();
    const carga = await contestar('audio_cargar_reproducir', 10);
    await hecho;
    expect(carga.args.ruta).toBe('/m/t1.wav');
  });
});

describe('respuestas de estado viejas', () => {
  test.each([
    { caso: 'pedida antes de la carga, contestada después', antesDeLaCarga: true },
    { caso: 'pedida mientras la carga está en camino', antesDeLaCarga: false },
  ])('$caso: no termina la entrada recién empezada', async ({ antesDeLaCarga }) => {
    await iniciar(0);
    let sondeo;
    if (antesDeLaCarga) {
      sondeo = t.consultarReproductores();
      await asentar();
    }
    const inicio = t.reproducirEntradaLive(1);
    await asentar();
    if (!antesDeLaCarga) {
      sondeo = t.consultarReproductores();
      await asentar();
    }
    await contestar('audio_cargar_reproducir', 10);
    await inicio;
    // The previous file's end, as the slot looked before the load replaced it.
    await contestar('audio_estado', registro({ ruta: '/m/t0.wav', finalizado: true, posicion: 0 }), { reproductor: 'master' });
    await contestar('audio_estado', vacio(), { reproductor: 'cue' });
    await sondeo;
    expect(estado.indiceLiveActual).toBe(1);
    expect(estado.listaLive[0].reproducido).toBeUndefined();
    expect(estado.listaLive[1].reproducido).toBeUndefined();
    expect(estado.esperandoSiguiente).toBe(false);
    expect(estado.finMasterAtendido).toBe(false);
    // The next poll, asked after the load, is taken.
    await sondear(registro({ ruta: '/m/t1.wav', posicion: 0.2 }));
    expect(estado.posicionMaster).toBe(0.2);
  });

  test('el mismo archivo cargado otra vez: el fin del reproductor anterior no cuenta', async () => {
    estado.listaLive = [entrada(0), entrada(0)];
    await iniciar(0);
    const sondeo = t.consultarReproductores();
    await asentar();
    await iniciar(1);
    await contestar('audio_estado', registro({ ruta: '/m/t0.wav', finalizado: true }), { reproductor: 'master' });
    await contestar('audio_estado', vacio(), { reproductor: 'cue' });
    await sondeo;
    expect(estado.finMasterAtendido).toBe(false);
    expect(estado.listaLive[1].reproducido).toBeUndefined();
  });

  test('un registro de un archivo que la página no cargó no se toma', async () => {
    await sondear(registro({ ruta: '/otro.wav', finalizado: true, posicion: 3 }));
    estado.indiceLiveActual = 0;
    await sondear(registro({ ruta: '/otro.wav', finalizado: true, posicion: 3 }));
    expect(estado.posicionMaster).toBe(0);
    expect(estado.listaLive[0].reproducido).toBeUndefined();
  });
});

describe('fade-out', () => {
  test.each([
    { caso: 'sin entrada actual', preparar: (e) => { e.indiceLiveActual = -1; } },
    { caso: 'durante un fade', preparar: (e) => { e.indiceLiveActual = 0; e.fadeEnCurso = true; } },
    { caso: 'durante la pausa', preparar: (e) => { e.indiceLiveActual = 0; e.esperandoSiguiente = true; } },
  ])('$caso no envía nada', async ({ preparar }) => {
    preparar(estado);
    await t.desvanecerMaster();
    expect(puente.llamadas).toEqual([]);
  });

  test('pide el fade con fadeSegundos; el fin visto por el sondeo lo limpia y avanza', async () => {
    vi.useFakeTimers();
    estado.configLive.fadeSegundos = 7;
    await iniciar(0);
    const hecho = t.desvanecerMaster();
    await asentar();
    expect(estado.fadeEnCurso).toBe(true);
    await t.desvanecerMaster();
    expect(puente.comandos('audio_fade_out_master')).toHaveLength(1);
    await contestar('audio_fade_out_master', null);
    await hecho;
    expect(puente.comandos('audio_fade_out_master')[0].args).toEqual({ segundos: 7 });
    await sondear(registro({ ruta: '/m/t0.wav', finalizado: true, posicion: 0 }));
    expect(estado.fadeEnCurso).toBe(false);
    expect(estado.esperandoSiguiente).toBe(true);
  });

  test('un fade rechazado limpia el indicador y solo va a la consola', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await iniciar(0);
    const hecho = t.desvanecerMaster();
    await asentar();
    await contestar('audio_fade_out_master', 'El tema MASTER ya terminó', { fallo: true });
    await hecho;
    expect(estado.fadeEnCurso).toBe(false);
    expect(error).toHaveBeenCalledWith('No se pudo iniciar Fade Out:', 'El tema MASTER ya terminó');
    expect(window.alert).not.toHaveBeenCalled();
  });
});

describe('CUE', () => {
  const tema = (n, extra = {}) => ({ nombre: `C${n}`, archivo: `c${n}.wav`, ruta: `/c/c${n}.wav`, duracion: 5, valido: true, ...extra });

  beforeEach(() => {
    estado.temasBiblioteca = [tema(0, { valido: false }), tema(1), tema(2)];
    estado.temasCortinas = [tema(10), tema(11)];
  });

  async function previsualizar(accion) {
    const hecho = accion();
    await asentar();
    const pedido = await contestar('audio_cargar_reproducir', 5);
    await hecho;
    return pedido;
  }

  test('Play antes de la primera preescucha toma el primer tema reproducible de la biblioteca', async () => {
    const pedido = await previsualizar(() => t.reproducirPausarCue());
    expect(pedido.args).toEqual({ reproductor: 'cue', ruta: '/c/c1.wav', dispositivoId: 'pulse:cue', volumen: 0.65 });
    expect(estado.origenCue).toBe('biblioteca');
  });

  test('Play después de Stop vuelve a cargar el mismo tema desde el principio', async () => {
    await previsualizar(() => t.previsualizarEnCue(1, 'cortinas'));
    const stop = t.detenerCue();
    await asentar();
    await contestar('audio_detener', null);
    await stop;
    expect(vista.vistaCue).toMatchObject({ sonando: false, progreso: 0, tiempo: 0 });
    const hecho = t.reproducirPausarCue();
    await asentar();
    await contestar('audio_play_pause', 'No hay un tema cargado', { fallo: true });
    const pedido = await contestar('audio_cargar_reproducir', 5);
    await hecho;
    expect(pedido.args.ruta).toBe('/c/c11.wav');
  });

  test.each([
    { caso: 'siguiente en la última cortina vuelve a la primera', origen: 'cortinas', desde: 1, accion: 'siguienteCue', ruta: '/c/c10.wav' },
    { caso: 'anterior en la primera cortina va a la última', origen: 'cortinas', desde: 0, accion: 'anteriorCue', ruta: '/c/c11.wav' },
    { caso: 'siguiente en la biblioteca', origen: 'biblioteca', desde: 1, accion: 'siguienteCue', ruta: '/c/c2.wav' },
  ])('$caso', async ({ origen, desde, accion, ruta }) => {
    await previsualizar(() => t.previsualizarEnCue(desde, origen));
    const pedido = await previsualizar(() => t[accion]());
    expect(pedido.args.ruta).toBe(ruta);
    expect(estado.origenCue).toBe(origen);
  });

  test('el fin de CUE muestra ▶ y 100 y nada más empieza', async () => {
    await previsualizar(() => t.previsualizarEnCue(2, 'biblioteca'));
    await sondear(vacio(), registro({ ruta: '/c/c2.wav', finalizado: true, reproduciendo: false, posicion: 0, duracion: 5 }));
    expect(vista.vistaCue).toMatchObject({ sonando: false, progreso: 100 });
    expect(puente.comandos('audio_cargar_reproducir')).toHaveLength(1);
  });

  test('sin salida CUE o tema inválido: aviso y nada cambia', async () => {
    await t.previsualizarEnCue(0, 'biblioteca');
    vista.vistaCue.salida = '';
    await t.previsualizarEnCue(1, 'biblioteca');
    expect(window.alert.mock.calls).toEqual([['Este archivo no puede reproducirse.'], ['Seleccioná una salida CUE.']]);
    expect(estado.indiceCue).toBe(-1);
    expect(puente.llamadas).toEqual([]);
  });
});
