import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import * as puente from '../../src/puente.js';

let llamadas;
let respuesta;

beforeEach(() => {
  llamadas = [];
  respuesta = () => Promise.resolve(null);
  globalThis.window = {
    __CORVALO__: {
      so: 'linux',
      separador: '/',
      invocar: (comando, args) => {
        llamadas.push([comando, args]);
        return respuesta(comando, args);
      },
      urlArchivo: (ruta) => `http://127.0.0.1:1/t${ruta}`,
      escuchar: (evento, manejador) => {
        llamadas.push(['escuchar', evento, manejador]);
        return Promise.resolve(() => 'dejó de escuchar');
      },
    },
    alert: vi.fn(),
    confirm: vi.fn(),
  };
});

afterEach(() => {
  delete globalThis.window;
});

describe('invocar', () => {
  test('pasa nombre y argumentos y resuelve con el resultado', async () => {
    respuesta = () => Promise.resolve({ cargado: false });
    await expect(puente.invocar('audio_estado', { reproductor: 'master' })).resolves.toEqual({ cargado: false });
    await puente.invocar('audio_detener');
    expect(llamadas).toEqual([['audio_estado', { reproductor: 'master' }], ['audio_detener', {}]]);
  });

  test.each([
    ['un texto', 'No hay un tema cargado', 'No hay un tema cargado'],
    ['un Error', new Error('se cortó'), 'se cortó'],
    ['un objeto con mensaje', { message: 'sin permiso' }, 'sin permiso'],
    ['otro valor', { codigo: 3 }, '{"codigo":3}'],
  ])('rechaza con el texto cuando el lado nativo rechaza con %s', async (_, error, texto) => {
    respuesta = () => Promise.reject(error);
    await expect(puente.invocar('audio_play_pause', {})).rejects.toBe(texto);
  });

  test('una excepción al llamar también llega como texto', async () => {
    respuesta = () => { throw new Error('roto'); };
    await expect(puente.invocar('x')).rejects.toBe('roto');
  });

  test('sin puente rechaza con un texto', async () => {
    delete globalThis.window.__CORVALO__;
    await expect(puente.invocar('audio_estado')).rejects.toBe('El puente con la aplicación no está disponible');
  });
});

describe('diálogos de archivos', () => {
  test('carpeta: recursiva, una sola, con título; cancelar da null', async () => {
    respuesta = () => Promise.resolve('/musica');
    await expect(puente.elegirCarpeta('Seleccionar carpeta de música')).resolves.toBe('/musica');
    respuesta = () => Promise.resolve(null);
    await expect(puente.elegirCarpeta('x')).resolves.toBeNull();
    expect(llamadas[0]).toEqual(['plugin:dialog|open', {
      directory: true, recursive: true, multiple: false, title: 'Seleccionar carpeta de música',
    }]);
  });

  test('archivo con filtros y destino con nombre sugerido', async () => {
    respuesta = () => Promise.resolve('/listas/a.m3u8');
    await puente.elegirArchivo({ titulo: 'Abrir lista', filtros: [{ nombre: 'Listas', extensiones: ['m3u8', 'm3u'] }] });
    await puente.elegirDestino({ titulo: 'Guardar', nombre: 'Corvalo-Lista.m3u8', filtros: [{ nombre: 'Lista M3U8', extensiones: ['m3u8'] }] });
    expect(llamadas).toEqual([
      ['plugin:dialog|open', {
        directory: false, recursive: false, multiple: false, title: 'Abrir lista',
        filters: [{ name: 'Listas', extensions: ['m3u8', 'm3u'] }],
      }],
      ['plugin:dialog|save', {
        title: 'Guardar', defaultPath: 'Corvalo-Lista.m3u8', filters: [{ name: 'Lista M3U8', extensions: ['m3u8'] }],
      }],
    ]);
  });
});

describe('mensajes', () => {
  test('la pregunta con etiquetas propias es verdadera solo por el botón que confirma', async () => {
    for (const [valor, esperado] of [[true, true], [false, false], [null, false], ['Sí, cerrar', false]]) {
      respuesta = () => Promise.resolve(valor);
      await expect(puente.preguntar('¿Seguro?', { titulo: 'T', tipo: 'warning', si: 'Sí', no: 'No' })).resolves.toBe(esperado);
    }
    expect(llamadas[0]).toEqual(['plugin:dialog|message', {
      message: '¿Seguro?', title: 'T', kind: 'warning', buttons: { ok: 'Sí', cancel: 'No' },
    }]);
    // Return picks the declining button when the question asks for it.
    await puente.preguntar('¿Cerrar?', { si: 'Sí', no: 'No', porDefecto: 'no' });
    expect(llamadas.at(-1)[1]).toEqual({ message: '¿Cerrar?', buttons: { ok: 'Sí', cancel: 'No' }, defaultButton: 'cancel' });
  });

  test('alerta no espera; confirmar da una promesa de booleano', async () => {
    expect(puente.alerta('Listo')).toBeUndefined();
    expect(window.alert).toHaveBeenCalledWith('Listo');
    window.confirm = async () => true;
    await expect(puente.confirmar('¿Limpiar?')).resolves.toBe(true);
    window.confirm = () => false;
    await expect(puente.confirmar('¿Limpiar?')).resolves.toBe(false);
  });
});

describe('archivos y carpetas', () => {
  test('lista de carpeta con nombres propios de la página', async () => {
    respuesta = () => Promise.resolve([
      { name: 'Di Sarli', isDirectory: true, isFile: false, isSymlink: false },
      { name: 'a.mp3', isDirectory: false, isFile: true, isSymlink: false },
      { name: 'enlace', isDirectory: false, isFile: false, isSymlink: true },
    ]);
    await expect(puente.listarCarpeta('/musica')).resolves.toEqual([
      { nombre: 'Di Sarli', esCarpeta: true, esArchivo: false, esEnlace: false },
      { nombre: 'a.mp3', esCarpeta: false, esArchivo: true, esEnlace: false },
      { nombre: 'enlace', esCarpeta: false, esArchivo: false, esEnlace: true },
    ]);
    expect(llamadas[0]).toEqual(['plugin:fs|read_dir', { path: '/musica' }]);
    respuesta = () => Promise.resolve({});
    await expect(puente.listarCarpeta('/musica')).rejects.toMatch(/formato inesperado/);
  });

  test('leer y escribir texto', async () => {
    respuesta = (comando) => Promise.resolve(comando === 'plugin:fs|read_text_file' ? '#EXTM3U\n' : null);
    await expect(puente.leerTexto('/l.m3u8')).resolves.toBe('#EXTM3U\n');
    await expect(puente.escribirTexto('/l.m3u8', '#EXTM3U\n')).resolves.toBeUndefined();
    expect(llamadas[1]).toEqual(['plugin:fs|write_text_file', { path: '/l.m3u8', contents: '#EXTM3U\n' }]);
  });

  test('URL de archivo, separador, cierre', async () => {
    expect(puente.urlArchivo('/m/a b.mp3')).toBe('http://127.0.0.1:1/t/m/a b.mp3');
    expect(puente.separador()).toBe('/');
    window.__CORVALO__.separador = '\\';
    expect(puente.separador()).toBe('\\');
    delete window.__CORVALO__;
    expect(puente.separador()).toBe('/');
  });

  test('pedido de cierre y destrucción de la ventana', async () => {
    const manejador = () => {};
    const dejar = await puente.alPedirCierre(manejador);
    expect(dejar()).toBe('dejó de escuchar');
    await puente.cerrarVentana();
    expect(llamadas).toEqual([['escuchar', 'cerrar-solicitado', manejador], ['plugin:window|destroy', {}]]);
  });
});
