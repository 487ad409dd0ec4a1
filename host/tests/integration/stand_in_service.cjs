// A stand-in for the private service: listens on TOLVANEX_PORT like the real one and writes to
// both of its output streams, so a test can see what the host passed it and where output went.
// Each request is logged with its time, which tells when the document in the window started.
// STAND_IN_MODE=never-listen makes it run without ever opening the port.
const http = require("node:http");

const port = Number(process.env.TOLVANEX_PORT);
console.log(`stand-in pid=${process.pid} port=${process.env.TOLVANEX_PORT} dist=${process.env.TOLVANEX_DIST_PATH}`);
console.error("stand-in stderr line");

if (process.env.STAND_IN_MODE === "never-listen") {
  setInterval(() => {}, 60_000);
} else {
  const server = http.createServer((req, res) => {
    console.log(`request ${Date.now()} ${req.method} ${req.url}`);
    res.setHeader("Access-Control-Allow-Origin", "*");
    if (req.url.startsWith("/download/")) {
      // A backup-like file download: the window should save it, not show it.
      const name = decodeURIComponent(req.url.slice("/download/".length));
      res.setHeader("Content-Type", "application/octet-stream");
      res.setHeader("Content-Disposition", `attachment; filename="${name}"`);
      res.end(`content of ${name}\n`);
      return;
    }
    if (req.url.startsWith("/slow/")) {
      // A download that stays under way until the window lets it go.
      res.setHeader("Content-Type", "application/octet-stream");
      res.setHeader("Content-Disposition", `attachment; filename="${req.url.slice("/slow/".length)}"`);
      res.write("x".repeat(65536));
      return;
    }
    const failure = /^\/fail\/(\d+)\//.exec(req.url);
    if (failure) {
      // A download address answering with an error instead of the file.
      res.writeHead(Number(failure[1]), { "Content-Type": "application/json" });
      res.end(JSON.stringify({ error: "no file" }));
      return;
    }
    res.setHeader("Content-Type", "application/json");
    res.end(JSON.stringify({ ok: true, url: req.url }));
  });
  server.listen(port, "127.0.0.1", () => console.log(`stand-in listening on ${port}`));
}
