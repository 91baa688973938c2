import { defineConfig } from 'vite';

// The built files are compiled into the program and served under a content-security policy
// that allows scripts only from the page's own origin plus the hash of the one script module;
// everything here keeps the output to that shape: one module, one style sheet, no inline code.
export default defineConfig({
  esbuild: {
    jsx: 'automatic',
    jsxImportSource: 'preact',
  },
  // Only the loopback address: the development policy names ws://127.0.0.1:1420 for reloads.
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // One chunk and no preload helper: the helper would be dead code in a single-module page.
    modulePreload: { polyfill: false },
    // Assets stay files so that every byte the page loads goes through the embedded table.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    // The whole interface ships inside the program; terser packs it a few per cent tighter
    // than the default minifier, and keeps the Russian texts as UTF-8 instead of escapes.
    minify: 'terser',
    terserOptions: { module: true, compress: { passes: 2 }, format: { ascii_only: false } },
    sourcemap: false,
    reportCompressedSize: false,
  },
});
