// The page: an output pane that shows what the session prints, an input line with a history,
// and the session's module in a Web Worker (mivo.js).
//
// Stop ends the worker and starts a new one that restores the session from the listing the
// worker handed over after its last statement (definitions files are read without
// reduction), so every definition made before the stopped statement is kept.
"use strict";

(() => {
  const kLogKey = "mivo.log";
  const kLogLimit = 1 << 20;  // characters of log kept in the browser; the oldest go first
  const kHistoryLimit = 500;
  const kDefinitionsName = "definitions.l";
  const kNewSessionState = {mode: 1, warn: 1, maxSteps: 0, maxSeconds: 0};

  const output = document.getElementById("output");
  const input = document.getElementById("input");
  const promptLabel = document.getElementById("prompt");
  const status = document.getElementById("status");
  const stopButton = document.getElementById("stop");
  const logPane = document.getElementById("log-pane");
  const logView = document.getElementById("log");
  const showLogButton = document.getElementById("show-log");
  const openFile = document.getElementById("open-file");
  const examples = document.getElementById("examples");

  const session = {
    worker: null,
    busy: true,          // the session is not waiting for input
    question: false,     // a statement waits for an answer (the redefinition question)
    queued: [],          // texts sent while it was busy, in order
    listing: null,       // the definitions file of the session after its last statement
    state: null,         // its mode, warning flag and reduction bounds, with the listing
    timeBound: null,     // the timer of the time bound of the running reduction
    afterReady: [],      // callbacks for the next time the session waits
    fileRequests: new Map(),
    nextFileId: 1,
  };
  const history = {entries: [], index: 0, draft: ""};
  let log = localStorage.getItem(kLogKey) || "";
  const startTime = performance.now();

  // The page's figures, for the browser test and the curious: milliseconds to the first
  // prompt, and the state of the session.
  window.mivo = {loadMilliseconds: null, isBusy: () => session.busy, readyCount: 0};

  // Output is put into the pane once a frame: each append lays out the pane again, and a
  // long normal form arrives in many pieces.
  let unshown = [];
  function appendOutput(text) {
    if (unshown.length === 0) requestAnimationFrame(showOutput);
    unshown.push(text);
  }

  function showOutput() {
    if (unshown.length === 0) return;
    const atBottom = output.scrollHeight - output.scrollTop - output.clientHeight < 40;
    output.append(unshown.join(""));
    unshown = [];
    if (atBottom) output.scrollTop = output.scrollHeight;
  }

  function appendLog(text) {
    if (text.length === 0) return;
    log += text;
    if (log.length > kLogLimit) log = log.slice(log.length - kLogLimit);
    try {
      localStorage.setItem(kLogKey, log);
    } catch (error) {
      // Storage full or refused: the log stays in the page.
    }
    if (!logPane.hidden) logView.textContent = log;
  }

  function setBusy(busy) {
    session.busy = busy;
    stopButton.disabled = !busy;
    status.textContent = busy ? "Reducing… (Stop or Esc ends the reduction)" : "";
  }

  function startWorker(restoring) {
    setBusy(true);
    const worker = new Worker("mivo.js");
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
        appendOutput(message.text);
        break;
      case "listing":
        session.listing = message.listing;
        session.state = message.state;
        promptLabel.textContent = message.state.mode ? "@lambda; >" : "@env;    >";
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
        session.question = true;
        status.textContent = "Answer the question above (y or n) and press Enter";
        if (session.queued.length > 0) answer(session.queued.shift());
        break;
      case "file": {
        const callback = session.fileRequests.get(message.id);
        session.fileRequests.delete(message.id);
        if (callback) callback(message.data);
        break;
      }
      case "ended":
        appendLog(message.log);
        session.listing = null;
        session.state = null;
        session.worker.terminate();
        startWorker(false);
        break;
      case "died":
        appendLog(message.log);
        onWorkerDied(message.reason);
        break;
    }
  }

  function onReady(message) {
    appendLog(message.log);
    if (message.pending.length > 0) {
      input.value = message.pending.replace(/\n$/, "") + (input.value ? "\n" + input.value : "");
    }
    if (window.mivo.loadMilliseconds === null) {
      window.mivo.loadMilliseconds = Math.round(performance.now() - startTime);
    }
    setBusy(false);
    showOutput();
    window.mivo.readyCount++;
    const callbacks = session.afterReady;
    session.afterReady = [];
    for (const callback of callbacks) callback();
    if (session.queued.length > 0 && !session.busy) send(session.queued.shift());
  }

  function restart(note) {
    session.worker.terminate();
    clearTimeout(session.timeBound);
    session.timeBound = null;
    session.question = false;
    session.fileRequests.clear();
    session.afterReady = [];
    appendOutput(note);
    appendLog(note);
    startWorker(session.listing !== null);
  }

  function onWorkerDied(reason) {
    console.warn("mivo: the session's module stopped:", reason);
    restart("\n[The session's module stopped; a new one goes on with the definitions " +
            "made before this statement.]\n\n");
  }

  function stop() {
    if (!session.busy) return;
    session.queued = [];
    restart("\n[Stopped: the session goes on with the definitions made before this " +
            "statement.]\n\n");
  }

  // The console stops a reduction at its time bound as Ctrl-C does; here the worker that runs
  // it is ended as by Stop.
  function stopAtTimeBound(seconds) {
    session.timeBound = null;
    session.queued = [];
    restart(`\n[Stopped at the time limit (${seconds} secs): the session goes on with the ` +
            "definitions made before this statement.]\n\n");
  }

  // Sends a text to the session as if typed, or queues it while the session is busy.
  function send(text) {
    if (session.busy) {
      session.queued.push(text);
      return;
    }
    setBusy(true);
    session.worker.postMessage({type: "input", text: text + "\n"});
  }

  // Answers the session's question with a line, shown after it as a terminal shows it.
  function answer(text) {
    session.question = false;
    setBusy(true);
    appendOutput(text + "\n");
    session.worker.postMessage({type: "answer", text: text + "\n"});
  }

  function whenReady(callback) {
    if (session.busy) {
      session.afterReady.push(callback);
    } else {
      callback();
    }
  }

  function requestFile(name, callback) {
    const id = session.nextFileId++;
    session.fileRequests.set(id, callback);
    session.worker.postMessage({type: "readFile", id, name});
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

  // A name the session's "@fread" reads as one word.
  function plainName(name) {
    const plain = name.replace(/[^A-Za-z0-9_.-]/g, "_").replace(/^[.]+/, "").slice(-60);
    return plain.length > 0 ? plain : "opened.l";
  }

  function submitInput() {
    const text = input.value;
    if (session.question) {
      input.value = "";
      answer(text);
      return true;
    }
    if (!text.includes(";")) return false;
    if (text.trim().length > 0 && history.entries[history.entries.length - 1] !== text) {
      history.entries.push(text);
      if (history.entries.length > kHistoryLimit) history.entries.shift();
    }
    history.index = history.entries.length;
    history.draft = "";
    input.value = "";
    send(text);
    return true;
  }

  function recall(step) {
    const index = history.index + step;
    if (index < 0 || index > history.entries.length) return;
    if (history.index === history.entries.length) history.draft = input.value;
    history.index = index;
    input.value = index === history.entries.length ? history.draft : history.entries[index];
    const end = step < 0 ? 0 : input.value.length;
    input.setSelectionRange(end, end);
  }

  input.addEventListener("keydown", event => {
    if (event.key === "Enter" && !event.shiftKey && !event.isComposing) {
      if (submitInput()) event.preventDefault();
      return;  // without ";" Enter starts a new line, as the console reads on
    }
    const before = input.value.slice(0, input.selectionStart);
    const after = input.value.slice(input.selectionEnd);
    if (event.key === "ArrowUp" && !before.includes("\n")) {
      event.preventDefault();
      recall(-1);
    } else if (event.key === "ArrowDown" && !after.includes("\n")) {
      event.preventDefault();
      recall(1);
    }
  });

  document.addEventListener("keydown", event => {
    if (event.key === "Escape" && session.busy) stop();
  });

  document.getElementById("input-form").addEventListener("submit", event => {
    event.preventDefault();
    submitInput();
  });

  stopButton.addEventListener("click", () => {
    stop();
    input.focus();
  });

  document.getElementById("clear").addEventListener("click", () => {
    output.textContent = "";
    unshown = [];
    input.focus();
  });

  document.getElementById("load-example").addEventListener("click", async () => {
    const name = examples.value;
    if (!name) return;
    const response = await fetch("examples/" + encodeURIComponent(name));
    if (!response.ok) {
      appendOutput(`\n[The example ${name} could not be fetched: ${response.status}.]\n`);
      return;
    }
    const data = new Uint8Array(await response.arrayBuffer());
    whenReady(() => {
      session.worker.postMessage({type: "writeFile", name: "examples/" + name, data});
      send(`@fread examples/${name};`);
    });
    input.focus();
  });

  document.getElementById("save").addEventListener("click", () => {
    whenReady(() => {
      send(`@flist ${kDefinitionsName};`);
      session.afterReady.push(() => requestFile(kDefinitionsName, data => {
        if (data) download(kDefinitionsName, data);
      }));
    });
  });

  document.getElementById("open").addEventListener("click", () => openFile.click());

  openFile.addEventListener("change", async () => {
    const file = openFile.files[0];
    if (!file) return;
    const data = new Uint8Array(await file.arrayBuffer());
    const name = plainName(file.name);
    openFile.value = "";
    whenReady(() => {
      session.worker.postMessage({type: "writeFile", name, data});
      send(`@fread ${name};`);
    });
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

  document.getElementById("download-log").addEventListener("click", () => download(kLogKey, log));

  startWorker(false);
  input.focus();
})();
