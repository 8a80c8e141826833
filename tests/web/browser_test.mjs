// relayd's web page in a real browser: Debian's chromium, headless, driven by puppeteer-core,
// against relayd and a simulated board on loopback block 20 (run inside scripts/netns).
// Environment: RELAYD, RELAYSIM, RELAYCTL (the programs), WEB_SCREENSHOT_DIR (where the
// 360 px and 1280 px screenshots go), CHROMIUM (default /usr/bin/chromium).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
if (!existsSync(CHROMIUM)) {
  console.log(`SKIP: no chromium at ${CHROMIUM} (scripts/install-deps installs it)`);
  process.exit(77);
}
const { default: puppeteer } = await import("puppeteer-core");

const WAIT_MS = 10000;
const WEB = "127.0.20.10:8080";
const BASE = `http://${WEB}`;
const BOARD = "127.0.20.11";     // relaysim
const SILENT = "127.0.20.12";    // nobody: the board "door" stays offline
const CHANNELS = 8;

const dir = mkdtempSync(join(tmpdir(), "relayd-web-"));
const socket = join(dir, "relayd.sock");
const env = { ...process.env, XDG_STATE_HOME: join(dir, "state"), XDG_CONFIG_HOME: dir,
              XDG_RUNTIME_DIR: dir };
const children = [];
let browser;
let page;
let url;
let relayd;

// Starts a program and waits until its output holds the text.
function startUntil(program, args, text) {
  const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  children.push(child);
  return new Promise((resolve, reject) => {
    let output = "";
    const timer = setTimeout(() => reject(new Error(`${program}: no "${text}" in ${output}`)), WAIT_MS);
    const take = (chunk) => {
      output += chunk;
      if (output.includes(text)) { clearTimeout(timer); resolve(child); }
    };
    child.stdout.on("data", take);
    child.stderr.on("data", take);
    child.on("exit", (code) => reject(new Error(`${program} ended (${code}): ${output}`)));
  });
}

function relayctl(...args) {
  const run = spawnSync(process.env.RELAYCTL, args, { env, encoding: "utf8", timeout: WAIT_MS });
  assert.equal(run.status, 0, `relayctl ${args.join(" ")}: ${run.stderr}`);
  return run.stdout;
}

// The simulated board's relays as the board itself reports them: {1: "on", 2: "off", ...}.
function boardState() {
  const state = {};
  for (const line of relayctl("--host", BOARD, "--channels", String(CHANNELS), "state").trim().split("\n")) {
    const [channel, word] = line.split(" ");
    state[channel] = word;
  }
  return state;
}

async function waitForBoard(channel, word) {
  const end = Date.now() + WAIT_MS;
  while (boardState()[channel] !== word) {
    assert.ok(Date.now() < end, `channel ${channel} of the board never became ${word}`);
    await new Promise((resolve) => setImmediate(resolve));
  }
}

// A page whose browser asks for the language (the headless browser's own is en-US).
async function pageIn(language) {
  const opened = await browser.newPage();
  await opened.evaluateOnNewDocument((wanted) => {
    Object.defineProperty(navigator, "language", { get: () => wanted });
  }, language);
  return opened;
}

function lamp(board, channel) {
  return `.board[data-board="${board}"] .lamp[data-channel="${channel}"]`;
}

async function waitForLamp(channel, state) {
  await page.waitForSelector(`${lamp("rack2", channel)}[data-state="${state}"]`, { timeout: WAIT_MS });
}

// The page's POSTs to api/switch, counted to show that a cancelled question sends none.
let switchRequests = 0;

before(async () => {
  writeFileSync(join(dir, "relayd.conf"), [
    "[relayd]", `socket = ${socket}`,
    "[web]", `listen = ${WEB}`,
    "[board rack2]", `host = ${BOARD}`, `channels = ${CHANNELS}`, "poll-ms = 200",
    "caption1 = 照明", "caption3 = 水泵", "caption8 = Fan",
    "[board door]", `host = ${SILENT}`, "channels = 4", "",
  ].join("\n"));
  await startUntil(process.env.RELAYSIM, ["--address", BOARD, "--no-cloud"], "listening");
  relayd = await startUntil(process.env.RELAYD, ["--config", join(dir, "relayd.conf")], "listening on");
  url = relayctl("--socket", socket, "web-url").trim();
  assert.match(url, /^http:\/\/127\.0\.20\.10:8080\/\?token=[0-9a-f]{64}$/);
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    // Root (as in scripts/netns) has no user namespace sandbox to give chromium.
    args: process.getuid() === 0 ? ["--no-sandbox"] : [],
    protocolTimeout: 3 * WAIT_MS,
  });
  page = await pageIn("zh-CN");
  page.on("request", (request) => { if (request.url().endsWith("/api/switch")) ++switchRequests; });
});

after(async () => {
  if (browser) await browser.close();
  for (const child of children) child.kill("SIGTERM");
  rmSync(dir, { recursive: true, force: true });
});

test("without the token the page is 401 and nothing else", async () => {
  for (const path of ["/", "/page.js", "/?token=0000"]) {
    const response = await page.goto(BASE + path);
    assert.equal(response.status(), 401, path);
    assert.equal(await page.$("#boards"), null, "no part of the page");
    const plain = await fetch(BASE + path);
    assert.equal(plain.status, 401, path);
    assert.equal(await plain.text(), "", path);
  }
});

test("the token becomes a session cookie and the lamps are drawn, in Chinese", async () => {
  const started = Date.now();
  const response = await page.goto(url);
  assert.equal(response.status(), 200);
  assert.equal(page.url(), BASE + "/", "the token leaves the address");
  await page.waitForFunction(
    (count) => document.querySelectorAll('.board[data-board="rack2"] .lamp:not([data-state="unknown"])').length === count,
    { timeout: WAIT_MS }, CHANNELS);
  console.log(`# navigation to lamps drawn with the board's state: ${Date.now() - started} ms`);
  const [cookie] = await page.cookies();
  assert.equal(cookie.name, "relayd_session");
  assert.equal(cookie.httpOnly, true);
  assert.equal(cookie.sameSite, "Strict");
  assert.equal(await page.$eval(".board[data-board=rack2] .online", (e) => e.textContent), "在线");
  assert.equal(await page.$eval(lamp("rack2", 3) + " .caption", (e) => e.textContent), "水泵");
  assert.equal(await page.$eval(lamp("rack2", 2) + " .caption", (e) => e.textContent), "CH2");
  assert.equal(await page.$eval(lamp("rack2", 2) + " .state", (e) => e.textContent), "释放");
});

test("an offline board says so and its lamps cannot be tapped", async () => {
  assert.equal(await page.$eval(".board[data-board=door] .online", (e) => e.textContent), "离线");
  assert.equal(await page.$eval(lamp("door", 1), (e) => e.disabled), true);
  assert.equal(await page.$eval(lamp("door", 1) + " .state", (e) => e.textContent), "状态未知");
  assert.equal(await page.$eval(".board[data-board=door] .all-on", (e) => e.disabled), true);
});

test("a tap switches the relay at the board, and the lamp follows", async () => {
  assert.equal(boardState()["2"], "off");
  await page.click(lamp("rack2", 2));
  await waitForBoard("2", "on");
  await waitForLamp(2, "on");
  assert.equal(await page.$eval(lamp("rack2", 2) + " .state", (e) => e.textContent), "吸合");
  await page.click(lamp("rack2", 2));
  await waitForBoard("2", "off");
  await waitForLamp(2, "off");
});

test("a change made at the board shows on the page", async () => {
  const started = Date.now();
  relayctl("--host", BOARD, "on", "4");
  await waitForLamp(4, "on");
  console.log(`# switched at the board to lamp lit on the page: ${Date.now() - started} ms (poll 200 ms)`);
});

test("all on asks first and does nothing when cancelled", async () => {
  const before = switchRequests;
  await page.click(".board[data-board=rack2] .all-on");
  await page.waitForSelector("dialog#confirm[open]", { timeout: WAIT_MS });
  assert.match(await page.$eval("#confirm-text", (e) => e.textContent), /所有通道设置成吸合/);
  await page.click("#confirm-no");
  await page.waitForSelector("dialog#confirm:not([open])", { timeout: WAIT_MS });
  assert.equal(switchRequests, before, "no request after cancel");
  assert.equal(boardState()["1"], "off");

  await page.click(".board[data-board=rack2] .all-on");
  await page.waitForSelector("dialog#confirm[open]", { timeout: WAIT_MS });
  await page.click("#confirm-yes");
  for (let channel = 1; channel <= CHANNELS; ++channel) await waitForLamp(channel, "on");
  assert.deepEqual(Object.values(boardState()), Array(CHANNELS).fill("on"));
});

test("a POST without the page's CSRF token is refused and switches nothing", async () => {
  const status = await page.evaluate(async () => {
    const response = await fetch("api/switch", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ cmd: "set", board: "rack2", channel: 1, on: false }),
    });
    return response.status;
  });
  assert.equal(status, 403);
  assert.equal(boardState()["1"], "on");
});

test("English from the browser's language, and the switch back to Chinese", async () => {
  const english = await pageIn("en-US");
  await english.goto(BASE + "/");
  await english.waitForSelector(lamp("rack2", 1) + '[data-state="on"]', { timeout: WAIT_MS });
  assert.equal(await english.$eval("h1", (e) => e.textContent), "ZM-470 Relay Controller");
  assert.equal(await english.$eval(lamp("rack2", 1) + " .state", (e) => e.textContent), "on");
  assert.equal(await english.$eval(".board[data-board=door] .online", (e) => e.textContent), "offline");
  await english.click("#language");
  assert.equal(await english.$eval("h1", (e) => e.textContent), "ZM-470 网络实时控制器");
  await english.close();
});

test("the page fits 360 px and 1280 px; screenshots of both", async () => {
  relayctl("--host", BOARD, "off", "2", "5", "6");
  for (const channel of [2, 5, 6]) await waitForLamp(channel, "off");
  const shots = process.env.WEB_SCREENSHOT_DIR || join(dir, "screenshots");
  mkdirSync(shots, { recursive: true });
  for (const width of [360, 1280]) {
    await page.setViewport({ width, height: width === 360 ? 740 : 720 });
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= width,
              `nothing wider than ${width} px`);
    await page.screenshot({ path: join(shots, `relayd-web-${width}.png`), fullPage: true });
  }
});

test("when relayd stops the page says so, and after its restart asks for the address again", async () => {
  relayd.kill("SIGTERM");
  await page.waitForSelector(`${lamp("rack2", 1)}[data-state="unknown"]`, { timeout: WAIT_MS });
  assert.match(await page.$eval("#notice", (e) => e.textContent), /连接中断/);
  assert.equal(await page.$eval(".board[data-board=rack2] .online", (e) => e.textContent), "离线");
  // A new relayd knows no session of the old one: the stream is refused, and the page says why.
  await startUntil(process.env.RELAYD, ["--config", join(dir, "relayd.conf")], "listening on");
  await page.waitForFunction(() => document.getElementById("notice").textContent.includes("会话已失效"),
                             { timeout: WAIT_MS });
});
