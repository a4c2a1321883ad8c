// The page's worker: this preamble and the module after it (mivo.js) run one session in a
// Web Worker, so that a reduction never freezes the page.
//
// Page to worker:  {type: "start", restoring, listing, state}   once, first (state: as in
//                                                 "listing", of the session to restore)
//                  {type: "input", text}          the next text for the session's input
//                  {type: "answer", text}         the answer to a question the session asks
//                  {type: "stepAnswer", text}     the answer at a step of "@step"
//                  {type: "writeFile", name, data}
//                  {type: "complete", id, typed}  the choices of Tab completion (only while
//                                                 the session waits for input)
// Worker to page:  {type: "output", text}         what the session printed, in order
//                  {type: "listing", listing, state}
//                                                 the session's definitions file after every
//                                                 statement, and its state: mode, warn,
//                                                 maxSteps, maxSeconds, strategy (a number:
//                                                 the order of "@strategy"'s words),
//                                                 traceLines
//                  {type: "timeBound", seconds}   a reduction with a time bound starts (0: it
//                                                 ended); the page keeps the bound
//                  {type: "ready", pending, log}  the session waits for input
//                  {type: "mark", part}           what the output that follows is: "echo" of
//                                                 a statement, "printed" by it, or "prompt"
//                  {type: "stepPrompt"}           "@step" waits for the answer at a step
//                  {type: "question", terminal}   a statement reads an answer the text lacks
//                                                 (terminal: from /dev/tty, as while a
//                                                 definitions file is read)
//                  {type: "completion", id, word, choices}  the answer to complete
//                  {type: "ended", code, log} after "@quit"; {type: "died", reason, log}
"use strict";

var Module = (() => {
  const kListing = "/tmp/mivo_session.l";  // kSessionListing in src/web/web_console.hpp
  const kLog = "mivo.log";
  const kChunk = 1 << 16;
  // The log file lives in the worker's memory: past this many bytes its text moves into
  // logKept and the file is emptied, so that a long trace cannot fill the memory with it.
  const kLogFileBytes = 1 << 20;
  const kLogKept = 1 << 21;  // characters of log kept between two hand-overs (the page keeps fewer)
  const kFlushMilliseconds = 40;  // a long output (a trace) reaches the page at least this often

  const outputDecoder = new TextDecoder();
  const logDecoder = new TextDecoder();
  let chunk = new Uint8Array(kChunk);
  let chunkLength = 0;
  let flushedAt = 0;
  let showing = true;   // false while a restored session reads its listing
  let input = new Uint8Array(0);
  let inputPos = 0;
  let resumeSession = null;
  let readingStatements = true;  // an empty input ends the read (see src/web/web_console.cpp)
  let midRead = false;           // the last byte read came from the page's text
  let waitingForAnswer = false;
  let resumeAnswer = null;
  let resumeStep = null;         // answers the step "@step" waits at
  let terminal = null;           // the answer for a question read from /dev/tty, while read
  let logKept = "";             // the log read out of its file, not yet handed to the page
  let startRequest = null;
  let runtimeReady = false;

  // Standard input: the page's text, then the end of the input; or, for a statement that reads
  // (the redefinition question) with the text used up, the page's answer, waited for. The
  // wait unwinds the module (Asyncify) and this read is called again as the module rewinds:
  // handleSleep then ends the rewind, and the read goes on with the answer queued.
  function readStdin() {
    if (waitingForAnswer) {
      waitingForAnswer = false;
      Asyncify.handleSleep(() => {});
    }
    if (inputPos < input.length) {
      midRead = true;
      return input[inputPos++];
    }
    if (readingStatements || midRead) {
      midRead = false;
      return null;
    }
    waitingForAnswer = true;
    Asyncify.handleSleep(wakeUp => {
      resumeAnswer = text => {
        input = new TextEncoder().encode(text);
        inputPos = 0;
        wakeUp(0);
      };
      flushOutput();
      postMessage({type: "question"});
    });
    return null;
  }

  // The terminal (/dev/tty): a question asked while a definitions file is read takes its
  // answer from there, as at the console, since standard input holds the statements after
  // the file. Each read asks the page (see readStdin for the wait); a restored session,
  // which shows nothing, reads the end of the input, which answers no.
  function readTerminal() {
    if (waitingForAnswer) {
      waitingForAnswer = false;
      Asyncify.handleSleep(() => {});
    }
    if (terminal !== null && terminal.pos < terminal.bytes.length) {
      return terminal.bytes[terminal.pos++];
    }
    if (terminal !== null || !showing) {
      terminal = null;
      return null;
    }
    waitingForAnswer = true;
    Asyncify.handleSleep(wakeUp => {
      resumeAnswer = text => {
        terminal = {bytes: new TextEncoder().encode(text), pos: 0};
        wakeUp(0);
      };
      flushOutput();
      postMessage({type: "question", terminal: true});
    });
    return null;
  }

  // The terminal shows nothing: its prompt is the question the session already printed.
  function installTerminal() {
    FS.unlink("/dev/tty");
    FS.createDevice("/dev", "tty", readTerminal, () => {});
  }

  // Output goes to the page a chunk at a time, and at the end of a line once a while has
  // passed, so that the lines of a long statement show as they come.
  function writeByte(byte) {
    chunk[chunkLength++] = byte;
    if (chunkLength === kChunk ||
        (byte === 10 && performance.now() - flushedAt > kFlushMilliseconds)) {
      flushOutput();
    }
  }

  function flushOutput() {
    flushedAt = performance.now();
    if (logFileSize() > kLogFileBytes) drainLog();
    if (chunkLength === 0) return;
    const text = outputDecoder.decode(chunk.subarray(0, chunkLength), {stream: true});
    chunkLength = 0;
    if (showing && text.length > 0) postMessage({type: "output", text});
  }

  function logFileSize() {
    try {
      return FS.stat(kLog).size;
    } catch (error) {
      return 0;  // no log yet
    }
  }

  // Moves the log file's text to the end of logKept, which keeps its last kLogKept
  // characters, and empties the file. The session appends to the file, so its next write
  // goes to the start.
  function drainLog() {
    if (logFileSize() === 0) return;
    logKept += logDecoder.decode(FS.readFile(kLog), {stream: true});
    if (logKept.length > kLogKept) logKept = logKept.slice(logKept.length - kLogKept);
    FS.truncate(kLog, 0);
  }

  // What the session wrote into its log since the last call, at most its last kLogKept
  // characters.
  function newLogText() {
    drainLog();
    const text = logKept;
    logKept = "";
    return text;
  }

  function died(reason) {
    flushOutput();
    let log = "";
    try {
      log = newLogText();
    } catch (error) {
      // The module's file system may be gone with it.
    }
    postMessage({type: "died", reason: String(reason), log});
  }

  function writeFile(name, data) {
    const parts = name.split("/").filter(part => part.length > 0);
    let dir = "";
    for (const part of parts.slice(0, -1)) {
      dir += "/" + part;
      try {
        FS.mkdir(dir);
      } catch (error) {
        // It is there already.
      }
    }
    FS.writeFile(name, data);
  }

  function readFile(name) {
    try {
      return FS.readFile(name);
    } catch (error) {
      return null;
    }
  }

  // Tab completion by the session's own tables, called while the session waits for input.
  // The export is called as it is, not through ccall: ccall takes a call made while the
  // session sleeps for one that went to sleep itself. The typed text goes on the stack,
  // below the sleeping session's frames, which unwinding left in place.
  function complete(typed) {
    const saved = stackSave();
    const size = typed.length * 4 + 1;
    const text = stackAlloc(size);
    stringToUTF8(typed, text, size);
    const lines = UTF8ToString(Module["_mivo_web_complete"](text)).split("\n");
    stackRestore(saved);
    return {word: lines[0], choices: lines.slice(1)};
  }

  function startSession() {
    if (!runtimeReady || startRequest === null) return;
    // No destructuring here: the compiler's JavaScript optimiser drops it.
    const request = startRequest;
    if (request.restoring) {
      writeFile(kListing, request.listing);
      showing = false;
    }
    const state = request.state;
    const strategy = typeof state.strategy === "number" ? state.strategy : 0;
    const traceLines = typeof state.traceLines === "number" ? state.traceLines : -1;
    Module.ccall("mivo_web_session", "number", Array(7).fill("number"),
                 [request.restoring ? 1 : 0, state.mode, state.warn, state.maxSteps,
                  state.maxSeconds, strategy, traceLines], {async: true})
        .then(code => {
          flushOutput();
          postMessage({type: "ended", code, log: newLogText()});
        }, died);
  }

  onmessage = event => {
    const message = event.data;
    switch (message.type) {
      case "start":
        startRequest = message;
        startSession();
        break;
      case "input":
        input = new TextEncoder().encode(message.text);
        inputPos = 0;
        if (resumeSession !== null) {
          const resume = resumeSession;
          resumeSession = null;
          resume();
        }
        break;
      case "answer":
        if (resumeAnswer !== null) {
          const resume = resumeAnswer;
          resumeAnswer = null;
          resume(message.text);
        }
        break;
      case "stepAnswer":
        if (resumeStep !== null) {
          const resume = resumeStep;
          resumeStep = null;
          resume(message.text);
        }
        break;
      case "complete":
        postMessage(Object.assign({type: "completion", id: message.id},
                                  resumeSession !== null ? complete(message.typed) : {}));
        break;
      case "writeFile":
        writeFile(message.name, message.data);
        break;
    }
  };

  return {
    noInitialRun: true,
    stdin: readStdin,
    stdout: writeByte,
    stderr: writeByte,
    onRuntimeInitialized() {
      // The module's file system belongs to this session alone, and a listing that "@flist"
      // writes (a temporary file renamed over the target) comes out of emscripten 3.1.6 with
      // no permission bits: permissions are not checked.
      FS.ignorePermissions = true;
      installTerminal();
      runtimeReady = true;
      startSession();
    },
    onAbort: died,
    markOutput(part) {
      flushOutput();
      if (showing) postMessage({type: "mark", part: ["echo", "printed", "prompt"][part]});
    },
    setReadingStatements(on) {
      readingStatements = on;
      midRead = false;
    },
    sessionRestored() {  // see report_session_restored in src/web/web_console.cpp
      chunkLength = 0;
      newLogText();
      showing = true;
    },
    handListing(state) {
      const listing = readFile(kListing);
      if (listing !== null) postMessage({type: "listing", listing, state}, [listing.buffer]);
    },
    reportTimeBound(seconds) {
      postMessage({type: "timeBound", seconds});
    },
    waitForStepAnswer() {
      flushOutput();
      postMessage({type: "stepPrompt"});
      return new Promise(resolve => {
        resumeStep = resolve;
      });
    },
    waitForInput(pending) {
      flushOutput();
      postMessage({type: "ready", pending, log: newLogText()});
      return new Promise(resolve => {
        resumeSession = resolve;
      });
    },
  };
})();
