// relayd's web page: draws every board from the event stream and switches relays through
// POST /api/switch with the session's CSRF token.
"use strict";

const TEXTS = {
  zh: {
    title: "ZM-470 网络实时控制器",
    other: "English",
    online: "在线",
    offline: "离线",
    on: "吸合",
    off: "释放",
    unknown: "状态未知",
    allOn: "全部吸合",
    allOff: "全部释放",
    askAllOn: "此操作将把所有通道设置成吸合状态，确认要继续吗?",
    askAllOff: "此操作将把所有通道设置成释放状态，确认要继续吗?",
    yes: "确定",
    no: "取消",
    lost: "与 relayd 的连接中断，正在重连…",
    ended: "会话已失效：请重新打开 relayctl web-url 给出的地址。",
    refused: "操作失败: ",
    none: "relayd 没有配置板卡。",
  },
  en: {
    title: "ZM-470 Relay Controller",
    other: "中文",
    online: "online",
    offline: "offline",
    on: "on",
    off: "off",
    unknown: "state unknown",
    allOn: "All on",
    allOff: "All off",
    askAllOn: "This switches every channel on. Do you want to continue?",
    askAllOff: "This switches every channel off. Do you want to continue?",
    yes: "OK",
    no: "Cancel",
    lost: "The connection to relayd is lost; reconnecting…",
    ended: "The session has ended: open the address relayctl web-url prints again.",
    refused: "The operation failed: ",
    none: "relayd has no boards configured.",
  },
};
const LAMP_IMAGES = { on: "lamp-lit.svg", off: "lamp-dark.svg", unknown: "lamp-unknown.svg" };

let language = localStorage.getItem("language") ||
  (navigator.language && navigator.language.toLowerCase().startsWith("en") ? "en" : "zh");
let csrf = "";
let boards = [];          // [{board, online, channels: [{channel, on, caption}]}]
let noticeKey = null;     // the notice shown, by text key
let noticeExtra = "";

function text(key) { return TEXTS[language][key]; }

function stateWord(on) { return on === true ? "on" : on === false ? "off" : "unknown"; }

function showNotice(key, extra) {
  noticeKey = key;
  noticeExtra = extra || "";
  const notice = document.getElementById("notice");
  notice.hidden = key === null;
  notice.textContent = key === null ? "" : text(key) + noticeExtra;
}

function element(tag, className, content) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (content !== undefined) node.textContent = content;
  return node;
}

function findBoard(name) { return boards.find((b) => b.board === name); }

function lampNode(board, channel) {
  return document.querySelector(
    `.board[data-board="${CSS.escape(board)}"] .lamp[data-channel="${channel}"]`);
}

// Draws one lamp button: its image, its state as a word (readable without colour) and its caption.
function drawLamp(button, board, channel) {
  const state = stateWord(channel.on);
  button.dataset.state = state;
  button.setAttribute("aria-pressed", state === "on" ? "true" : "false");
  button.disabled = !board.online || state === "unknown";
  button.querySelector("img").src = LAMP_IMAGES[state];
  button.querySelector(".state").textContent = text(state);
  button.querySelector(".caption").textContent = channel.caption;
  button.setAttribute("aria-label", `${channel.caption}: ${text(state)}`);
}

function drawOnline(section, board) {
  section.classList.toggle("offline", !board.online);
  const badge = section.querySelector(".online");
  badge.className = "online " + (board.online ? "yes" : "no");
  badge.textContent = text(board.online ? "online" : "offline");
  for (const button of section.querySelectorAll(".all button")) button.disabled = !board.online;
}

function drawBoards() {
  const main = document.getElementById("boards");
  main.replaceChildren();
  if (boards.length === 0) main.append(element("p", "", text("none")));
  for (const board of boards) {
    const section = element("section", "board");
    section.dataset.board = board.board;
    const head = element("div", "board-head");
    head.append(element("h2", "", board.board), element("span", "online"));
    const lamps = element("div", "lamps");
    for (const channel of board.channels) {
      const button = element("button", "lamp");
      button.type = "button";
      button.dataset.channel = channel.channel;
      const image = element("img");
      image.alt = "";
      button.append(image, element("span", "state"), element("span", "caption"));
      button.addEventListener("click", () => tap(board.board, channel.channel));
      drawLamp(button, board, channel);
      lamps.append(button);
    }
    const all = element("div", "all");
    for (const on of [true, false]) {
      const button = element("button", on ? "all-on" : "all-off", text(on ? "allOn" : "allOff"));
      button.type = "button";
      button.addEventListener("click", () => askAll(board.board, on));
      all.append(button);
    }
    section.append(head, lamps, all);
    drawOnline(section, board);
    main.append(section);
  }
  document.body.dataset.drawn = String(performance.now());
}

function drawTexts() {
  document.documentElement.lang = language === "zh" ? "zh-CN" : "en";
  document.title = text("title");
  document.getElementById("title").textContent = text("title");
  const switcher = document.getElementById("language");
  switcher.textContent = text("other");
  switcher.lang = language === "zh" ? "en" : "zh-CN";
  document.getElementById("confirm-yes").textContent = text("yes");
  document.getElementById("confirm-no").textContent = text("no");
  showNotice(noticeKey, noticeExtra);
  drawBoards();
}

async function post(request) {
  const response = await fetch("api/switch", {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-CSRF-Token": csrf },
    body: JSON.stringify(Object.assign({ cmd: "set" }, request)),
  });
  const answer = await response.json().catch(() => ({ ok: false, error: String(response.status) }));
  if (!answer.ok) showNotice("refused", answer.error);
  else if (noticeKey === "refused") showNotice(null);
}

// A tap switches the channel to the other state (latching); the lamp follows the board's report.
async function tap(boardName, number) {
  const board = findBoard(boardName);
  const channel = board && board.channels.find((c) => c.channel === number);
  if (!channel || typeof channel.on !== "boolean") return;
  const button = lampNode(boardName, number);
  button.classList.add("busy");
  try {
    await post({ board: boardName, channel: number, on: !channel.on });
  } finally {
    button.classList.remove("busy");
  }
}

function askAll(boardName, on) {
  const dialog = document.getElementById("confirm");
  document.getElementById("confirm-text").textContent = text(on ? "askAllOn" : "askAllOff");
  dialog.returnValue = "";
  dialog.onclose = () => {
    if (dialog.returnValue === "yes") post({ board: boardName, channel: "all", on });
  };
  dialog.showModal();
}

function onEvent(message) {
  const event = JSON.parse(message.data);
  if (event.event === "snapshot") {
    csrf = event.csrf;
    boards = event.boards;
    if (noticeKey === "lost") showNotice(null);
    drawBoards();
    return;
  }
  const board = findBoard(event.board);
  if (!board) return;
  const section = document.querySelector(`.board[data-board="${CSS.escape(event.board)}"]`);
  if (event.event === "online") {
    board.online = event.online;
    drawOnline(section, board);
    for (const channel of board.channels) drawLamp(lampNode(board.board, channel.channel), board, channel);
  } else if (event.event === "state") {
    const channel = board.channels.find((c) => c.channel === event.channel);
    if (!channel) return;
    channel.on = event.on;
    drawLamp(lampNode(board.board, channel.channel), board, channel);
    document.body.dataset.changed = String(performance.now());
  }
}

function connect() {
  const events = new EventSource("api/events");
  events.onmessage = onEvent;
  events.onerror = () => {
    // Without the stream nothing shown is known any more; the next snapshot draws it again.
    for (const board of boards) {
      board.online = false;
      for (const channel of board.channels) channel.on = null;
    }
    drawBoards();
    // A closed stream is not retried by the browser: the session is gone (relayd restarted).
    showNotice(events.readyState === EventSource.CLOSED ? "ended" : "lost");
  };
}

document.getElementById("language").addEventListener("click", () => {
  language = language === "zh" ? "en" : "zh";
  localStorage.setItem("language", language);
  drawTexts();
});
drawTexts();
connect();
