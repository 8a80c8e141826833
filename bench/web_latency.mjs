// relayd's web page against a yardstick serving the same files: Node's own HTTP server, in
// the same browser (Debian's chromium, headless), rounds interleaved, medians.
//   node bench/web_latency.mjs BIN_DIR [ROUNDS]      (inside scripts/netns; loopback block 7)
// Rows: navigation -> lamps drawn (the page's own clock from navigation start to its first
// drawing of the board's lamps); board report -> lamp changed (from the time relayd's event
// carries, taken when it saw the report, to the lamp's element changed in the page, both on
// the wall clock, the first to the millisecond; the yardstick: from its server writing the
// same event to the same change).
import { spawn } from "node:child_process";
import { readFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const puppeteer = createRequire(join(root, "tests/web/package.json"))("puppeteer-core");
const bin = process.argv[2];
const rounds = Number(process.argv[3] || 20);
const OURS = "127.0.7.30";
const YARDSTICK = "127.0.7.31";
const BOARD = "127.0.7.32";
const PORT = 8080;
const CHANNEL = 1;

const dir = process.argv[2] === "--yardstick" ? "" : mkdtempSync(join(tmpdir(), "web-bench-"));
const children = [];
const wallNow = () => performance.timeOrigin + performance.now();
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function startUntil(program, args, text) {
  const child = spawn(program, args, {
    env: { ...process.env, XDG_STATE_HOME: join(dir, "state") }, stdio: ["pipe", "pipe", "pipe"] });
  children.push(child);
  return new Promise((resolve, reject) => {
    let output = "";
    const take = (chunk) => { output += chunk; if (output.includes(text)) resolve(child); };
    child.stdout.on("data", take);
    child.stderr.on("data", take);
    child.on("exit", (code) => reject(new Error(`${program} ended (${code}): ${output}`)));
  });
}

// Events from relayd's API socket, handed to whoever waits for one that matches.
function watchRelayd(socket) {
  const waiting = [];
  const client = connect(socket);
  let buffer = "";
  client.on("data", (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf("\n")) >= 0) {
      const line = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      for (let i = waiting.length - 1; i >= 0; --i)
        if (waiting[i].match(line)) waiting.splice(i, 1)[0].resolve(line);
    }
  });
  client.write('{"cmd":"watch"}\n');
  return { waitEvent: (match) => new Promise((resolve) => waiting.push({ match, resolve })),
           watch: client };
}

// The yardstick, a process of its own like relayd: the page's files as relayd serves them,
// and an event stream that starts with relayd's own snapshot and carries each line read from
// standard input, printing the wall-clock time it wrote it.
function yardstickServer(snapshot) {
  const files = { "/": "index.html" };
  const types = { html: "text/html; charset=utf-8", css: "text/css; charset=utf-8",
                  js: "text/javascript; charset=utf-8", svg: "image/svg+xml" };
  const streams = [];
  const server = createServer((request, response) => {
    if (request.url === "/api/events") {
      response.writeHead(200, { "Content-Type": "text/event-stream; charset=utf-8", "Cache-Control": "no-store" });
      response.write(`data: ${snapshot}\n\n`);
      streams.push(response);
      return;
    }
    const name = files[request.url] || request.url.slice(1);
    try {
      const body = readFileSync(join(root, "relayd/web", name));
      response.writeHead(200, { "Content-Type": types[name.split(".").pop()], "Cache-Control": "no-store",
                                "Content-Security-Policy": "default-src 'self'" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  let input = "";
  process.stdin.on("data", (chunk) => {
    input += chunk;
    let end;
    while ((end = input.indexOf("\n")) >= 0) {
      const line = input.slice(0, end);
      input = input.slice(end + 1);
      const sentAt = wallNow();
      for (const stream of streams) stream.write(`data: ${line}\n\n`);
      process.stdout.write(`${sentAt}\n`);
    }
  });
  server.listen(PORT, YARDSTICK, () => process.stdout.write("listening\n"));
}

// Starts the yardstick process; push(line) resolves with the time it wrote the event.
async function startYardstick(snapshot) {
  const child = await startUntil(process.execPath, [fileURLToPath(import.meta.url), "--yardstick", snapshot],
                                 "listening");
  const waiting = [];
  let output = "";
  child.stdout.on("data", (chunk) => {
    output += chunk;
    let end;
    while ((end = output.indexOf("\n")) >= 0) {
      const line = output.slice(0, end);
      output = output.slice(end + 1);
      if (line !== "listening") waiting.shift()(Number(line));
    }
  });
  return (line) => new Promise((resolve) => { waiting.push(resolve); child.stdin.write(line + "\n"); });
}

if (process.argv[2] === "--yardstick") {
  yardstickServer(process.argv[3]);
} else {
  await measure();
}

async function drawnMs(page, base) {
  await page.goto(base + "/", { waitUntil: "domcontentloaded" });
  await page.waitForFunction(() => document.body.dataset.drawn &&
    !document.querySelector('.lamp[data-state="unknown"]'), { timeout: 10000 });
  return page.evaluate(() => Number(document.body.dataset.drawn));
}

// Arms the page to note when the lamp shows the state, as a time on the wall clock.
async function armLamp(page, want) {
  await page.evaluate((channel, state) => {
    const lamp = document.querySelector(`.lamp[data-channel="${channel}"]`);
    window.lampChanged = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (lamp.dataset.state !== state) return;
        observer.disconnect();
        resolve(performance.timeOrigin + performance.now());
      });
      observer.observe(lamp, { attributes: true, attributeFilter: ["data-state"] });
    });
  }, CHANNEL, want);
}

async function measure() {
  try {
    const socket = join(dir, "relayd.sock");
    writeFileSync(join(dir, "relayd.conf"), [
      "[relayd]", `socket = ${socket}`, "[web]", `listen = ${OURS}:${PORT}`,
      "[board rack2]", `host = ${BOARD}`, "channels = 8", "poll-ms = 200", ""].join("\n"));
    await startUntil(join(bin, "relaysim"), ["--address", BOARD, "--no-cloud"], "listening");
    await startUntil(join(bin, "relayd"), ["--config", join(dir, "relayd.conf")], "listening on");
    const token = readFileSync(join(dir, "state/relayd/web-token"), "utf8").trim();
    const browser = await puppeteer.launch({
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true,
      args: process.getuid() === 0 ? ["--no-sandbox"] : [] });
    const ours = await browser.newPage();
    await ours.goto(`http://${OURS}:${PORT}/?token=${token}`);
    await ours.waitForFunction(() => !document.querySelector('.lamp[data-state="unknown"]') &&
      document.querySelector(".lamp"), { timeout: 10000 });
    const snapshot = await ours.evaluate(async () => {
      // relayd's own first event, for the yardstick to send.
      return new Promise((resolve) => {
        const events = new EventSource("api/events");
        events.onmessage = (message) => { events.close(); resolve(message.data); };
      });
    });
    const push = await startYardstick(snapshot);
    const other = await browser.newPage();

    const navigation = { ours: [], yardstick: [] };
    for (let round = 0; round < rounds; ++round) {
      // Who goes first changes each round.
      const first = round % 2 === 0;
      if (first) navigation.ours.push(await drawnMs(ours, `http://${OURS}:${PORT}`));
      navigation.yardstick.push(await drawnMs(other, `http://${YARDSTICK}:${PORT}`));
      if (!first) navigation.ours.push(await drawnMs(ours, `http://${OURS}:${PORT}`));
    }

    const board = connect(6722, BOARD);
    await new Promise((resolve) => board.on("connect", resolve));
    const { waitEvent, watch } = watchRelayd(socket);
    const change = { ours: [], yardstick: [] };
    let on = !JSON.parse(snapshot).boards[0].channels[CHANNEL - 1].on;
    for (let round = 0; round < rounds; ++round, on = !on) {
      const want = on ? "on" : "off";
      await armLamp(ours, want);
      const seen = waitEvent((e) => e.event === "state" && e.channel === CHANNEL && e.on === on);
      board.write(`${on ? 1 : 2}${CHANNEL}`);
      // When relayd saw the report (its event's time, to the millisecond).
      const seenAt = Date.parse((await seen).time);
      change.ours.push((await ours.evaluate(() => window.lampChanged)) - seenAt);

      await armLamp(other, want);
      const sentAt = await push(JSON.stringify({ event: "state", board: "rack2", channel: CHANNEL, on,
                                                 time: new Date().toISOString() }));
      change.yardstick.push((await other.evaluate(() => window.lampChanged)) - sentAt);
    }
    board.destroy();
    watch.destroy();
    await browser.close();

    const row = (what, figures, name) => {
      const a = median(figures.ours);
      const b = median(figures.yardstick);
      console.log(`| ${what} | ${a.toFixed(3)} ms | ${b.toFixed(3)} ms (${name}) | ${(a / b).toFixed(2)} |`);
    };
    console.log(`web_latency: ${rounds} rounds, medians`);
    row("web page: navigation -> lamps drawn", navigation, "same files from Node's HTTP server");
    row("web page: board report seen by relayd -> lamp changed", change,
        "same event written by Node's HTTP server");
  } finally {
    for (const child of children) child.kill("SIGTERM");
    rmSync(dir, { recursive: true, force: true });
  }
}
