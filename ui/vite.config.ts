import { defineConfig } from 'vite';

// The built files are compiled into the program and served under a content-security policy
// that allows scripts only from the page's own origin plus the hash of the one script module;
// everything here keeps the output to that shape: one module, one style sheet, no inline code.
export default defineConfig({
  // Markup compiles to calls of h(type, props, ...children): the children stay arguments
  // instead of a property named in every element, which keeps the shipped script smaller.
  esbuild: {
    jsx: 'transform',
    jsxFactory: 'h',
    jsxFragment: 'Fragment',
    jsxInject: "import { h, Fragment } from 'preact'",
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
    // than the default minifier, and keeps the Russian texts as UTF-8 instead of escapes. Our
    // code and the renderer read no property for its side effects (pure_getters).
    minify: 'terser',
    terserOptions: { module: true, compress: { passes: 3, pure_getters: true }, format: { ascii_only: false } },
    sourcemap: false,
    reportCompressedSize: false,
  },
});
