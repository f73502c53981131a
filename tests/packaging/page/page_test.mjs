// The status page in Debian's chromium (puppeteer-core, no browser download): the service asks for a token,
// the page asks for it once and sends it as a header, shows the test's cameras, and "record now" begins an
// event recording whose ProcessBegin the page shows and whose file is on disk. One screenshot is kept.
// Env: VX_RECORDER, VX_SAMPLE, VX_CHROMIUM, VX_ARTIFACTS.
import {spawn} from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";

const work = fs.mkdtempSync(path.join(os.tmpdir(), "vx_page_"));
const token = "page-test-token-" + Math.random().toString(36).slice(2, 12);
const root = path.join(work, "rec");
fs.writeFileSync(path.join(work, "token"), token + "\n", {mode: 0o600});
const camera = (name, mode) =>
  `  - name: ${name}\n    url: ${process.env.VX_SAMPLE}\n    loop: true\n    mode: ${mode}\n    pre_record: 2\n` +
  (mode === "events" ? "    post_record: 3\n" : "");
fs.writeFileSync(path.join(work, "c.yaml"),
  `storage:\n  root: ${root}\napi:\n  listen: 127.0.0.1:0\n  token_file: ${path.join(work, "token")}\n` +
  `cameras:\n${camera("door", "events")}${camera("lobby", "continuous")}`);

function fail(why) { throw new Error(why); }

const service = spawn(process.env.VX_RECORDER, ["--config", path.join(work, "c.yaml")], {stdio: ["ignore", "pipe", "pipe"]});
let output = "";
service.stdout.on("data", d => { output += d; });
service.stderr.on("data", d => { output += d; });
const base = await new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error("no API line: " + output)), 20000);
  service.stdout.on("data", () => {
    const m = output.match(/API on (http:\/\/[0-9.:]+)\//);
    if (m) { clearTimeout(timer); resolve(m[1]); }
  });
  service.on("exit", code => reject(new Error(`the service ended (${code}): ${output}`)));
});

const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--user-data-dir=" + path.join(work, "profile")];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({executablePath: process.env.VX_CHROMIUM, headless: true, args,
                                        ignoreDefaultArgs: ["--headless=new"]});
try {
  const page = await browser.newPage();
  const urls = [];
  page.on("request", r => urls.push(r.url()));
  await page.goto(base + "/", {waitUntil: "domcontentloaded"});
  await page.waitForSelector("#login", {visible: true, timeout: 20000});
  await page.type("#token", token);
  await page.click("#login button");
  await page.waitForFunction(() => document.querySelectorAll("#cameras tbody tr").length === 2, {timeout: 20000});
  const names = await page.$$eval("#cameras tbody tr", rows => rows.map(r => r.dataset.camera));
  if (names.join(",") !== "door,lobby") fail("cameras shown: " + names);
  await page.waitForFunction(() => [...document.querySelectorAll("#cameras tbody tr")].some(
    r => r.dataset.camera === "door" && r.querySelector(".state").textContent === "buffering"), {timeout: 30000});
  await page.waitForFunction(() => document.querySelector("#storage tbody tr"), {timeout: 10000});
  await page.click('#cameras tr[data-camera="door"] button');
  const handle = await page.waitForFunction(() => {
    const line = [...document.querySelectorAll("#events div")].map(d => d.textContent)
      .find(t => t.includes("ProcessBegin door "));
    return line || false;
  }, {timeout: 30000});
  const line = await handle.jsonValue();
  const file = line.split("ProcessBegin door ")[1].trim();
  if (!/^door\/\d{4}-\d{2}-\d{2}\/.+\.avi$/.test(file)) fail("file named: " + file);
  const onDisk = fs.readdirSync(path.join(root, path.dirname(file))).map(f => f.replace(/\.tmp$/, ""));
  if (!onDisk.includes(path.basename(file))) fail(`${file} not on disk: ${onDisk}`);
  await page.waitForFunction(f => [...document.querySelectorAll("#cameras tbody tr")].some(
    r => r.dataset.camera === "door" && r.textContent.includes(f)), {timeout: 10000}, file);
  fs.mkdirSync(process.env.VX_ARTIFACTS, {recursive: true});
  await page.screenshot({path: path.join(process.env.VX_ARTIFACTS, "status-page.png"), fullPage: true});
  if (urls.some(u => u.includes(token))) fail("the token was put in a URL");
  if (output.includes(token)) fail("the token was printed");
  console.log("page verified:", file);
} finally {
  await browser.close();
  service.kill("SIGTERM");
  await new Promise(r => service.on("exit", r));
  fs.rmSync(work, {recursive: true, force: true});
}
