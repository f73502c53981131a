/*
 * Holds the whole status page as one string, and the browser does the rest through the JSON API.
 * The script reads cameras and storage at load, every 2 seconds and after each event, and rebuilds
 * both tables each time. Beside that, follow keeps an event stream open: text is gathered until a
 * blank line ends a block, so an event split over two reads is parsed once, when whole. A broken
 * stream is tried again after 2 seconds, but a 401 ends the loop and shows the token form, whose
 * submit starts it anew.
 */
#include "tools/service/StatusPage.h"

namespace vx::service {

namespace {

// The page's script builds every text node with textContent: nothing from the service becomes markup.
constexpr const char* kPage = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="referrer" content="no-referrer">
<title>Vexmora recorder</title>
<style>
  body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #1d232a; background: #f6f7f9; }
  h1 { font-size: 1.3em; margin: 0 0 .8em; }
  h2 { font-size: 1.05em; margin: 1.4em 0 .5em; }
  table { border-collapse: collapse; background: #fff; width: 100%; }
  th, td { text-align: left; padding: .35em .7em; border-bottom: 1px solid #e1e4e8; }
  th { background: #eef0f3; font-weight: 600; }
  td.num { text-align: right; font-variant-numeric: tabular-nums; }
  .state { font-weight: 600; }
  .recording { color: #b3261e; } .buffering { color: #1f7a3a; } .stalled, .connecting { color: #a15c00; }
  .lost { color: #6b6b6b; }
  button { font: inherit; padding: .2em .8em; cursor: pointer; }
  #events { background: #fff; border: 1px solid #e1e4e8; height: 14em; overflow: auto; margin: 0; padding: .5em;
            font: 12px/1.4 ui-monospace, monospace; }
  #problem { color: #b3261e; }
  #login { display: none; margin: 1em 0; }
</style>
</head>
<body>
<h1>Vexmora recorder</h1>
<div id="problem" role="alert"></div>
<form id="login"><label>API token <input id="token" type="password" autocomplete="off"></label>
  <button type="submit">Use</button></form>
<h2>Cameras</h2>
<table id="cameras"><thead><tr><th>Camera</th><th>Mode</th><th>State</th><th>Frame rate</th><th>Bit rate</th>
  <th>Buffered</th><th>Last file</th><th></th></tr></thead><tbody></tbody></table>
<h2>Storage</h2>
<table id="storage"><thead><tr><th>Root</th><th>Free</th><th>Size</th><th>Retention</th></tr></thead>
  <tbody></tbody></table>
<h2>Events</h2>
<pre id="events" aria-live="polite"></pre>
<script>
"use strict";
// The token lives in this page's memory only: a reload asks for it again.
let token = "";

function headers(more) {
  const h = Object.assign({}, more || {});
  if (token) h["Authorization"] = "Bearer " + token;
  return h;
}

async function api(method, path, body) {
  const init = {method: method, headers: headers(body === undefined ? {} : {"Content-Type": "application/json"}),
                cache: "no-store", credentials: "omit"};
  if (body !== undefined) init.body = JSON.stringify(body);
  const res = await fetch(path, init);
  if (res.status === 401) { askToken(); throw new Error("a token is required"); }
  const data = await res.json();
  if (!res.ok) throw new Error(data.error || res.statusText);
  return data;
}

function askToken() { document.getElementById("login").style.display = "block"; }

function cell(row, text, cls) {
  const td = row.insertCell();
  td.textContent = text;
  if (cls) td.className = cls;
  return td;
}

function bytes(n) {
  const units = ["B", "KiB", "MiB", "GiB", "TiB"];
  let i = 0;
  while (n >= 1024 && i < units.length - 1) { n /= 1024; i++; }
  return n.toFixed(i ? 1 : 0) + " " + units[i];
}

function showCameras(list) {
  const body = document.querySelector("#cameras tbody");
  body.replaceChildren();
  for (const c of list) {
    const row = body.insertRow();
    row.dataset.camera = c.name;
    cell(row, c.name);
    cell(row, c.mode);
    cell(row, c.state, "state " + c.state);
    cell(row, c.frame_rate.toFixed(1) + " fps", "num");
    cell(row, (c.bit_rate / 1000).toFixed(0) + " kbit/s", "num");
    cell(row, c.buffered_seconds.toFixed(1) + " s", "num");
    cell(row, c.last_file || "");
    const button = document.createElement("button");
    button.textContent = "record now";
    button.addEventListener("click", () => recordNow(c.name));
    row.insertCell().appendChild(button);
  }
}

function showStorage(s) {
  const body = document.querySelector("#storage tbody");
  body.replaceChildren();
  const row = body.insertRow();
  cell(row, s.root);
  cell(row, bytes(s.free_bytes), "num");
  cell(row, bytes(s.size_bytes), "num");
  const r = s.retention;
  const parts = [];
  if (r.min_free_percent) parts.push("min free " + r.min_free_percent + " %");
  if (r.min_free_bytes) parts.push("min free " + bytes(r.min_free_bytes));
  if (r.max_age_seconds) parts.push("max age " + (r.max_age_seconds / 86400).toFixed(1) + " d");
  if (r.max_size_per_camera) parts.push("max " + bytes(r.max_size_per_camera) + " a camera");
  cell(row, parts.join(", "));
}

function problem(text) { document.getElementById("problem").textContent = text; }

async function refresh() {
  try {
    showCameras((await api("GET", "/api/v1/cameras")).cameras);
    showStorage(await api("GET", "/api/v1/storage"));
    problem("");
  } catch (e) { problem(String(e.message || e)); }
}

async function recordNow(name) {
  try {
    const r = await api("POST", "/api/v1/cameras/" + encodeURIComponent(name) + "/events", {});
    note("record now " + name + ": recording " + r.recording + (r.extended ? " extended" : " " + r.file));
    refresh();
  } catch (e) { problem(name + ": " + (e.message || e)); }
}

function note(text) {
  const box = document.getElementById("events");
  const line = document.createElement("div");
  line.textContent = new Date().toLocaleTimeString() + "  " + text;
  box.appendChild(line);
  while (box.childNodes.length > 500) box.removeChild(box.firstChild);
  box.scrollTop = box.scrollHeight;
}

// The event stream through fetch, not EventSource: only fetch can send the token as a header.
async function follow() {
  for (;;) {
    try {
      const res = await fetch("/api/v1/events/stream", {headers: headers(), cache: "no-store", credentials: "omit"});
      if (res.status === 401) { askToken(); return; }
      const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
      let pending = "";
      for (;;) {
        const {value, done} = await reader.read();
        if (done) break;
        pending += value;
        let end;
        while ((end = pending.indexOf("\n\n")) >= 0) {
          const block = pending.slice(0, end);
          pending = pending.slice(end + 2);
          for (const line of block.split("\n")) {
            if (line.startsWith("data: ")) event(JSON.parse(line.slice(6)));
          }
        }
      }
    } catch (e) { problem("event stream: " + (e.message || e)); }
    await new Promise(r => setTimeout(r, 2000));
  }
}

function event(e) {
  const what = [e.type, e.camera, e.file, e.reason].filter(Boolean).join(" ");
  note(what);
  refresh();
}

document.getElementById("login").addEventListener("submit", ev => {
  ev.preventDefault();
  token = document.getElementById("token").value.trim();
  document.getElementById("login").style.display = "none";
  refresh();
  follow();
});

refresh();
follow();
setInterval(refresh, 2000);
</script>
</body>
</html>
)PAGE";

}  // namespace

// The pointer is to a constant with static storage, so it stays valid for the whole run, must not
// be freed and can be shared between threads. The text is the same on every call; whatever changes
// comes from the API, so the field names the script reads, such as free_bytes or max_age_seconds,
// have to change together with the handlers that write them. In the raw string a backslash reaches
// the browser as written, which the script's "\n\n" relies on, and the text itself must not
// contain the closing sequence of the literal.
const char* StatusPageHtml() { return kPage; }

}  // namespace vx::service
