// The browser test of the web build: serves build/web on 127.0.0.1, drives headless Chromium
// through puppeteer-core and checks the page against the native program.
//
//   node browser_test.mjs --web build/web --native build/release/mivo [--screenshot doc/web.png]
//                         [--views DIR] [--bench bench/w5_tree_20.l]
//
// Chromium is CHROMIUM, else chromium or chromium-browser on PATH. --views writes screenshots
// at 360 and 1920 pixels wide into DIR; --bench types a workload into the page and reports
// the load time and the reduction seconds the page printed, beside the native program's.
import {spawnSync} from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import {fileURLToPath} from "node:url";
import puppeteer from "puppeteer-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) args[argv[i].replace(/^--/, "")] = argv[i + 1];
  for (const needed of ["web", "native"]) {
    if (!args[needed]) throw new Error(`--${needed} is needed`);
  }
  return args;
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error("no Chromium: install Debian's chromium or set CHROMIUM");
}

const kTypes = {".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                ".l": "text/plain", ".css": "text/css"};

// A static server of dir on 127.0.0.1, on a port the system chooses.
function serve(dir) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    const name = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = path.join(dir, name.endsWith("/") ? name + "index.html" : name);
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404);
        response.end();
        return;
      }
      response.writeHead(200, {"Content-Type": kTypes[path.extname(file)] || "text/plain"});
      response.end(data);
    });
  });
  return new Promise(resolve => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The native program's output for a session typed on its standard input, in a fresh
// directory holding files ({relative name: source path}).
function runNative(binary, text, files = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mivo-native-"));
  for (const [name, source] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), {recursive: true});
    fs.copyFileSync(source, path.join(dir, name));
  }
  const run = spawnSync(binary, [], {cwd: dir, input: text, encoding: "utf8", timeout: 60000,
                       maxBuffer: 1 << 30});
  fs.rmSync(dir, {recursive: true, force: true});
  if (run.status !== 0) throw new Error(`native mivo ended with ${run.status}: ${run.stderr}`);
  return run.stdout;
}

// The session's times, which differ from run to run.
function maskTimes(text) {
  return text.replace(/^(Login  : |Logout : ).*$/gm, "$1<time>")
      .replace(/in [0-9]+\.[0-9]{2} secs/g, "in <t> secs");
}

function firstDifference(expected, actual) {
  const e = expected.split("\n");
  const a = actual.split("\n");
  for (let i = 0; i < Math.max(e.length, a.length); i++) {
    if (e[i] !== a[i]) {
      return `line ${i + 1}:\n  native: ${JSON.stringify(e[i])}\n  page:   ${JSON.stringify(a[i])}`;
    }
  }
  return "none";
}

const failures = [];
let passed = 0;

async function check(name, body) {
  const started = Date.now();
  try {
    await body();
    passed++;
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (error) {
    failures.push(name);
    console.log(`FAIL ${name}: ${error.message}`);
  }
}

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

// One page on the server, with every console error and page error it reports collected.
async function openPage(browser, url, width = 1280, height = 800) {
  const page = await browser.newPage();
  page.errors = [];
  page.on("console", message => {
    if (message.type() === "error") page.errors.push(`console: ${message.text()}`);
  });
  page.on("pageerror", error => page.errors.push(`page: ${error.message}`));
  page.on("requestfailed", request => page.errors.push(`request: ${request.url()}`));
  await page.setViewport({width, height});
  await page.goto(url, {waitUntil: "load"});
  await waitReady(page, 1);
  return page;
}

async function readyCount(page) {
  return page.evaluate(() => window.mivo.readyCount);
}

// Waits until the session has waited for input count times in all.
async function waitReady(page, count, timeout = 30000) {
  await page.waitForFunction(n => window.mivo && window.mivo.readyCount >= n, {timeout}, count);
}

async function outputText(page) {
  return page.$eval("#output", element => element.textContent);
}

// Types the lines of a session into the input as a user does: Shift+Enter between the lines
// of a statement, Enter after a line that holds ";", then waits for the session.
async function typeSession(page, text) {
  for (const line of text.split("\n")) {
    if (line.length === 0) continue;
    await page.type("#input", line);
    if (!line.includes(";")) {
      await page.keyboard.down("Shift");
      await page.keyboard.press("Enter");
      await page.keyboard.up("Shift");
      continue;
    }
    const before = await readyCount(page);
    await page.keyboard.press("Enter");
    if (line.trim() !== "@quit;") await waitReady(page, before + 1);
  }
}

// Sends text as one input (Enter) without waiting for the session; returns how many times
// the session had waited for input before.
async function sendText(page, text) {
  await page.$eval("#input", (element, value) => { element.value = value; }, text);
  await page.focus("#input");
  const before = await readyCount(page);
  await page.keyboard.press("Enter");
  return before;
}

// The first session's output on the page, up to the end of its closing lines.
async function firstSessionOutput(page, nativeLength) {
  await page.waitForFunction(n => document.getElementById("output").textContent.length >= n,
                             {timeout: 30000}, nativeLength);
  return outputText(page);
}

function compareWithNative(native, pageOutput) {
  const expected = maskTimes(native);
  const actual = maskTimes(pageOutput).slice(0, expected.length);
  assert(actual === expected, `output differs, first at ${firstDifference(expected, actual)}`);
}

const kSession = fs.readFileSync(path.join(here, "session.l"), "utf8");

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const webDir = path.resolve(args.web);
  const native = path.resolve(args.native);
  const server = await serve(webDir);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "mivo-chromium-"));
  const chromiumArgs = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update",
                        "--disable-sync", `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) chromiumArgs.push("--no-sandbox");
  const browser = await puppeteer.launch({executablePath: findChromium(), headless: true,
                                          args: chromiumArgs});
  try {
    if (args.bench) {
      await bench(browser, url, native, path.resolve(args.bench));
    } else {
      await runChecks(browser, url, native, webDir, args);
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  if (args.bench) return;
  console.log(`${passed} passed, ${failures.length} failed`);
  process.exitCode = failures.length === 0 ? 0 : 1;
}

async function runChecks(browser, url, native, webDir, args) {
  await check("the page loads with no error and shows the first prompt", async () => {
    const page = await openPage(browser, url);
    const text = await outputText(page);
    assert(text.endsWith("@lambda; > "), `the output ends ${JSON.stringify(text.slice(-40))}`);
    const milliseconds = await page.evaluate(() => window.mivo.loadMilliseconds);
    console.log(`     first prompt after ${milliseconds} ms`);
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("a typed session prints what the native program prints", async () => {
    const expected = runNative(native, kSession);
    const page = await openPage(browser, url);
    await typeSession(page, kSession);
    compareWithNative(expected, await firstSessionOutput(page, expected.length));
    assert(page.errors.length === 0, page.errors.join("; "));
    if (args.screenshot) await screenshotAfterShortSession(browser, url, args.screenshot);
    await page.close();
  });

  await check("an example loads from the menu and its lines to try work", async () => {
    const name = "church.l";
    const source = path.join(webDir, "examples", name);
    const tries = fs.readFileSync(source, "utf8").split("// Try at the prompt:")[1]
                      .split("\n").map(line => line.replace(/^\/\/\s*/, "").trim())
                      .filter(line => line.endsWith(";"));
    assert(tries.length > 0, "the example has no lines to try");
    const typed = tries.join("\n") + "\n@quit;\n";
    const expected = runNative(native, `@fread examples/${name};\n` + typed,
                               {[`examples/${name}`]: source});
    const page = await openPage(browser, url);
    await page.select("#examples", name);
    await page.click("#load-example");
    await waitReady(page, 2);
    await typeSession(page, typed);
    compareWithNative(expected, await firstSessionOutput(page, expected.length));
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("Stop ends a runaway reduction within a second and keeps the definitions",
              async () => {
    const page = await openPage(browser, url);
    await typeSession(page, "@env;\nPair := { pair : 2 };\n@lambda;");
    // keep is sent in the same text as omega: its listing must reach the page all the same.
    const before = await sendText(page,
                                  "keep := lmb: x y . x;\nomega := (lmb: x . x x) (lmb: x . x x);");
    await page.waitForFunction(() => window.mivo.isBusy());
    await new Promise(resolve => setTimeout(resolve, 500));
    assert(await page.evaluate(() => window.mivo.isBusy()), "omega did not keep the page busy");
    const started = Date.now();
    await page.click("#stop");
    await waitReady(page, before + 1, 5000);
    const milliseconds = Date.now() - started;
    console.log(`     the prompt was back ${milliseconds} ms after Stop`);
    assert(milliseconds < 1000, `Stop took ${milliseconds} ms`);
    await typeSession(page, "next := keep one;\n@list;");
    const text = await outputText(page);
    const after = text.slice(text.lastIndexOf("next := keep one;"));
    assert(after.includes("\nlmb: x0 . one\n"), `next came out as ${JSON.stringify(after)}`);
    assert(after.includes("keep := lmb: x0 x1 . x0;") && !after.includes("omega :="),
           `the listing after Stop: ${JSON.stringify(after)}`);
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("keys: arrows recall statements, Esc stops, and the log keeps the session",
              async () => {
    const page = await openPage(browser, url);
    await typeSession(page, "first := 1;\nsecond := 2;");
    await page.type("#input", "draft");
    const inputValue = () => page.$eval("#input", element => element.value);
    const recalled = [];
    for (const key of ["ArrowUp", "ArrowUp", "ArrowUp", "ArrowDown", "ArrowDown"]) {
      await page.keyboard.press(key);
      recalled.push(await inputValue());
    }
    assert(JSON.stringify(recalled) === JSON.stringify(
               ["second := 2;", "first := 1;", "first := 1;", "second := 2;", "draft"]),
           `the arrows recalled ${JSON.stringify(recalled)}`);
    const before = await sendText(page, "spin := (lmb: x . x x) (lmb: x . x x);");
    await page.waitForFunction(() => window.mivo.isBusy());
    await page.keyboard.press("Escape");
    await waitReady(page, before + 1, 5000);
    await page.click("#show-log");
    const log = await page.$eval("#log", element => element.textContent);
    assert(log.includes("@lambda; > first := 1;\n\n1\n") && log.includes("[Stopped: "),
           `the log shown: ${JSON.stringify(log.slice(-300))}`);
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("the redefinition question waits for the answer typed after it", async () => {
    const page = await openPage(browser, url);
    await typeSession(page, "two := lmb: f x . f (f x);");
    const before = await readyCount(page);
    const answers = [];
    for (const [statement, reply] of [["two := lmb: f x . f x;", "n"],
                                      ["two := lmb: f x . x;", "y"]]) {
      await page.type("#input", statement);
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.getElementById("output").textContent
                                           .endsWith("Redefine two ? (y/n) "));
      answers.push(await page.evaluate(() => window.mivo.isBusy()));
      await page.type("#input", reply);
      await page.keyboard.press("Enter");
      await waitReady(page, before + answers.length);
    }
    await typeSession(page, "@list two;");
    const text = await outputText(page);
    assert(answers.every(busy => busy), "the session did not wait for the answer");
    assert(text.includes("Redefine two ? (y/n) n\n@lambda; > two := lmb: f x . x;"),
           `after "n": ${JSON.stringify(text.slice(-400))}`);
    assert(text.includes("Redefine two ? (y/n) y\n\nlmb: x0 x1 . x1\n") &&
           text.endsWith("two := lmb: x0 x1 . x1;\n@lambda; > "),
           `after "y": ${JSON.stringify(text.slice(-400))}`);
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("the time bound stops a reduction and stays set in the restored session",
              async () => {
    const page = await openPage(browser, url);
    await typeSession(page, "@limit time 1;");
    const started = Date.now();
    // A loop that runs in constant memory, so that the time bound and not the memory bound
    // stops it, however fast the machine is.
    const before = await sendText(
        page, "spin := (lmb: s . s s 0) (lmb: s n . (>= n 0) (s s (+ n 1)) 0);");
    await waitReady(page, before + 1, 5000);
    const milliseconds = Date.now() - started;
    assert(milliseconds >= 1000 && milliseconds < 2000, `stopped after ${milliseconds} ms`);
    await typeSession(page, "@limit;");
    const text = await outputText(page);
    assert(text.includes("\n[Stopped at the time limit (1 secs): ") &&
           text.endsWith("@limit;\n* Limits: no step bound, 1 secs *\n@lambda; > "),
           `after the time bound: ${JSON.stringify(text.slice(-300))}`);
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("a reduction that reaches the module's memory bound is abandoned in the session",
              async () => {
    const page = await openPage(browser, url);
    const before = await sendText(page, "grow := (lmb: x . x x x) (lmb: x . x x x);");
    await waitReady(page, before + 1, 120000);
    await typeSession(page, "five := 5;\n@list grow;");
    const text = await outputText(page);
    assert(text.includes("\nReduction of grow abandoned, memory is exhausted: "),
           `grow ended as ${JSON.stringify(text.slice(text.lastIndexOf("grow :=")))}`);
    assert(!text.includes("[The session's module stopped"), "the module had to be restarted");
    assert(text.includes("five := 5;\n\n5\n\n0 beta and 2 steps"), "five was not reduced");
    assert(text.includes("grow := (lmb: x0 . x0 x0 x0) (lmb: x0 . x0 x0 x0);"),
           "grow lost its compiled term");
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("Save definitions and Open definitions round-trip the listing", async () => {
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "mivo-downloads-"));
    const definitions = "@env;\nPair := { pair : 2 };\nfst (pair a b) := a;\n" +
                        "snd (pair a b) := b;\n@lambda;\nid := lmb: x . x;\n" +
                        "two := lmb: f x . f (f x);\n" +
                        "both := [two, fst (pair id two), \"text\"];";
    const page = await openPage(browser, url);
    const cdp = await page.createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: downloads});
    await typeSession(page, definitions + "\n@list;");
    const listed = await outputText(page);
    await page.click("#save");
    const saved = path.join(downloads, "definitions.l");
    const deadline = Date.now() + 10000;
    while (!fs.existsSync(saved) && Date.now() < deadline) {
      await new Promise(resolve => setTimeout(resolve, 100));
    }
    assert(fs.existsSync(saved), "no definitions.l was downloaded");
    const listing = fs.readFileSync(saved, "utf8");
    assert(listing.includes("fst ( pair x0 x1 ) := x0;") && listing.includes("two := "),
           `the downloaded listing: ${JSON.stringify(listing)}`);

    const fresh = await openPage(browser, url);
    const [chooser] = await Promise.all([fresh.waitForFileChooser(), fresh.click("#open")]);
    await chooser.accept([saved]);
    await waitReady(fresh, 2);
    await typeSession(fresh, "@list;");
    const reopened = await outputText(fresh);
    const listOf = text => text.slice(text.lastIndexOf("@list;"));
    assert(listOf(reopened) === listOf(listed),
           `listed after reopening:\n${listOf(reopened)}\nbefore:\n${listOf(listed)}`);
    assert(reopened.includes("@fread definitions.l;"), "the page did not read the file");
    assert(page.errors.length + fresh.errors.length === 0,
           page.errors.concat(fresh.errors).join("; "));
    await page.close();
    await fresh.close();
    fs.rmSync(downloads, {recursive: true, force: true});
  });

  if (args.views) {
    fs.mkdirSync(args.views, {recursive: true});
    for (const [width, height] of [[360, 740], [1920, 1080]]) {
      const page = await openPage(browser, url, width, height);
      await typeSession(page, kScreenshotSession);
      await page.screenshot({path: path.join(args.views, `web-${width}.png`)});
      await page.close();
    }
  }
}

const kScreenshotSession = "two := lmb: f x . f (f x);\nfour := two two;\n" +
                           "double := lmb: x . + x x;\nsix := double 3;\n" +
                           "l := [1, 2 | [3, 4]];\n@list;";

async function screenshotAfterShortSession(browser, url, file) {
  const page = await openPage(browser, url, 1100, 760);
  await typeSession(page, kScreenshotSession);
  await page.type("#input", "g := $+ \"lambda\" \" calculus\";");
  await page.screenshot({path: file});
  await page.close();
}

async function bench(browser, url, native, file) {
  const text = fs.readFileSync(file, "utf8").replace(/@quit;\s*$/, "");
  const nativeOutput = runNative(native, text + "@quit;\n");
  const seconds = output => [...output.matchAll(/in ([0-9.]+) secs/g)].map(m => m[1]).pop();
  const page = await openPage(browser, url);
  const load = await page.evaluate(() => window.mivo.loadMilliseconds);
  const started = Date.now();
  const before = await sendText(page, text);
  await waitReady(page, before + 1, 300000);
  const wall = Date.now() - started;
  console.log(`load: first prompt after ${load} ms`);
  console.log(`${path.basename(file)}: the page printed ${seconds(await outputText(page))} secs ` +
              `(${wall} ms from Enter to the next prompt); native printed ` +
              `${seconds(nativeOutput)} secs`);
  await page.close();
}

main().catch(error => {
  console.error(error);
  process.exitCode = 1;
});
