// Lint of the page's modules and of their tests: ESLint's recommended rules, no module that imports
// itself through others, and the page's layers (each module imports only from the layers below its
// own; the map is in src/marco.js).
import fs from 'node:fs';
import js from '@eslint/js';
import importPlugin from 'eslint-plugin-import';
import globals from 'globals';

// The bottom layer: page state, bridge, text helpers, dialogs, the clock and its polls, the pure
// models and the session record. The top one: the start-up and its restore. Every other module of
// src/ is an area.
const BASE = [
  'estado', 'puente', 'texto', 'dialogos', 'reloj', 'sondeos', 'lista_live_modelo', 'ventana_live', 'm3u',
  'arrastre_destino', 'sesion',
].map((m) => `./src/${m}.js`);
const ARRANQUE = ['principal', 'marco', 'restauracion'].map((m) => `./src/${m}.js`);
const AREAS = fs.readdirSync(new URL('./src/', import.meta.url))
  .filter((f) => f.endsWith('.js'))
  .map((f) => `./src/${f}`)
  .filter((m) => !BASE.includes(m) && !ARRANQUE.includes(m));

export default [
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  {
    rules: {
      // `const { [clave]: _fuera, ...resto } = registro` is how a key is left out of a copy.
      'no-unused-vars': ['error', { ignoreRestSiblings: true }],
    },
  },
  {
    files: ['src/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.browser },
    },
    plugins: { import: importPlugin },
    rules: {
      'import/no-cycle': ['error', { maxDepth: Infinity }],
      'import/no-self-import': 'error',
      'import/no-restricted-paths': ['error', {
        zones: [
          {
            target: BASE,
            from: [...AREAS, ...ARRANQUE],
            message: 'La capa de abajo no usa las áreas ni el arranque.',
          },
          {
            target: [...BASE, ...AREAS],
            from: ARRANQUE,
            message: 'Solo el arranque usa el arranque: a un área se le pasa lo que tiene que hacer.',
          },
        ],
      }],
    },
  },
  {
    files: ['pruebas/**/*.js', 'eslint.config.js', 'vite.config.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.node, ...globals.browser },
    },
  },
];
