// The page: the transcript, the input editor, the examples, and the session's module in a
// Web Worker (mivo.js).
//
// Stop ends the worker and starts a new one that restores the session from the listing the
// worker handed over after its last statement (definitions files are read without
// reduction), so every definition made before the stopped statement is kept. The same
// listing, kept in the browser's storage, restores the session when the page is opened
// again; the session as typed replays it from a shared link.
"use strict";

(() => {
  const kLogKey = "mivo.log";
  const kLogLimit = 1 << 20;  // characters of log kept in the browser; the oldest go first
  const kDefinitionsName = "definitions.l";
  const kTypedName = "session.l";
  const kNewSessionState = {mode: 1, warn: 1, maxSteps: 0, maxSeconds: 0, strategy: 0,
                            traceLines: -1};
  // The words of "@strategy", in the order of the numbers the session's state gives.
  const kStrategies = ["normal", "applicative", "by-name", "by-value", "head-spine",
                       "hybrid-normal", "hybrid-applicative"];
  const kWelcome = "Welcome to mivo, a reduction machine for the lambda calculus: type " +
                   "@help; and Enter for the commands, or open one of the Examples.";

  const $ = id => document.getElementById(id);
  const input = $("input");
  const promptLabel = $("prompt");
  const status = $("status");
  const stopButton = $("stop");
  const runButton = $("run");
  const logPane = $("log-pane");
  const logView = $("log");
  const showLogButton = $("show-log");
  const openFile = $("open-file");
  const examples = $("examples");
  const menuButton = $("menu-button");
  const menu = $("menu");
  const strategyMenu = $("strategy");

  const session = {
    worker: null,
    busy: true,          // the session is not waiting for input
    question: null,      // the question a statement waits an answer to: {element, fromFile},
                         // or the step of "@step" that waits: {element, step: true}
    autoAnswer: null,    // the answer for every question until the statement ends
    stepFocus: null,     // the label of the step's button that had the focus when it answered
    queued: [],          // what to send once it waits, in order: {text}, {text, step} (an
                         // answer at a step) or {file, data}
    listing: null,       // the definitions file of the session after its last statement
    state: null,         // its mode, warning flag and reduction bounds, with the listing
    typed: [],           // the session as typed (web/persist.js)
    loaded: new Set(),   // the files read in this session
    timeBound: null,     // the timer of the time bound of the running reduction
    afterReady: [],      // callbacks for the next time the session waits
    requests: new Map(), // answers awaited from the worker, by id
    nextRequestId: 1,
  };
  let log = Persist.readText(kLogKey);

  const transcript = Transcript.create($("output"), {copy});
  const editor = Editor.create(input, $("input-mirror"), $("choices"), {
    submit: submitInput,
    complete: typed => session.busy ? Promise.resolve(null)
                                    : request({type: "complete", typed}),
    noCompletion: () => runButton.focus(),
  });

  // The page's figures, for the browser test and the curious: milliseconds from opening the
  // page to the first prompt, the state of the session (and how often it waited at a step of
  // "@step"), and the transcript as printed.
  window.mivo = {loadMilliseconds: null, isBusy: () => session.busy, readyCount: 0,
                 stepPrompts: 0, transcript: () => transcript.text(), typed: () => session.typed};

  function appendLog(text) {
    if (text.length === 0) return;
    log += text.length > kLogLimit ? text.slice(-kLogLimit) : text;
    if (log.length > kLogLimit) log = log.slice(log.length - kLogLimit);
    try {
      localStorage.setItem(kLogKey, log);
    } catch (error) {
      // Storage full or refused: the log stays in the page.
    }
    if (!logPane.hidden) logView.textContent = log;
  }

  // A note of the page's in the transcript, and in the log as the session's own lines are.
  function note(text, buttons) {
    const printed = `\n[${text}]\n\n`;
    appendLog(printed);
    return transcript.note(printed, text, "page-note", buttons);
  }

  function welcome() {
    transcript.note("", kWelcome, "welcome");
  }

  function setStatus(text) {
    status.textContent = text;
  }

  function setBusy(busy) {
    session.busy = busy;
    stopButton.disabled = !busy;
    setStatus(busy ? "Reducing… (Stop or Esc ends the reduction)" : "");
  }

  function startWorker(restoring) {
    setBusy(true);
    const worker = window.mivoFirstWorker || new Worker("mivo.js");  // see index.html
    window.mivoFirstWorker = null;
    session.worker = worker;
    // A worker that was ended may still have messages on their way: they are dropped.
    worker.onmessage = event => {
      if (worker === session.worker) onWorkerMessage(event.data);
    };
    worker.onerror = event => {
      event.preventDefault();
      if (worker === session.worker) onWorkerDied(event.message || "the worker failed");
    };
    worker.postMessage({type: "start", restoring, listing: session.listing,
                        state: session.state || kNewSessionState});
  }

  function onWorkerMessage(message) {
    switch (message.type) {
      case "output":
        transcript.output(message.text);
        break;
      case "mark":
        transcript.mark(message.part);
        break;
      case "listing":
        session.listing = message.listing;
        session.state = message.state;
        promptLabel.textContent = message.state.mode ? "@lambda; >" : "@env;    >";
        strategyMenu.value = kStrategies[message.state.strategy] || "normal";
        keepSession();
        break;
      case "timeBound":
        clearTimeout(session.timeBound);
        session.timeBound = message.seconds > 0
            ? setTimeout(() => stopAtTimeBound(message.seconds), message.seconds * 1000) : null;
        break;
      case "ready":
        onReady(message);
        break;
      case "question":
        onQuestion(message.terminal === true);
        break;
      case "stepPrompt":
        onStepPrompt();
        break;
      case "completion": {
        const resolve = session.requests.get(message.id);
        session.requests.delete(message.id);
        if (resolve) resolve(message.choices ? message : null);
        break;
      }
      case "ended":
        onEnded(message);
        break;
      case "died":
        appendLog(message.log);
        onWorkerDied(message.reason);
        break;
    }
  }

  // A session the storage refuses (too large, or storage turned off) is forgotten there
  // rather than left stale, and the page says so once.
  let storageRefused = false;
  function keepSession() {
    if (session.listing === null) return;
    const listing = new TextDecoder().decode(session.listing);
    if (Persist.saveSession(listing, session.state, session.typed)) {
      storageRefused = false;
      return;
    }
    Persist.forgetSession();
    if (storageRefused) return;
    storageRefused = true;
    note("The browser's storage refused this session (too large?): a reload will not " +
         "restore it. Save definitions keeps it in a file.");
  }

  function onReady(message) {
    appendLog(message.log);
    if (message.pending.length > 0) {
      editor.value = message.pending.replace(/\n$/, "") + (input.value ? "\n" + input.value : "");
    }
    if (window.mivo.loadMilliseconds === null) {
      window.mivo.loadMilliseconds = Math.round(performance.now());
    }
    setBusy(false);
    session.question = null;
    session.autoAnswer = null;
    session.stepFocus = null;
    // A step's buttons go when it ends, and the focus with them.
    if (document.activeElement === document.body) input.focus();
    transcript.flush();
    window.mivo.readyCount++;
    const callbacks = session.afterReady;
    session.afterReady = [];
    for (const callback of callbacks) callback();
    sendQueued();
  }

  // The next of the queued texts, after the files queued before it.
  function sendQueued() {
    while (!session.busy && session.queued.length > 0) {
      const item = session.queued.shift();
      if (item.file !== undefined) {
        writeFile(item.file, item.data);
      } else {
        send(item.text);
      }
    }
  }

  // A question from a definitions file being read (or from a statement that reads one) is
  // answered with buttons, for this question or for every one until the statement ends.
  function onQuestion(fromFile) {
    session.question = {element: null, fromFile};
    if (session.autoAnswer !== null) {
      answer(session.autoAnswer);
      return;
    }
    if (session.queued.length > 0 && session.queued[0].text !== undefined) {
      answer(session.queued.shift().text);
      return;
    }
    const buttons = [{label: "Yes", run: () => answer("y")}, {label: "No", run: () => answer("n")}];
    if (fromFile) {
      buttons.push({label: "Yes to all", title: "Redefines every name the file redefines",
                    run: () => { session.autoAnswer = "y"; answer("y"); }},
                   {label: "No to all", title: "Keeps every definition the file would replace",
                    run: () => { session.autoAnswer = "n"; answer("n"); }});
    }
    const element = transcript.question(buttons);
    session.question.element = element;
    // The focus stays where the answer may be typed; the buttons are a Tab away.
    setStatus("Answer the question above: Yes or No (or type y or n and press Enter; Esc: no)");
  }

  // "@step" waits at a step: the buttons answer as the keys do at the console, and so does a
  // line typed in the input (Enter alone is the next step). Answers queued by a replayed
  // session answer in turn; a statement queued meanwhile ends the stepping first.
  function onStepPrompt() {
    session.question = {element: null, step: true};
    window.mivo.stepPrompts++;
    if (session.queued.length > 0 && session.queued[0].text !== undefined) {
      answer(session.queued[0].step ? session.queued.shift().text : "q");
      return;
    }
    const element = transcript.stepPrompt([
      {label: "Next", run: () => answer(""), title: "The next step (Enter)"},
      {label: "Back", run: () => answer("b"), title: "The step before (b)"},
      {label: "To the end", run: () => answer("c"), title: "Runs the rest as @trace does (c)"},
      {label: "Stop", run: () => answer("q"), title: "Ends the stepping here (q or Esc)"},
    ]);
    session.question.element = element;
    // The buttons of the step before went with it: the focus moves to their successor.
    if (session.stepFocus !== null) {
      [...element.querySelectorAll("button")].find(b => b.textContent === session.stepFocus)
          .focus();
      session.stepFocus = null;
    }
    setStatus("Enter: next step · b: back · c: to the end · q or Esc: stop · a number: " +
              "that step");
  }

  function restart(text) {
    session.worker.terminate();
    transcript.cut();
    clearTimeout(session.timeBound);
    session.timeBound = null;
    session.question = null;
    session.requests.clear();
    session.afterReady = [];
    note(text);
    startWorker(session.listing !== null);
  }

  function onWorkerDied(reason) {
    console.warn("mivo: the session's module stopped:", reason);
    restart("The session's module stopped; a new one goes on with the definitions " +
            "made before this statement.");
  }

  // A statement stopped by hand runs no more when the session as typed is replayed.
  function markLastStopped() {
    for (let i = session.typed.length - 1; i >= 0; i--) {
      if (session.typed[i].text !== undefined) {
        session.typed[i].stopped = true;
        return;
      }
    }
  }

  function stop() {
    if (session.question !== null && session.question.step) {
      answer("q");
      return;
    }
    if (!session.busy || session.worker === null) return;
    session.queued = [];
    markLastStopped();
    restart("Stopped: the session goes on with the definitions made before this statement.");
  }

  // The console stops a reduction at its time bound as Ctrl-C does; here the worker that runs
  // it is ended as by Stop.
  function stopAtTimeBound(seconds) {
    session.timeBound = null;
    session.queued = [];
    restart(`Stopped at the time limit (${seconds} secs): the session goes on with the ` +
            "definitions made before this statement.");
  }

  // "@quit" ends the module's session; the page asks before it forgets the definitions.
  function onEnded(message) {
    appendLog(message.log);
    session.worker.terminate();
    session.worker = null;
    setBusy(true);
    stopButton.disabled = true;
    setStatus("The session ended: clear its definitions, or keep them and go on");
    const element = note("The session ended with @quit.", [
      {label: "Clear the definitions", run: () => { settle("clear"); startAfresh(); }},
      {label: "Keep them and go on", run: () => { settle("keep"); goOnAfterQuit(); }},
    ]);
    const settle = choice => {
      transcript.answered(element, choice);
      appendLog(choice + "\n");
    };
    // Enter at once keeps the definitions: clearing them takes a choice.
    requestAnimationFrame(() => element.querySelectorAll("button")[1].focus());
  }

  function goOnAfterQuit() {
    for (let i = session.typed.length - 1; i >= 0; i--) {
      const entry = session.typed[i];
      if (entry.text === undefined || !/@quit\s*;/.test(entry.text)) continue;
      entry.text = entry.text.replace(/@quit\s*;[\s\S]*$/, "");
      if (entry.text.trim() === "") session.typed.splice(i, 1);
      break;
    }
    keepSession();
    startWorker(session.listing !== null);
  }

  // A new session; the one it replaces can be brought back from the note, in case.
  function startAfresh() {
    const last = {listing: session.listing, state: session.state, typed: session.typed};
    Persist.forgetSession();
    startSession(null, null, []);
    if (last.typed.length === 0) return;
    const element = note("A new session: the definitions made before are forgotten.", [
      {label: "Bring them back", run: () => {
        transcript.answered(element, "");
        startSession(last.listing, last.state, last.typed);
        keepSession();
        note("The session before goes on.");
      }}]);
  }

  function startSession(listing, state, typed) {
    if (session.worker !== null) session.worker.terminate();
    clearTimeout(session.timeBound);
    Object.assign(session, {worker: null, question: null, autoAnswer: null, queued: [],
                            listing, state, typed, afterReady: [],
                            loaded: new Set(typed.filter(entry => entry.file).map(e => e.file))});
    session.requests.clear();
    startWorker(listing !== null);
    if (shownExample.file !== null) showLoadState();
    input.focus();
  }

  // Sends a text to the session as if typed, or queues it while the session is busy.
  function send(text) {
    if (session.busy) {
      session.queued.push({text});
      return;
    }
    setBusy(true);
    session.typed.push({text});
    session.worker.postMessage({type: "input", text: text + "\n"});
  }

  // Answers the session's question with a line, shown after it as a terminal shows it. An
  // answer read from the terminal at the console (while a file is read) is marked so, and
  // so is the answer at a step.
  function answer(text) {
    const question = session.question;
    session.question = null;
    setBusy(true);
    const step = question !== null && question.step === true;
    const focused = step && question.element !== null &&
                    question.element.contains(document.activeElement);
    session.stepFocus = focused ? document.activeElement.textContent : null;
    session.typed.push(question && question.fromFile ? {text, terminal: true}
                       : step ? {text, step: true} : {text});
    transcript.answered(question && question.element, text);
    session.worker.postMessage(step ? {type: "stepAnswer", text}
                                    : {type: "answer", text: text + "\n"});
  }

  function writeFile(name, data) {
    session.typed.push({file: name, data});
    session.loaded.add(name);
    session.worker.postMessage({type: "writeFile", name, data: new TextEncoder().encode(data)});
  }

  // Puts a file into the module and reads it there, once the session waits.
  function readIntoSession(name, data) {
    session.queued.push({file: name, data}, {text: `@fread ${name};`});
    sendQueued();
  }

  function whenReady(callback) {
    if (session.busy) {
      session.afterReady.push(callback);
    } else {
      callback();
    }
  }

  function request(message) {
    const id = session.nextRequestId++;
    return new Promise(resolve => {
      session.requests.set(id, resolve);
      session.worker.postMessage(Object.assign({id}, message));
    });
  }

  function download(name, data) {
    const url = URL.createObjectURL(new Blob([data], {type: "text/plain"}));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  async function copy(text) {
    try {
      await navigator.clipboard.writeText(text);
    } catch (error) {
      const area = document.createElement("textarea");
      area.value = text;
      document.body.append(area);
      area.select();
      document.execCommand("copy");
      area.remove();
    }
  }

  // A name the session's "@fread" reads as one word.
  function plainName(name) {
    const plain = name.replace(/[^A-Za-z0-9_.-]/g, "_").replace(/^[.]+/, "").slice(-60);
    return plain.length > 0 ? plain : "opened.l";
  }

  function submitInput() {
    const text = input.value;
    if (session.question && session.question.step && text.includes(";")) {
      answer("q");  // a statement typed at a step ends the stepping, then runs
    } else if (session.question) {
      editor.value = "";
      answer(text);
      return true;
    }
    if (!text.includes(";")) {
      if (text.trim() !== "" && !session.busy) {
        setStatus("A new line: a statement ends with “;” (Enter then sends it), or Trace or " +
                  "Step the term.");
      }
      return false;
    }
    editor.remember(text);
    editor.value = "";
    send(text);
    return true;
  }

  // The examples: choosing one shows its text and the lines it suggests to try.
  const examplePane = $("example-pane");
  const shownExample = {name: null, file: null, text: ""};

  function tryLines(text) {
    const marker = text.indexOf("// Try at the prompt:");
    if (marker < 0) return [];
    const lines = [];
    for (const line of text.slice(marker).split("\n").slice(1)) {
      const match = /^\/\/\s+(.*;)\s*$/.exec(line);
      if (match === null) break;
      lines.push(match[1]);
    }
    return lines;
  }

  function showExample(title, file, text) {
    Object.assign(shownExample, {name: title, file, text});
    $("example-title").textContent = title;
    const source = $("example-source");
    source.replaceChildren();
    Highlight.into(source, text);
    const list = $("try-lines");
    list.replaceChildren();
    const lines = tryLines(text);
    $("try-title").hidden = lines.length === 0;
    for (const line of lines) {
      const item = document.createElement("li");
      const run = document.createElement("button");
      run.type = "button";
      run.className = "try";
      run.setAttribute("aria-label", `Run ${line}`);
      Highlight.into(run, line);
      run.addEventListener("click", () => runTryLine(line));
      const edit = document.createElement("button");
      edit.type = "button";
      edit.className = "try-edit";
      edit.textContent = "Edit";
      edit.setAttribute("aria-label", `Put ${line} in the input`);
      edit.addEventListener("click", () => {
        editor.value = line;
        input.focus();
      });
      item.append(run, edit);
      list.append(item);
    }
    // On a phone the lines to try come first and the text waits behind its summary.
    $("example-text").open = !matchMedia("(max-width: 600px)").matches;
    examplePane.hidden = false;
    document.body.classList.add("with-example");
    showLoadState();
  }

  function showLoadState() {
    const loaded = session.loaded.has(shownExample.file) ||
                   session.queued.some(item => item.file === shownExample.file);
    $("load-example").textContent = loaded ? "Read again" : "Load definitions";
    $("load-example").title = loaded ? "The definitions are read; this reads the file again"
                                     : "Reads the file's definitions into the session";
  }

  function loadShown() {
    readIntoSession(shownExample.file, shownExample.text);
    showLoadState();
  }

  function runTryLine(line) {
    if (!session.loaded.has(shownExample.file)) loadShown();
    session.queued.push({text: line});
    editor.remember(line);
    sendQueued();
    input.focus();
  }

  async function fetchText(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    return response.text();
  }

  examples.addEventListener("change", async () => {
    const name = examples.value;
    if (!name) return;
    try {
      showExample(name, "examples/" + name, await fetchText("examples/" + encodeURIComponent(name)));
    } catch (error) {
      note(`The example ${name} could not be fetched: ${error.message}.`);
    }
  });

  $("load-example").addEventListener("click", () => {
    loadShown();
    input.focus();
  });

  $("close-example").addEventListener("click", () => {
    examplePane.hidden = true;
    document.body.classList.remove("with-example");
    examples.value = "";
    examples.focus();
  });

  // The menu: in the header on a wide window, behind the Menu button on a narrow one.
  function closeMenu() {
    menu.classList.remove("open");
    menuButton.setAttribute("aria-expanded", "false");
  }

  menuButton.addEventListener("click", () => {
    const open = !menu.classList.contains("open");
    menu.classList.toggle("open", open);
    menuButton.setAttribute("aria-expanded", String(open));
    if (open) menu.querySelector("button").focus();
  });
  menu.addEventListener("click", event => {
    if (event.target.closest("button")) closeMenu();
  });

  document.addEventListener("keydown", event => {
    if (event.key !== "Escape") return;
    if (menu.classList.contains("open")) {
      closeMenu();
      menuButton.focus();
    } else if (session.question !== null && session.question.step) {
      answer("q");
    } else if (session.question !== null && session.question.element !== null) {
      answer("n");  // as Ctrl-C at the console's question
    } else if (session.busy) {
      stop();
    }
  });

  $("input-form").addEventListener("submit", event => {
    event.preventDefault();
    if (!submitInput() && !session.busy) setStatus("Nothing sent: a statement ends with “;”.");
    input.focus();
  });

  // Trace and Step reduce the term in the input one step a line, by the strategy of the menu.
  function traceInput(command) {
    if (session.question !== null && !session.question.step) return;
    const term = input.value.trim().replace(/;\s*$/, "").trim();
    if (term === "" || term.includes(";")) {
      setStatus(`${command} takes one term: type it in the input, for example ` +
                "(lmb: x y . x) a b");
      input.focus();
      return;
    }
    editor.remember(input.value);
    editor.value = "";
    if (session.question !== null) answer("q");  // the term stepped before is left
    send(`${command} ${term};`);
    input.focus();
  }

  $("trace").addEventListener("click", () => traceInput("@trace"));
  $("step").addEventListener("click", () => traceInput("@step"));
  strategyMenu.addEventListener("change", () => {
    send(`@strategy ${strategyMenu.value};`);
    input.focus();
  });

  stopButton.addEventListener("click", () => {
    stop();
    input.focus();
  });

  $("clear").addEventListener("click", () => {
    transcript.clear();
    input.focus();
  });

  $("afresh").addEventListener("click", startAfresh);

  $("save").addEventListener("click", () => {
    whenReady(() => {
      if (session.listing !== null) download(kDefinitionsName, session.listing);
    });
  });

  $("save-typed").addEventListener("click", () => {
    download(kTypedName, Persist.typedText(session.typed.filter(entry => !entry.stopped)));
  });

  $("share").addEventListener("click", async () => {
    const fragment = await Persist.shareFragment(session.typed.filter(entry => !entry.stopped));
    history.replaceState(null, "", location.pathname + location.search + fragment);
    await copy(location.href);
    note(`The link in the address bar replays this session (${location.href.length} ` +
         "characters, copied); it holds the session as typed and sends nothing anywhere.");
  });

  $("open").addEventListener("click", () => openFile.click());

  openFile.addEventListener("change", async () => {
    const file = openFile.files[0];
    if (!file) return;
    const text = await file.text();
    openFile.value = "";
    readIntoSession(plainName(file.name), text);
    input.focus();
  });

  showLogButton.addEventListener("click", () => {
    logPane.hidden = !logPane.hidden;
    showLogButton.setAttribute("aria-expanded", String(!logPane.hidden));
    showLogButton.textContent = logPane.hidden ? "Show log" : "Hide log";
    if (!logPane.hidden) {
      logView.textContent = log;
      logView.scrollTop = logView.scrollHeight;
    }
  });

  $("download-log").addEventListener("click", () => download(kLogKey, log));

  // Opening the page: a shared session replays in a new one; otherwise the session kept in
  // this browser is restored. "?file=NAME" shows an exercise served beside the page and
  // reads it, unless the restored or the replayed session reads it already.
  async function open() {
    welcome();
    if (!Persist.available()) {
      note("This browser keeps nothing for this page (its storage is turned off): the " +
           "definitions and the history last until the page is closed.");
    }
    let shared = null;
    try {
      shared = await Persist.readFragment(location.hash);
    } catch (error) {
      note(`The session in this link could not be read (${error.message}): a new session.`);
    }
    const stored = shared === null ? Persist.loadSession() : null;
    if (shared !== null) {
      Persist.forgetSession();
      note(`Replaying the session of the link: ${shared.filter(e => e.text).length} texts.`);
      session.queued = shared.filter(entry => !entry.stopped)
                             .map(entry => entry.file !== undefined
                                               ? {file: entry.file, data: entry.data}
                                               : entry.step ? {text: entry.text, step: true}
                                                            : {text: entry.text});
      session.afterReady.push(function whenReplayed() {
        if (session.queued.length > 0) {
          session.afterReady.push(whenReplayed);
        } else {
          history.replaceState(null, "", location.pathname + location.search);
        }
      });
      startWorker(false);
    } else if (stored !== null && stored.typed.length > 0) {
      session.listing = new TextEncoder().encode(stored.listing);
      session.state = stored.state;
      session.typed = stored.typed;
      session.loaded = new Set(stored.typed.filter(e => e.file).map(e => e.file));
      note("Your last session in this browser goes on: its definitions and history are back.",
           [{label: "Start afresh", run: startAfresh,
             title: "Forgets these definitions and starts a new session"}]);
      startWorker(true);
    } else {
      startWorker(false);
    }
    const file = new URLSearchParams(location.search).get("file");
    if (file) {
      try {
        const text = await fetchText(encodeURI(file));
        const name = plainName(file.split("/").pop());
        showExample(file, name, text);
        const replayed = session.queued.some(item => item.file === name);
        if (!session.loaded.has(name) && !replayed) readIntoSession(name, text);
      } catch (error) {
        note(`The exercise ${file} could not be fetched: ${error.message}.`);
      }
    }
  }

  open();
  input.focus();
})();
