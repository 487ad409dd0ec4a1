// replay-server.cjs FILE PORT: answers every request with the bytes of FILE as a JSON reply and
// does nothing else, so that the page benchmark can time what HTTP and JSON cost alone.
const { readFileSync } = require("node:fs");
const { createServer } = require("node:http");

const [file, port] = process.argv.slice(2);
const body = readFileSync(file);
createServer((_req, res) => {
  res.writeHead(200, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": body.length,
    "Cache-Control": "no-store",
  });
  res.end(body);
}).listen(Number(port), "127.0.0.1", () => console.log("listening"));
