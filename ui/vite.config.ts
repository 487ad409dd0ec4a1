import { defineConfig } from "vitest/config";
import preact from "@preact/preset-vite";

export default defineConfig({
  plugins: [preact()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // One style sheet and the page's script under /assets/, with content-hashed names; the SQL
    // editor is a chunk of its own, loaded after the frame has painted.
    cssCodeSplit: false,
    rollupOptions: { output: { assetFileNames: "assets/index-[hash][extname]" } },
  },
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
  test: { environment: "happy-dom", include: ["**/*.test.{ts,tsx}"], exclude: ["node_modules/**", "dist/**"] },
});
