import { defineConfig } from 'vite';

// The shell carries exactly three files: /index.html, one module script and one style sheet,
// both under /assets/ with a content hash in their names. Everything below keeps it that way:
// no public folder, no split chunks or CSS, no preload helper, nothing inlined as extra files.
export default defineConfig({
  base: '/',
  publicDir: false,
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
        codeSplitting: false,
      },
    },
  },
  test: {
    include: ['pruebas/unidad/**/*.test.js'],
    environment: 'node',
  },
});
