// The lines of a trace ("@trace", "@step") in the transcript: each step's number and kind,
// then the term with the redex, which the session prints between the plain marks "{" and "}",
// highlighted instead. A long trace keeps its first and its last lines on the page and counts
// those between, and a long line keeps the part around its redex, so that a trace of any
// length costs the page alike; a step printed again (going back at "@step") takes the lines
// from that step on away first.
"use strict";

const TraceView = (() => {
  const kHeadLines = 300;
  const kTailLines = 200;
  const kLongTerm = 4000;  // a longer term keeps the part around its redex
  // Past the lines it keeps, a trace that goes on shows its last lines this often: they
  // come faster than anyone reads them, and laying them out is what costs.
  const kTailMilliseconds = 250;
  // "%4lld %-8s ": the number, at least four wide, then the kind, eight wide, and a blank.
  const kStepLine =
      /^( *[0-9]+) (beta {5}|delta {4}|case {5}|operator |unfold {3}|stuck {4}|end {6})/;
  const kSkipped = /^\.\.\. [0-9]+ steps? \.\.\.$/;

  function isTraceLine(line) {
    const match = kStepLine.exec(line);
    return (match !== null && match[1].length >= 4) || kSkipped.test(line);
  }

  // Where the marks stand in a term: the first "{" outside a string and the first "}" after
  // it outside a string (a string shows a quote doubled, which leaves it and enters again).
  function marks(term) {
    let inString = false;
    let open = -1;
    for (let i = 0; i < term.length; i++) {
      const c = term[i];
      if (c === '"') {
        inString = !inString;
      } else if (!inString && c === (open < 0 ? "{" : "}")) {
        if (open >= 0) return [open, i];
        open = i;
      }
    }
    return null;
  }

  function cut(text, keep, atEnd) {
    if (text.length <= keep) return text;
    return atEnd ? "…" + text.slice(-keep) : text.slice(0, keep) + "…";
  }

  // A line as kept: {text, head, step} for the line of a step (step -1 for the end line),
  // {text} for another. A long term is cut around its redex, into strings of its own (a
  // slice would keep the whole line).
  function kept(line) {
    const match = kStepLine.exec(line);
    if (match === null) return {text: line};
    const step = match[2].startsWith("end") ? -1 : Number(match[1]);
    if (line.length - match[0].length <= kLongTerm) return {text: line, head: match[0], step};
    const parts = split(line, match[0]);
    const quarter = kLongTerm / 4;
    let [before, redex, after] = [cut(parts.before, quarter, true), parts.redex,
                                  cut(parts.after, quarter, false)];
    if (redex !== null && redex.length > 2 * quarter) {
      redex = redex.slice(0, quarter) + " … " + redex.slice(-quarter);
    }
    const text = match[0] + before + (redex === null ? "" : `{${redex}}`) + after;
    return {text: JSON.parse(JSON.stringify(text)), head: match[0], step};
  }

  // The term of a step's line: before its redex, the redex (null when unmarked), after it.
  function split(line, head) {
    const term = line.slice(head.length);
    const at = marks(term);
    return at === null ? {before: term, redex: null, after: ""}
        : {before: term.slice(0, at[0]), redex: term.slice(at[0] + 1, at[1]),
           after: term.slice(at[1] + 1)};
  }

  function lineElement(line) {
    const element = document.createElement("div");
    element.className = "line";
    if (line.head === undefined) {
      element.classList.add("skipped");
      element.textContent = line.text;
      return element;
    }
    const head = document.createElement("span");
    head.className = "step-head";
    head.textContent = line.head;
    const parts = split(line.text, line.head);
    element.append(head, parts.before);
    if (parts.redex !== null) {
      const mark = document.createElement("mark");
      mark.className = "redex";
      mark.textContent = parts.redex;
      element.append(mark);
    }
    element.append(parts.after);
    return element;
  }

  // A trace's lines, shown in element; renderLater asks for a render at the next frame.
  function create(element, renderLater) {
    const head = [];
    const tail = [];
    let hidden = 0;
    let shownHead = 0;
    let tailChanged = false;
    let rebuild = false;
    let tailShownAt = -Infinity;
    let waiting = false;  // for a render renderLater was asked for
    const headBox = document.createElement("div");
    const hiddenLine = document.createElement("div");
    hiddenLine.className = "more";
    hiddenLine.hidden = true;
    const tailBox = document.createElement("div");
    element.append(headBox, hiddenLine, tailBox);

    // Takes away the lines of the steps from step on; the end line and "... N steps ..."
    // stay (no step is printed after them).
    function dropFrom(step) {
      const last = lines => lines.length > 0 ? lines[lines.length - 1].step : undefined;
      while (last(tail) >= step) {
        tail.pop();
        rebuild = true;
      }
      while (tail.length === 0 && last(head) >= step) {
        head.pop();
        rebuild = true;
      }
    }

    function showTail(now) {
      hiddenLine.hidden = hidden === 0;
      hiddenLine.textContent = `… ${hidden} more ${hidden === 1 ? "line" : "lines"} ` +
                               "(the page keeps the first and the last of a long trace) …";
      tailBox.replaceChildren(...tail.map(lineElement));
      tailChanged = false;
      tailShownAt = now;
    }

    return {
      add(text) {
        const line = kept(text);
        if (line.step >= 0) dropFrom(line.step);
        if (head.length < kHeadLines && tail.length === 0) {
          head.push(line);
          return;
        }
        tail.push(line);
        if (tail.length > kTailLines) {
          tail.shift();
          hidden++;
        }
        tailChanged = true;
      },
      render() {
        if (rebuild) {
          headBox.replaceChildren();
          shownHead = 0;
          tailChanged = true;
          rebuild = false;
        }
        for (; shownHead < head.length; shownHead++) headBox.append(lineElement(head[shownHead]));
        if (!tailChanged) return;
        const now = performance.now();
        if (hidden === 0 || now - tailShownAt >= kTailMilliseconds) {
          showTail(now);
        } else if (!waiting) {
          waiting = true;
          setTimeout(() => {
            waiting = false;
            renderLater();
          }, kTailMilliseconds - (now - tailShownAt));
        }
      },
      text: () => head.concat(tail).map(line => line.text).join("\n"),
    };
  }

  return {isTraceLine, create};
})();
