// The browser test of the web build: serves build/web on 127.0.0.1, drives headless Chromium
// through puppeteer-core and checks the page against the native program.
//
//   node browser_test.mjs --web build/web --native build/release/mivo [--screenshot doc/web.png]
//                         [--views DIR] [--bench bench/w5_tree_20.l]
//
// Chromium is CHROMIUM, else chromium or chromium-browser on PATH. --screenshot FILE.png
// writes a short session at 1280 pixels wide into FILE.png and at 390 into FILE-390.png;
// --views writes the page at 360 and 1920 pixels wide into DIR; --bench types a workload
// into the page and reports the load time and the reduction seconds the page printed, beside
// the native program's. Every check opens its pages in a browser context of its own, so
// that no check finds the session another one kept in the browser's storage.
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

// A static server of dir on 127.0.0.1, on a port the system chooses; extra serves more files
// beside the page ({"/name": source path}).
function serve(dir, extra = {}) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    const name = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = extra[name] || path.join(dir, name.endsWith("/") ? name + "index.html" : name);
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
// directory holding files ({relative name: source path}). It runs with -q, as the page's
// module does: the page shows a welcome line of its own instead of the banner.
function runNative(binary, text, files = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "mivo-native-"));
  for (const [name, source] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), {recursive: true});
    fs.copyFileSync(source, path.join(dir, name));
  }
  const run = spawnSync(binary, ["-q"], {cwd: dir, input: text, encoding: "utf8", timeout: 60000,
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

// One page on the server, with every console error and page error it reports collected, in
// a browser context of its own unless one is given.
async function openPage(browser, url, width = 1280, height = 800, context = null) {
  const page = await (context || await browser.createBrowserContext()).newPage();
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

// The transcript as the session printed it (the page shows it in entries).
async function outputText(page) {
  return page.evaluate(() => window.mivo.transcript());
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

// Puts term in the input and presses the Trace or Step button (selector); waits for the
// next prompt, or with toEnd false for the first step.
async function traceFromInput(page, selector, term, toEnd = true) {
  await page.$eval("#input", (element, value) => { element.value = value; }, term);
  const before = await page.evaluate(() => [window.mivo.readyCount, window.mivo.stepPrompts]);
  await page.click(selector);
  await page.waitForFunction(([ready, steps], toEnd) => toEnd ? window.mivo.readyCount > ready
                                                              : window.mivo.stepPrompts > steps,
                             {timeout: 30000}, before, toEnd);
}

// Answers at a step of "@step": a button of the step (Next, Back, To the end, Stop), or a
// line typed in the input; waits for the next step or the next prompt.
async function answerStep(page, answer) {
  const before = await page.evaluate(() => [window.mivo.readyCount, window.mivo.stepPrompts]);
  if (["Next", "Back", "To the end", "Stop"].includes(answer)) {
    await page.click(`xpath///div[contains(@class, "step-controls")]//button[.="${answer}"]`);
  } else {
    await page.type("#input", answer);
    await page.keyboard.press("Enter");
  }
  await page.waitForFunction(([ready, steps]) => window.mivo.readyCount > ready ||
                                                 window.mivo.stepPrompts > steps,
                             {timeout: 30000}, before);
}

// The first session's output on the page, up to the end of its closing lines.
async function firstSessionOutput(page, nativeLength) {
  await page.waitForFunction(n => window.mivo.transcript().length >= n,
                             {timeout: 30000}, nativeLength);
  return outputText(page);
}

// Lets the page download into dir.
async function allowDownloads(page, dir) {
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: dir,
                                                 browserContextId: page.browserContext().id});
}

// The path of the file name once it is downloaded into dir.
async function downloaded(dir, name) {
  const file = path.join(dir, name);
  const deadline = Date.now() + 10000;
  while (!fs.existsSync(file) && Date.now() < deadline) {
    await new Promise(resolve => setTimeout(resolve, 100));
  }
  assert(fs.existsSync(file), `no ${name} was downloaded`);
  return file;
}

// The lines to try that an example suggests: the comment lines after "// Try at the
// prompt:" in its opening comment, up to the first line that is not one.
function tryLinesOf(file) {
  const after = fs.readFileSync(file, "utf8").split("// Try at the prompt:")[1].split("\n");
  const lines = [];
  for (const line of after.slice(1)) {
    const match = /^\/\/\s+(.*;)\s*$/.exec(line);
    if (match === null) break;
    lines.push(match[1].trim());
  }
  return lines;
}

// The entries of the transcript: [kind, text shown].
async function entries(page) {
  return page.$$eval("#output .entry", elements => elements.map(element => [
    element.dataset.kind,
    [...element.childNodes].filter(node => !(node.tagName === "BUTTON"))
        .map(node => node.textContent).join("")]));
}

// The relative luminance contrast of two CSS colours "rgb(r, g, b)".
function contrast(first, second) {
  const luminance = colour => {
    const [r, g, b] = colour.match(/[0-9.]+/g).slice(0, 3).map(Number).map(c => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (light + 0.05) / (dark + 0.05);
}

// The native program's output for a session, up to the prompt after its last statement.
function nativeUpToPrompt(binary, text, files = {}) {
  return runNative(binary, text + "@quit;\n", files).replace(/@quit;\n$/, "");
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
  const server = await serve(webDir, {"/week3.l": path.join(here, "week3.l")});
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
  await check("the page loads with no error, a welcome line and the prompt once", async () => {
    const page = await openPage(browser, url);
    const text = await outputText(page);
    assert(text === "@lambda; > ", `the session printed ${JSON.stringify(text)}`);
    const shown = await page.$eval("#output", element => element.innerText);
    assert(/^Welcome to mivo.*@help;.*Examples\.$/.test(shown.trim()),
           `the transcript shows ${JSON.stringify(shown)}`);
    assert(await page.$eval("#prompt", element => element.textContent) === "@lambda; >",
           "the input has no prompt");
    const milliseconds = await page.evaluate(() => window.mivo.loadMilliseconds);
    console.log(`     first prompt ${milliseconds} ms after opening the page`);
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
    const tries = tryLinesOf(source);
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

  await check("Trace and Step print the console's lines, the redex highlighted, Back again",
              async () => {
    const definition = "twice := lmb: f x . f (f x);";
    const term = "twice (lmb: n . + n 1) ((lmb: y . y) 5)";
    const traced = `${definition}\n@trace ${term};\n@strategy applicative;\n@trace ${term};\n`;
    const expected = nativeUpToPrompt(native, traced);
    const page = await openPage(browser, url);
    await typeSession(page, definition);
    await traceFromInput(page, "#trace", term);
    let before = await readyCount(page);
    await page.select("#strategy", "applicative");
    await waitReady(page, before + 1);
    await traceFromInput(page, "#trace", term + ";");
    assert(maskTimes(await outputText(page)) === maskTimes(expected),
           `the traces: ${firstDifference(expected, await outputText(page))}`);
    // Every line shows the console's line without its marks, the marked part highlighted.
    const nativeLines = expected.split("\n").filter(line => /^ {3}[0-9] [a-z]/.test(line));
    const shown = await page.$$eval("#output .entry.trace .line", elements => elements.map(
        element => [element.textContent,
                    [...element.querySelectorAll("mark.redex")].map(mark => mark.textContent)]));
    assert(JSON.stringify(shown) === JSON.stringify(nativeLines.map(line => {
             const redex = /\{(.*)\}/.exec(line);
             return [line.replace(/[{}]/g, ""), redex ? [redex[1]] : []];
           })), `the lines shown: ${JSON.stringify(shown)}`);

    // A step at a time: forward, back twice (the lines come again byte for byte and the
    // transcript drops the ones after), forward, a step typed by its number, to the end.
    const stepped = nativeLines.slice(9, 17);  // the applicative trace, steps 1 to 8
    const answers = [["Next", 2], ["Next", 3], ["Next", 4], ["Next", 5], ["Back", 4],
                     ["Back", 3], ["Next", 4], ["7", 7]];
    const textBefore = (await outputText(page)).length;
    before = await readyCount(page);
    await traceFromInput(page, "#step", term, false);
    for (const [answer, step] of answers) {
      await answerStep(page, answer);
      const text = (await outputText(page)).slice(textBefore);
      const last = text.split("\n").filter(line => /^ +[0-9]+ [a-z]/.test(line)).pop();
      assert(last === stepped[step - 1], `after ${answer}: ${JSON.stringify(last)}`);
      if (answer === "Back") {
        const lines = await page.evaluate(() => [...[...document.querySelectorAll(
            "#output .entry.trace")].pop().querySelectorAll(".line")]
            .map(element => element.textContent));
        assert(lines.length === step && lines[step - 1] === stepped[step - 1].replace(/[{}]/g, ""),
               `the transcript after Back: ${JSON.stringify(lines)}`);
      }
    }
    await answerStep(page, "To the end");
    await waitReady(page, before + 1);
    const header = "Enter: next step, b: back, c: to the end, a number: that step, q: stop.\n";
    const typedAnswers = {Next: "", Back: "b", "To the end": "c"};
    let expectedSteps = `@lambda; > @step ${term};\n${header}${stepped[0]}\n`;
    for (const [answer, step] of answers.concat([["To the end", 7]])) {
      const typed = typedAnswers[answer] !== undefined ? typedAnswers[answer] : answer;
      expectedSteps += `step> ${typed}\n${stepped[step - 1]}\n`;
    }
    const nativeEnd = expected.slice(expected.lastIndexOf("   8 operator"));
    expectedSteps += nativeEnd.slice(0, nativeEnd.lastIndexOf("@lambda; > ")) + "@lambda; > ";
    const steppedText = (await outputText(page)).slice(textBefore - "@lambda; > ".length);
    assert(steppedText === expectedSteps,
           `the steps: ${firstDifference(expectedSteps, steppedText)}`);

    // From the keyboard: Enter on Next goes on, the focus staying on Next; Esc stops.
    before = await readyCount(page);
    await traceFromInput(page, "#step", term, false);
    await page.focus("#output .step-controls button");
    for (let i = 0; i < 2; i++) {
      const steps = await page.evaluate(() => window.mivo.stepPrompts);
      await page.keyboard.press("Enter");
      await page.waitForFunction(n => window.mivo.stepPrompts > n, {}, steps);
    }
    assert(await page.evaluate(() => document.activeElement.textContent === "Next" &&
                                     !!document.activeElement.closest(".step-controls")),
           "the focus left the step's buttons");
    await page.keyboard.press("Escape");
    await waitReady(page, before + 1, 5000);
    let text = await outputText(page);
    assert(text.endsWith(`step> \n${stepped[2]}\nstep> q\nTrace stopped after 1 beta and 2 ` +
                         "steps.\n@lambda; > "), `Esc at a step: ${JSON.stringify(text.slice(-300))}`);
    assert(await page.evaluate(() => document.activeElement.id) === "input",
           "the focus did not go back to the input");
    // Stop at a step ends the stepping, not the session's module.
    before = await readyCount(page);
    await traceFromInput(page, "#step", term, false);
    await page.click("#stop");
    await waitReady(page, before + 1, 5000);
    text = await outputText(page);
    assert(text.endsWith("step> q\nTrace stopped after 0 beta and 0 steps.\n@lambda; > ") &&
           !text.includes("[Stopped"), `Stop at a step: ${JSON.stringify(text.slice(-300))}`);
    // A statement typed at a step ends the stepping and runs.
    await traceFromInput(page, "#step", term, false);
    before = await sendText(page, "@strategy by-name;");
    await waitReady(page, before + 2);  // the end of the stepping, then of the statement
    text = await outputText(page);
    assert(text.endsWith("step> q\nTrace stopped after 0 beta and 0 steps.\n@lambda; > " +
                         "@strategy by-name;\n* Strategy: call-by-name *\n@lambda; > "),
           `a statement at a step: ${JSON.stringify(text.slice(-300))}`);
    assert(await page.$eval("#strategy", element => element.value) === "by-name",
           "the menu does not show the strategy chosen at the prompt");
    // The answers at the steps are no statements of the session as typed, and a shared
    // link replays them.
    const typed = await page.evaluate(() => Persist.typedText(window.mivo.typed()));
    assert(typed === `${traced}${`@step ${term};\n`.repeat(4)}@strategy by-name;\n`,
           `the session as typed: ${JSON.stringify(typed)}`);
    await page.click("#share");
    await page.waitForFunction(() => location.hash.startsWith("#s="));
    const fresh = await openPage(browser, await page.evaluate(() => location.href));
    await fresh.waitForFunction(() => location.hash === "" && !window.mivo.isBusy(),
                                {timeout: 30000});
    let replayed = await outputText(fresh);
    replayed = replayed.slice(replayed.indexOf("]\n\n") + 3);
    text = await outputText(page);
    assert(maskTimes(replayed) === maskTimes(text.slice(0, text.lastIndexOf("\n[The link"))),
           `replayed: ${firstDifference(maskTimes(text), maskTimes(replayed))}`);
    assert(page.errors.length + fresh.errors.length === 0,
           page.errors.concat(fresh.errors).join("; "));
    await fresh.close();
    await page.close();
  });

  await check("a million-step trace streams without freezing the page and Stop ends it",
              async () => {
    const page = await openPage(browser, url);
    await typeSession(page, "@limit steps 1000000;\n@limit lines 0;\n@strategy by-value;");
    // The main thread's longest pause while the trace streams in.
    await page.evaluate(() => {
      window.longestPause = 0;
      let last = performance.now();
      window.pauseWatch = setInterval(() => {
        const now = performance.now();
        window.longestPause = Math.max(window.longestPause, now - last);
        last = now;
      }, 20);
    });
    const before = await sendText(page, "@trace (lmb: s . s s 0) (lmb: s n . s s (+ n 1));");
    await page.waitForFunction(() => document.querySelectorAll(".entry.trace .line").length > 100,
                               {timeout: 10000});
    await new Promise(resolve => setTimeout(resolve, 2000));
    const during = await page.evaluate(() => ({
      busy: window.mivo.isBusy(), pause: window.longestPause,
      lines: document.querySelectorAll(".entry.trace .line").length,
      hidden: document.querySelector(".entry.trace .more:not([hidden])")?.textContent}));
    console.log("     the longest pause of the page while it streamed: " +
                `${Math.round(during.pause)} ms`);
    assert(during.busy, "the trace ended within two seconds");
    assert(during.pause < 750, `the page paused ${Math.round(during.pause)} ms`);
    assert(during.lines <= 500 && /^… [0-9]+ more lines/.test(during.hidden || ""),
           `the page shows ${during.lines} lines, hiding ${JSON.stringify(during.hidden)}`);
    const started = Date.now();
    await page.click("#stop");
    await waitReady(page, before + 1, 5000);
    const milliseconds = Date.now() - started;
    assert(milliseconds < 1500, `Stop took ${milliseconds} ms`);
    await typeSession(page, "@limit;\n@strategy;");
    const text = await outputText(page);
    assert(text.endsWith("@limit;\n* Limits: 1000000 steps, no time bound, 0 trace lines *\n" +
                         "@lambda; > @strategy;\n* Strategy: call-by-value *\n@lambda; > "),
           `after Stop: ${JSON.stringify(text.slice(-300))}`);
    // The line cut short by Stop is not shown as a step.
    const last = await page.$$eval(".entry.trace .line", elements =>
        elements[elements.length - 1].textContent);
    assert(/^[0-9]+ (beta|operator) .*[0-9]\)?$/.test(last), `the last line: ${last}`);
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("a long trace with every line logged keeps the worker's log file small, the " +
              "page's log whole at its end", async () => {
    const page = await openPage(browser, url);
    const settings = "@limit steps 300000;\n@limit lines 0;\n@strategy by-value;\n";
    // Each line holds characters of two, three and four bytes, which the log's pieces cut.
    const trace = '@trace (lmb: s . s s 0) (lmb: s n . s s (+ n 1)) "é€😀";';
    const expected = nativeUpToPrompt(native, `${settings}${trace}\n`);
    await typeSession(page, settings);
    // What the module writes into its log file, and the largest the file grows to, seen at
    // every write into it.
    const worker = page.workers().at(-1);
    await worker.evaluate(() => {
      self.logged = {bytes: 0, largest: 0};
      const write = FS.write;
      FS.write = function(stream) {
        const written = write.apply(this, arguments);
        if (/mivo\.log$/.test(stream.path || "")) {
          self.logged.bytes += written;
          self.logged.largest = Math.max(self.logged.largest, FS.stat(stream.path).size);
        }
        return written;
      };
    });
    const before = await sendText(page, trace);
    await waitReady(page, before + 1, 60000);
    const logged = await worker.evaluate(() => self.logged);
    const text = await outputText(page);
    const log = await page.evaluate(() => localStorage.getItem("mivo.log"));
    console.log(`     the log file held at most ${logged.largest} of the ${logged.bytes} bytes ` +
                "written into it");
    const end = expected.slice(-(1 << 20));
    assert(text.endsWith(end),
           `the trace's end differs: ${firstDifference(end, text.slice(-end.length))}`);
    assert(logged.bytes > 20e6 && logged.largest < 4 << 20,
           `the log file held ${logged.largest} of ${logged.bytes} bytes`);
    // The page keeps the last 1 M characters of the log: here, all of them the trace's.
    assert(log === end, `the page's log differs: ${firstDifference(end, log)}`);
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
    // Typed as a user types: the focus stays in the input while the question waits. Esc
    // answers no, as Ctrl-C does at the console's question.
    for (const [statement, reply] of [["two := lmb: f x . f x;", "n"],
                                      ["two := lmb: f x . x;", "y"],
                                      ["two := lmb: f x . f x x;", "Escape"]]) {
      await page.type("#input", statement);
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => window.mivo.transcript()
                                           .endsWith("Redefine two ? (y/n) "));
      answers.push(await page.evaluate(() => window.mivo.isBusy() &&
                                             document.activeElement.id === "input"));
      if (reply === "Escape") {
        await page.keyboard.press("Escape");
      } else {
        await page.keyboard.type(reply);
        await page.keyboard.press("Enter");
      }
      await waitReady(page, before + answers.length);
    }
    await typeSession(page, "@list two;");
    const text = await outputText(page);
    assert(answers.every(waiting => waiting),
           "the session did not wait for the answer in the input");
    assert(text.includes("two := lmb: f x . f x x;\n\nDefinition already exists:\n" +
                         "two := lmb: x0 x1 . x1;\nRedefine two ? (y/n) n\n@lambda; > @list two;"),
           `after Esc: ${JSON.stringify(text.slice(-400))}`);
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
    await cdp.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: downloads,
                                                   browserContextId: page.browserContext().id});
    await typeSession(page, definitions + "\n@list;");
    const listed = await outputText(page);
    await page.click("#save");
    const saved = await downloaded(downloads, "definitions.l");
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

  await check("an example shows its text coloured and runs a line to try from its button",
              async () => {
    const name = "church.l";
    const source = path.join(webDir, "examples", name);
    const tries = tryLinesOf(source);
    const page = await openPage(browser, url);
    await page.select("#examples", name);
    await page.waitForSelector("#example-pane:not([hidden]) #try-lines .try");
    const shown = await page.$eval("#example-source", element => ({
      text: element.textContent, editable: element.isContentEditable,
      kinds: [...new Set([...element.querySelectorAll("span")].map(span => span.className))],
    }));
    assert(shown.text === fs.readFileSync(source, "utf8") && !shown.editable,
           "the example's text is not shown as it is, read-only");
    for (const kind of ["hl-comment", "hl-keyword", "hl-define", "hl-command", "hl-number"]) {
      assert(shown.kinds.includes(kind), `no ${kind} in the example: ${shown.kinds}`);
    }
    const buttons = await page.$$eval("#try-lines .try", elements =>
        elements.map(element => element.textContent));
    assert(JSON.stringify(buttons) === JSON.stringify(tries),
           `the buttons ${JSON.stringify(buttons)} are not the lines ${JSON.stringify(tries)}`);
    // The first button reads the example (not loaded yet) and runs its line; the second
    // runs its line only.
    const tryButtons = await page.$$("#try-lines .try");
    await tryButtons[1].click();
    await waitReady(page, 3);
    await tryButtons[4].click();
    await waitReady(page, 4);
    const expected = nativeUpToPrompt(native,
                                      `@fread examples/${name};\n${tries[1]}\n${tries[4]}\n`,
                                      {[`examples/${name}`]: source});
    assert(maskTimes(await outputText(page)) === maskTimes(expected),
           `the example and its lines: ${firstDifference(expected, await outputText(page))}`);
    const typedNow = await page.evaluate(() => window.mivo.typed().filter(e => e.text)
                                                   .map(e => e.text));
    assert(JSON.stringify(typedNow) ===
               JSON.stringify([`@fread examples/${name};`, tries[1], tries[4]]),
           `the session as typed: ${JSON.stringify(typedNow)}`);
    const [edit] = await page.$$("#try-lines .try-edit");
    await edit.click();
    assert(await page.$eval("#input", element => element.value) === tries[0],
           "Edit did not put the line in the input");
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("the transcript tells input, results, counts, notes and errors apart",
              async () => {
    const page = await openPage(browser, url);
    await typeSession(page, "two := lmb: f x . f (f x);\nbroken := lmb: . x;\n" +
                            "later := undefinedyet two;\n@limit steps 10;\n@limit off;\n" +
                            "big := (lmb: f x . f (f (f (f (f (f x)))))) " +
                            "(lmb: f x . f (f (f (f (f (f x)))))) a b;");
    const seen = await entries(page);
    const kinds = seen.map(([kind]) => kind);
    const expectEntry = (kind, text) => assert(
        seen.some(([k, t]) => k === kind && t.includes(text)),
        `no ${kind} entry showing ${JSON.stringify(text)}: ${JSON.stringify(seen)}`);
    expectEntry("input", "@lambda; > two := lmb: f x . f (f x);");
    expectEntry("result", "lmb: x0 x1 . x0 (x0 x1)");
    expectEntry("count", "0 beta and 12 steps in ");
    expectEntry("error", "broken := lmb: . <- generation error!");
    expectEntry("error", "(an abstraction binds at least one variable)");
    expectEntry("note", "Note: not yet defined: undefinedyet");
    expectEntry("note", "* Limits: 10 steps, no time bound *");
    assert(kinds.filter(kind => kind === "input").length === 6 &&
           !seen.some(([kind, text]) => kind !== "input" && text.includes("@lambda; >")),
           `the prompt is not shown once per statement: ${JSON.stringify(seen)}`);
    // Colour and weight tell the kinds apart, readably, in the light and the dark scheme.
    for (const scheme of ["light", "dark"]) {
      await page.emulateMediaFeatures([{name: "prefers-color-scheme", value: scheme}]);
      const styles = await page.$$eval("#output .entry", elements => {
        const pane = getComputedStyle(document.getElementById("output")).backgroundColor;
        const byKind = {};
        for (const element of elements) {
          const style = getComputedStyle(element);
          const background = style.backgroundColor === "rgba(0, 0, 0, 0)"
                                 ? pane : style.backgroundColor;
          byKind[element.dataset.kind] = {color: style.color, weight: style.fontWeight,
                                          background};
        }
        return byKind;
      });
      const looks = ["input", "result", "count", "note", "error"].map(kind => {
        const style = styles[kind];
        assert(contrast(style.color, style.background) >= 4.5,
               `${kind} in the ${scheme} scheme: ${style.color} on ${style.background}`);
        return `${style.color}/${style.weight}/${style.background}`;
      });
      assert(new Set(looks).size === looks.length,
             `kinds look alike in the ${scheme} scheme: ${looks}`);
    }
    // A long normal form is folded, unfolds, and wraps with no scrolling at 390 pixels.
    await page.setViewport({width: 390, height: 800});
    const big = await page.$$eval("#output .entry.result", elements => {
      const element = elements[elements.length - 1];
      return {text: element.querySelector(".text").textContent, fold: !!element.querySelector(".fold")};
    });
    assert(big.fold && big.text.length <= 300, `the long result is not folded: ${big.text.length}`);
    await page.$$eval("#output .entry.result .fold", elements => elements.pop().click());
    const unfolded = await page.$$eval("#output .entry.result", elements => {
      const element = elements[elements.length - 1];
      const output = document.getElementById("output");
      return {text: element.querySelector(".text").textContent,
              scrolls: output.scrollWidth > output.clientWidth};
    });
    const full = (await outputText(page)).split("\n").find(line => line.length > 10000);
    assert(full !== undefined && unfolded.text === full,
           "the unfolded result is not the normal form printed");
    assert(!unfolded.scrolls, "the transcript scrolls sideways at 390 pixels");
    // Copy puts the result as printed on the clipboard.
    await page.browserContext().overridePermissions(url, ["clipboard-read",
                                                          "clipboard-sanitized-write"]);
    await page.click("#output .entry.result .copy");
    // The button says so once the text is on the clipboard, which other pages share.
    await page.waitForFunction(() =>
        document.querySelector("#output .entry.result .copy").textContent === "Copied");
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert(copied === "lmb: x0 x1 . x0 (x0 x1)", `Copy copied ${JSON.stringify(copied)}`);
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("the editor: Run, matching brackets and Tab completion as at the console",
              async () => {
    const page = await openPage(browser, url);
    await page.select("#examples", "church.l");
    await page.waitForSelector("#load-example");
    await page.click("#load-example");
    await waitReady(page, 2);
    await typeSession(page, "twice := lmb: f x . f (f x);\ntwofold := 2;");
    // Enter without ";" starts a new line, and says so.
    await page.type("#input", "twice");
    await page.keyboard.press("Enter");
    assert(await page.$eval("#input", element => element.value) === "twice\n" &&
           (await page.$eval("#status", element => element.textContent))
               .includes("a statement ends with “;”"), "Enter without “;” said nothing");
    await page.$eval("#input", element => { element.value = ""; });
    await page.type("#input", "twice (lmb: y . y");
    let before = await readyCount(page);
    const marks = () => page.$$eval("#input-mirror mark", elements =>
        elements.map(element => `${element.className}:${element.textContent}`));
    assert(JSON.stringify(await marks()) === JSON.stringify(["unmatched:("]),
           `an open bracket is marked ${JSON.stringify(await marks())}`);
    await page.type("#input", ") z;");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    assert(JSON.stringify(await marks()) === JSON.stringify(["match:(", "match:)"]),
           `the pair at the cursor is marked ${JSON.stringify(await marks())}`);
    await page.click("#run");
    await waitReady(page, before + 1);
    assert((await outputText(page)).includes("twice (lmb: y . y) z;\n\nz\n"),
           "Run did not run the statement");
    assert(await page.$eval("#input", element => element.value) === "", "the input kept the text");
    const tab = async typed => {
      await page.$eval("#input", element => { element.value = ""; });
      await page.type("#input", typed);
      await page.keyboard.press("Tab");
      await page.waitForFunction(
          (typedText) => document.getElementById("input").value !== typedText ||
                         !document.getElementById("choices").hidden, {timeout: 5000}, typed)
          .catch(() => {});
      return page.evaluate(() => ({
        value: document.getElementById("input").value,
        choices: [...document.querySelectorAll("#choices li")].map(item => item.textContent),
        focused: document.activeElement.id,
      }));
    };
    const cases = [["tw", "tw", ["two", "twice", "twofold"].sort()], ["1 twi", "1 twice ", []],
                   ["@li", "@li", ["@limit", "@list"]], ["@lis", "@list ", []],
                   ["@fread exa", "@fread examples/", []],
                   ["@fread examples/ch", "@fread examples/church.l ", []]];
    for (const [typed, value, choices] of cases) {
      const got = await tab(typed);
      assert(got.value === value && JSON.stringify(got.choices) === JSON.stringify(choices) &&
             got.focused === "input",
             `Tab after ${JSON.stringify(typed)}: ${JSON.stringify(got)}`);
    }
    const none = await tab("qqq");
    assert(none.value === "qqq" && none.focused === "run",
           `Tab with nothing to complete: ${JSON.stringify(none)}`);
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("a reload restores the definitions and the history; afresh and @quit clear",
              async () => {
    const page = await openPage(browser, url);
    await typeSession(page, "@env;\nPair := { pair : 2 };\nfst (pair a b) := a;\n@lambda;\n" +
                            "keep := lmb: x y . x;\nthree := + 1 2;");
    await page.reload({waitUntil: "load"});
    await waitReady(page, 1);
    const restored = await page.$eval("#output", element => element.innerText);
    assert(/Your last session in this browser goes on/.test(restored),
           `no note of the restored session: ${JSON.stringify(restored)}`);
    await page.focus("#input");
    await page.keyboard.press("ArrowUp");
    assert(await page.$eval("#input", element => element.value) === "three := + 1 2;",
           "the history did not outlive the reload");
    await page.$eval("#input", element => { element.value = ""; });
    await typeSession(page, "x := fst (pair keep three) a b;\n@list three;");
    let text = await outputText(page);
    assert(text.includes("x := fst (pair keep three) a b;\nNote: not yet defined: a, b\n\na\n") &&
           text.endsWith("@list three;\nlambda term three:\nthree := 3;\n@lambda; > "),
           `the restored session: ${JSON.stringify(text)}`);
    // @quit asks before it forgets: kept, the session goes on; cleared, it starts afresh.
    const quit = async choice => {
      await page.type("#input", "@quit;");
      await page.keyboard.press("Enter");
      const button = await page.waitForSelector(`xpath///button[contains(., "${choice}")]`);
      await page.waitForFunction(() => document.activeElement.textContent ===
                                       "Keep them and go on");  // the choice that loses nothing
      const before = await readyCount(page);
      await button.click();
      await waitReady(page, before + 1);
    };
    await quit("Keep them");
    await typeSession(page, "@list three;");
    assert((await outputText(page)).endsWith("three := 3;\n@lambda; > "),
           "the definitions were not kept after @quit");
    await quit("Clear the definitions");
    await page.reload({waitUntil: "load"});
    await waitReady(page, 1);
    assert(!(await page.$eval("#output", element => element.innerText)).includes("goes on"),
           "a cleared session was restored");
    await typeSession(page, "@list three;");
    text = await outputText(page);
    assert(text.startsWith("@lambda; > @list three;\nthree is a unused name!\n"),
           `the definitions outlived Clear: ${JSON.stringify(text.slice(-200))}`);
    // Start afresh forgets a restored session.
    await typeSession(page, "one := 1;");
    await page.reload({waitUntil: "load"});
    await waitReady(page, 1);
    const before = await readyCount(page);
    await page.click("xpath///button[contains(., 'Start afresh')]");
    await waitReady(page, before + 1);
    await typeSession(page, "@names;");
    assert(!(await outputText(page)).includes("one"), "Start afresh kept the definitions");
    // ... and can bring it back, also after a reload.
    await page.click("xpath///button[contains(., 'Bring them back')]");
    await waitReady(page, before + 3);
    await page.reload({waitUntil: "load"});
    await waitReady(page, 1);
    await typeSession(page, "@list one;");
    assert((await outputText(page)).endsWith("@list one;\nlambda term one:\none := 1;\n@lambda; > "),
           "the session before Start afresh did not come back");
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("a redefinition while a file is read is asked in the page, one or all at once",
              async () => {
    const page = await openPage(browser, url);
    await typeSession(page, "I := lmb: y . y y;");
    await page.select("#examples", "church.l");
    await page.waitForSelector("#load-example");
    const load = async () => {
      await page.click("#load-example");
      await page.waitForSelector("#output .entry.question:last-child button", {timeout: 10000});
    };
    // The file's I is refused; read again, the file's I is taken by its button and the
    // rest of the file answered at once.
    let before = await readyCount(page);
    await load();
    await page.click("xpath///button[.='No']");
    await waitReady(page, before + 1);
    await load();
    before = await readyCount(page);
    const question = await page.$$eval("#output .entry.question:last-child button",
                                       elements => elements.map(element => element.textContent));
    assert(JSON.stringify(question) === JSON.stringify(["Yes", "No", "Yes to all", "No to all"]),
           `the question offers ${JSON.stringify(question)}`);
    await page.click("#output .entry.question:last-child button");  // Yes, for I
    await page.waitForFunction(() => window.mivo.transcript().endsWith("Redefine K ? (y/n) "));
    await page.waitForSelector("#output .entry.question:last-child button");
    await page.click("xpath///button[.='No to all']");
    await waitReady(page, before + 1);
    await typeSession(page, "@list I;");
    const text = await outputText(page);
    const answers = [...text.matchAll(/Redefine (\S+) \? \(y\/n\) ([yn])\n/g)];
    assert(answers.length > 20 && answers.slice(0, 2).map(m => m[1] + m[2]).join() === "In,Iy" &&
           answers.slice(2).every(match => match[2] === "n"),
           `the answers: ${answers.map(match => match[1] + match[2]).join(" ")}`);
    assert(text.endsWith("@list I;\nlambda term I:\nI := lmb: x0 . x0;\n@lambda; > ") &&
           !text.includes("no terminal to answer"), `after the file: ${text.slice(-300)}`);
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("the session as typed is saved, reads back at the console, and shares a link",
              async () => {
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), "mivo-downloads-"));
    const page = await openPage(browser, url);
    await allowDownloads(page, downloads);
    await page.select("#examples", "lists.l");
    await page.waitForSelector("#load-example");
    await page.click("#load-example");
    await waitReady(page, 2);
    await typeSession(page, "r := sort [3, 1, 2];");
    let before = await sendText(page, "r := 5;");
    await page.waitForSelector("#output .entry.question:last-child button");
    await page.click("xpath///button[.='Yes']");
    await waitReady(page, before + 1);
    await typeSession(page, "@env;\nsize (cons x xs) := + 1 (size xs);\nsize nil := 0;\n" +
                            "@lambda;\nn := size [r, r];");
    // The file read again, every question answered at once: the console, which would ask
    // at its terminal, reads it with the question off instead.
    await typeSession(page, "@env;");
    before = await sendText(page, "sum nil := 1;");
    await page.waitForSelector("#output .entry.question:last-child button");
    await page.click("xpath///button[.='Yes']");
    await waitReady(page, before + 1);
    await typeSession(page, "@lambda;");
    before = await readyCount(page);
    await page.click("#load-example");
    await page.waitForSelector("#output .entry.question:last-child button");
    await page.click("xpath///button[.='Yes to all']");
    await waitReady(page, before + 1);
    await typeSession(page, "t := sum [1, 2];\n@list;");
    const listed = await outputText(page);
    await page.click("#save-typed");
    const typedFile = await downloaded(downloads, "session.l");
    const typed = fs.readFileSync(typedFile, "utf8");
    assert(typed.startsWith("@fread examples/lists.l;\nr := sort [3, 1, 2];\nr := 5;\ny\n@env;") &&
           typed.includes("\n@env;\nsum nil := 1;\ny\n@lambda;\n@warn;\n" +
                          "@fread examples/lists.l;\n@warn;\nt := sum"),
           `the session as typed: ${JSON.stringify(typed)}`);
    assert((await outputText(page)).includes("t := sum [1, 2];\n\n3\n"),
           "Yes to all did not redefine sum");
    // A function's cases shown before its question are one note with it.
    const shownEntries = await entries(page);
    shownEntries.forEach(([kind], i) => {
      if (kind !== "question") return;
      const [before, text] = shownEntries[i - 1];
      assert(before === "note" && text.startsWith("Definition already exists:"),
             `before a question: ${before} ${JSON.stringify(text)}`);
    });
    assert(shownEntries.some(([kind, text]) => kind === "note" &&
                             text.includes("length ( cons x0 x1 ) := ") &&
                             text.includes("length nil := 0;")),
           "the cases of length are not shown in one note");
    const atConsole = runNative(native, typed,
                              {"examples/lists.l": path.join(webDir, "examples", "lists.l")});
    const listOf = text => /@list;\n[^@]*@lambda; > /.exec(text.slice(text.lastIndexOf("@list;")))[0];
    assert(maskTimes(listOf(atConsole)) === maskTimes(listOf(listed)),
           `the console read it back as:\n${listOf(atConsole)}\nthe page had:\n${listOf(listed)}`);

    await page.click("#share");
    await page.waitForFunction(() => location.hash.startsWith("#s="));
    const link = await page.evaluate(() => location.href);
    console.log(`     the share link has ${link.length} characters`);
    const fresh = await openPage(browser, link);
    await fresh.waitForFunction(() => location.hash === "", {timeout: 30000});
    await waitReady(fresh, 1);
    await fresh.waitForFunction(() => !window.mivo.isBusy());
    // The replay is the session, after the page's note that it replays a link.
    let replayed = await outputText(fresh);
    assert(replayed.startsWith("\n[Replaying the session of the link: "),
           `the replay starts ${JSON.stringify(replayed.slice(0, 80))}`);
    replayed = replayed.slice(replayed.indexOf("]\n\n") + 3);
    assert(maskTimes(replayed) === maskTimes(listed),
           `replayed: first difference at ${firstDifference(maskTimes(listed),
                                                            maskTimes(replayed))}`);
    assert(page.errors.length + fresh.errors.length === 0,
           page.errors.concat(fresh.errors).join("; "));
    await page.close();
    await fresh.close();
    fs.rmSync(downloads, {recursive: true, force: true});
  });

  await check("?file= shows and reads an exercise served beside the page", async () => {
    const page = await openPage(browser, url + "?file=week3.l");
    await page.waitForFunction(() => window.mivo.transcript().includes("@fread week3.l;") &&
                                      !window.mivo.isBusy());
    assert(await page.$eval("#example-title", element => element.textContent) === "week3.l",
           "the exercise is not shown");
    const tries = tryLinesOf(path.join(here, "week3.l"));
    const buttons = await page.$$("#try-lines .try");
    assert(buttons.length === tries.length, `${buttons.length} buttons to try`);
    const before = await readyCount(page);
    await buttons[0].click();
    await waitReady(page, before + 1);
    const expected = nativeUpToPrompt(native, `@fread week3.l;\n${tries[0]}\n`,
                                      {"week3.l": path.join(here, "week3.l")});
    assert(maskTimes(await outputText(page)) === maskTimes(expected),
           `the exercise: ${firstDifference(expected, await outputText(page))}`);
    // Opened again, the page restores the session and does not read the file twice; nor
    // does a link to the session shared from there.
    await page.reload({waitUntil: "load"});
    await waitReady(page, 1);
    await typeSession(page, "@names;");
    const text = await outputText(page);
    assert(!text.includes("@fread") && text.includes("Defined lambda terms:"),
           `after the reload: ${JSON.stringify(text)}`);
    await page.click("#share");
    await page.waitForFunction(() => location.hash.startsWith("#s="));
    const shared = await openPage(browser, await page.evaluate(() => location.href));
    await shared.waitForFunction(() => location.hash === "" && !window.mivo.isBusy());
    const replayed = await outputText(shared);
    assert(replayed.split("@fread week3.l;").length === 2 && !replayed.includes("Redefine"),
           `the shared session with ?file=: ${JSON.stringify(replayed)}`);
    await shared.close();
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
  });

  await check("a browser that refuses the page its storage still runs the session",
              async () => {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", error => errors.push(error.message));
    await page.evaluateOnNewDocument(() => {
      Object.defineProperty(window, "localStorage", {
        get() { throw new DOMException("storage is turned off", "SecurityError"); },
      });
    });
    await page.goto(url, {waitUntil: "load"});
    await waitReady(page, 1);
    await typeSession(page, "two := lmb: f x . f (f x);\n@list;");
    const text = await outputText(page);
    assert(text.endsWith("@list;\nDefined lambda terms:\ntwo := lmb: x0 x1 . x0 (x0 x1);\n" +
                         " ... 1 in all.\n@lambda; > "), `the session: ${JSON.stringify(text)}`);
    const shown = await page.$eval("#output", element => element.innerText);
    assert(shown.includes("This browser keeps nothing for this page"),
           `no note that nothing is kept: ${JSON.stringify(shown.slice(0, 300))}`);
    assert(errors.length === 0, errors.join("; "));
    await page.close();
  });

  await check("on a phone: one header row, a menu, 16-pixel input, every control labelled",
              async () => {
    const page = await openPage(browser, url, 360, 740);
    const layout = await page.evaluate(() => {
      const header = document.querySelector("header");
      const boxes = [...header.children].map(child => child.getBoundingClientRect())
                        .filter(box => box.width > 1);
      const oneRow = Math.max(...boxes.map(box => box.top)) <
                     Math.min(...boxes.map(box => box.bottom));
      return {oneRow, shown: boxes.length, width: document.documentElement.scrollWidth,
              height: header.getBoundingClientRect().height,
              font: parseFloat(getComputedStyle(document.getElementById("input")).fontSize),
              menuShown: document.getElementById("menu").getClientRects().length > 0};
    });
    assert(layout.oneRow && layout.shown === 3 && layout.height < 60 && layout.width <= 360 &&
           !layout.menuShown,
           `the header at 360 pixels: ${JSON.stringify(layout)}`);
    assert(layout.font >= 16, `the input's font is ${layout.font} pixels`);
    // Trace, Step and the strategy fit one row; an example's lines to try take one row that
    // scrolls sideways, so that the transcript keeps most of the height.
    await page.select("#examples", "church.l");
    await page.waitForSelector("#try-lines .try");
    const rows = await page.evaluate(() => {
      const rows = selector => new Set([...document.querySelectorAll(selector)].map(element => {
        const box = element.getBoundingClientRect();
        return Math.round((box.top + box.bottom) / 2);
      }));
      return {traceBar: rows("#trace, #step, #strategy").size, tries: rows("#try-lines li").size,
              transcript: document.getElementById("output").getBoundingClientRect().height,
              width: document.documentElement.scrollWidth};
    });
    assert(rows.traceBar === 1 && rows.tries === 1 && rows.transcript > 740 * 0.45 &&
           rows.width <= 360, `with an example open at 360 pixels: ${JSON.stringify(rows)}`);
    // The keyboard opens the menu, reaches its items and closes it.
    await page.focus("#menu-button");
    await page.keyboard.press("Enter");
    const focused = await page.evaluate(() => document.activeElement.id);
    assert(focused === "save", `the menu opened with ${focused} focused`);
    await page.keyboard.press("Escape");
    assert(await page.evaluate(() => document.activeElement.id) === "menu-button" &&
           await page.$eval("#menu", element => element.getClientRects().length === 0),
           "Esc did not close the menu");
    // Every control has a name a screen reader says, and none is kept from the keyboard.
    const unnamed = await page.evaluate(() =>
        [...document.querySelectorAll("button, select, textarea, input:not([hidden])")]
            .filter(element => {
              const label = element.labels && element.labels.length > 0;
              const name = (element.getAttribute("aria-label") || element.textContent).trim();
              return (!label && name === "") || element.tabIndex < 0;
            }).map(element => element.outerHTML.slice(0, 80)));
    assert(unnamed.length === 0, `controls with no name: ${unnamed.join(", ")}`);
    assert(page.errors.length === 0, page.errors.join("; "));
    await page.close();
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

// The page after a short session with an example open, at 1280 pixels wide into file and
// at 390 into file-390.png.
async function screenshotAfterShortSession(browser, url, file) {
  for (const [width, height, name] of [[1280, 760, file],
                                       [390, 844, file.replace(/\.png$/, "-390.png")]]) {
    const page = await openPage(browser, url, width, height);
    await page.select("#examples", "church.l");
    await page.waitForSelector("#try-lines .try");
    await typeSession(page, kScreenshotSession + "\nbroken := lmb: . x;");
    await traceFromInput(page, "#trace", "(lmb: x y . x) (lmb: z . z) ((lmb: x . x x) (lmb: x . x x))");
    await page.type("#input", "g := $+ \"lambda\" \" calculus\";");
    await page.screenshot({path: name});
    await page.close();
  }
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
