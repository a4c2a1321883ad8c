// The transcript: what the session printed, shown as entries that tell the parts apart: the
// statements typed (with the prompt they were typed at), results, counts, notes, errors,
// traces (web/trace_view.js), the redefinition question, the buttons of a step and the page's
// own notes. The worker marks where each part starts
// (web/worker.js); the lines a statement printed are told apart by their wording. The
// prompt that waits for input is not shown here: the input line has it.
//
// The text exactly as printed is kept too (text()): the log, the tests and Copy all use it.
"use strict";

const Transcript = (() => {
  // A result longer than this is shown folded, with a button that unfolds it.
  const kFoldCharacters = 1500;
  const kFoldLines = 12;
  const kFoldedCharacters = 300;  // what a folded result shows of itself
  // The text as printed is kept in pieces, the oldest dropped past this many characters: the
  // page's memory does not grow with the traces it shows.
  const kRawCharacters = 1 << 24;

  // How a printed line is told apart, first match wins; a line indented by a tab goes with
  // the line before it, and the definitions shown under "Definition already exists:" go
  // with that line.
  const kLineKinds = [
    ["count", /^[0-9]+ beta (and|, [0-9]+ eta and) [0-9]+ steps in [0-9.]+ secs$|^[0-9]+ beta and [0-9]+ steps?: .* by [a-z -]+$/],
    ["error", /^(Error|Internal|Generic error|Reduction error|Wrong initial|There is no command|For the moment, operators|Please wait patiently)|error!$|abandoned|is a unused name!$/],
    ["note", /^Note: |^\* .* \*$|^Reduction of .* stopped |^Reading of .* interrupted|^Definition already exists:$|^Definition of .* ignored\.$|is not defined!$|^= |^encodes: |^no terminal to answer|^no normal form: |^Trace (stopped|interrupted|abandoned) |^Enter(: next step|, b, c)/],
  ];

  const kExisting = "Definition already exists:";

  function lineKind(line, entry) {
    if (TraceView.isTraceLine(line)) return "trace";
    if (entry !== null && entry.lines && entry.lines[0] === kExisting) return entry.dataset.kind;
    if (line.startsWith("\t") && entry !== null) return entry.dataset.kind;
    for (const [kind, pattern] of kLineKinds) {
      if (pattern.test(line)) return kind;
    }
    return "result";
  }

  function create(container, actions) {
    let raw = [];             // the text as printed, in pieces
    let rawLength = 0;
    let part = "printed";     // what the output now arriving is: echo, printed or prompt
    let prompt = "";          // the last prompt printed: shown before the next echo
    let echo = "";
    let partial = "";         // the printed line not yet ended
    let entry = null;         // the entry the next line of its kind joins
    let pending = [];         // work for the next frame: output arrives in many pieces
    const unshownResults = new Set();  // results that grew in this frame
    const unshownTraces = new Set();   // and traces

    function keep(text) {
      raw.push(text);
      rawLength += text.length;
      while (rawLength - raw[0].length > kRawCharacters) rawLength -= raw.shift().length;
    }

    function scrollAfter(change) {
      const atBottom =
          container.scrollHeight - container.scrollTop - container.clientHeight < 40;
      change();
      if (atBottom) container.scrollTop = container.scrollHeight;
    }

    function newEntry(kind) {
      const element = document.createElement("div");
      element.className = "entry " + kind;
      element.dataset.kind = kind;
      container.append(element);
      return element;
    }

    function showEcho() {
      if (echo === "") return;
      const element = newEntry("input");
      const promptSpan = document.createElement("span");
      promptSpan.className = "prompt";
      promptSpan.textContent = prompt;
      const code = document.createElement("code");
      Highlight.into(code, echo.replace(/\n$/, ""));
      element.append(promptSpan, code);
      echo = "";
      entry = null;
    }

    // A line the statement printed joins the entry before it when of the same kind.
    function showLine(line) {
      if (line === "") {
        entry = null;
        return;
      }
      const kind = lineKind(line, entry);
      if (kind === "trace") {
        showTraceLine(line);
        return;
      }
      if (entry === null || entry.dataset.kind !== kind) {
        entry = newEntry(kind);
        entry.lines = [];
        const element = entry;
        if (kind === "result") addCopyButton(element, () => element.lines.join("\n"));
      }
      entry.lines.push(line);
      if (kind === "result") {
        unshownResults.add(entry);
      } else {
        const text = document.createElement("div");
        text.className = "line";
        text.textContent = line;
        entry.append(text);
      }
    }

    function showTraceLine(line) {
      if (entry === null || entry.dataset.kind !== "trace") {
        entry = newEntry("trace");
        const element = entry;
        const trace = TraceView.create(element, () => {
          unshownTraces.add(element);
          queue({type: "render"});
        });
        entry.trace = trace;
        addCopyButton(entry, trace.text, "Copy this trace");
      }
      entry.trace.add(line);
      unshownTraces.add(entry);
    }

    // A result's text, wrapped where terms meet (a binder "lmb: x0 x1 ." is kept on one
    // line), folded when long.
    function showResult(element) {
      const text = element.lines.join("\n");
      let body = element.querySelector(".text");
      if (body === null) {
        body = document.createElement("div");
        body.className = "text";
        element.prepend(body);
      }
      const long = text.length > kFoldCharacters || element.lines.length > kFoldLines;
      const folded = long && element.dataset.folded !== "false";
      const shown = folded ? element.lines.slice(0, 3).join("\n").slice(0, kFoldedCharacters)
                           : text;
      body.replaceChildren();
      for (const line of shown.split("\n")) {
        const lineElement = document.createElement("div");
        lineElement.className = "line";
        for (const piece of line.split(/(lmb: [^.]{0,80}\.)/)) {
          if (piece.startsWith("lmb: ")) {
            const binder = document.createElement("span");
            binder.className = "binder";
            binder.textContent = piece;
            lineElement.append(binder);
          } else if (piece) {
            lineElement.append(piece);
          }
        }
        body.append(lineElement);
      }
      let fold = element.querySelector(".fold");
      if (!long) return;
      if (fold === null) {
        fold = document.createElement("button");
        fold.type = "button";
        fold.className = "fold";
        fold.addEventListener("click", () => {
          element.dataset.folded = element.dataset.folded === "false" ? "true" : "false";
          showResult(element);
        });
        element.append(fold);
      }
      fold.textContent = folded ? `… show all ${text.length} characters` : "Fold";
      fold.setAttribute("aria-expanded", String(!folded));
    }

    function addCopyButton(element, text, label = "Copy this result") {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "copy";
      button.textContent = "Copy";
      button.setAttribute("aria-label", label);
      button.addEventListener("click", () => {
        actions.copy(text()).then(() => {
          button.textContent = "Copied";
          setTimeout(() => { button.textContent = "Copy"; }, 1500);
        });
      });
      element.append(button);
    }

    // A long normal form comes in many pieces of one line: they are only gathered.
    function takePrinted(text) {
      if (!text.includes("\n")) {
        partial += text;
        return;
      }
      const lines = text.split("\n");
      lines[0] = partial + lines[0];
      partial = lines.pop();
      for (const line of lines) showLine(line);
    }

    function endPartial() {
      if (partial !== "") showLine(partial);
      partial = "";
    }

    function apply(item) {
      switch (item.type) {
        case "output":
          if (part === "echo") {
            echo += item.text;
          } else if (part === "prompt") {
            prompt += item.text;
          } else {
            takePrinted(item.text);
          }
          break;
        case "mark":
          if (part === "printed") endPartial();
          if (part === "echo") showEcho();
          part = item.part;
          if (part === "prompt") prompt = "";
          if (part === "echo" || part === "prompt") entry = null;
          break;
        case "cut":  // the session was ended: the line of a step it was printing is dropped
          if (TraceView.isTraceLine(partial)) partial = "";
          break;
        case "element":
          endPartial();
          entry = null;
          container.append(item.element);
          break;
      }
    }

    function showPending() {
      if (pending.length === 0) return;
      const items = pending;
      pending = [];
      scrollAfter(() => {
        items.forEach(apply);
        unshownResults.forEach(showResult);
        unshownResults.clear();
        unshownTraces.forEach(element => element.trace.render());
        unshownTraces.clear();
      });
    }

    function queue(item) {
      if (pending.length === 0) requestAnimationFrame(showPending);
      pending.push(item);
    }

    // A line of the page's own, with buttons: [{label, run}].
    function pageLine(kind, text, buttons = []) {
      const element = document.createElement("div");
      element.className = "entry " + kind;
      element.dataset.kind = kind;
      const span = document.createElement("span");
      span.className = "say";
      span.textContent = text;
      element.append(span);
      for (const button of buttons) element.append(actionButton(button));
      return element;
    }

    function actionButton({label, run, title}) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "action";
      button.textContent = label;
      if (title) button.title = title;
      button.addEventListener("click", run);
      return button;
    }

    return {
      output(text) {
        keep(text);
        queue({type: "output", text});
      },
      mark(newPart) {
        queue({type: "mark", part: newPart});
      },
      // The session's text since the last mark is a question; buttons answer it.
      question(buttons) {
        showPending();
        const text = partial;
        partial = "";
        const element = pageLine("question", text, buttons);
        element.setAttribute("role", "group");
        element.setAttribute("aria-label", text.trim());
        container.append(element);
        entry = null;
        container.scrollTop = container.scrollHeight;
        return element;
      },
      // The buttons of a step of "@step", which stand for the "step> " the session printed; the
      // lines of the trace go on in the same entry after the answer.
      stepPrompt(buttons) {
        showPending();
        partial = "";
        const element = pageLine("step-controls", "Step:", buttons);
        element.setAttribute("role", "group");
        element.setAttribute("aria-label", "Step through the trace");
        container.append(element);
        container.scrollTop = container.scrollHeight;
        return element;
      },
      answered(element, text) {
        keep(text + "\n");
        if (element && element.classList.contains("step-controls")) {
          element.remove();
        } else if (element) {
          element.querySelectorAll("button").forEach(button => button.remove());
          const answer = document.createElement("span");
          answer.className = "answer";
          answer.textContent = text;
          element.append(answer);
        }
      },
      // A note of the page's: printed is what goes into the text and the log as printed.
      note(printed, text, kind = "page-note", buttons = []) {
        keep(printed);
        const element = pageLine(kind, text, buttons);
        queue({type: "element", element});
        return element;
      },
      // The session's module was ended while it printed.
      cut() {
        queue({type: "cut"});
      },
      clear() {
        raw = [];
        rawLength = 0;
        pending = [];
        partial = "";
        echo = "";
        entry = null;
        container.replaceChildren();
      },
      flush: showPending,
      text() {
        if (raw.length > 1) raw = [raw.join("")];
        return raw.length > 0 ? raw[0] : "";
      },
    };
  }

  return {create};
})();
