// The input editor: a text area for one or more statements, with the history of what was
// sent (↑ ↓ at the first or last line, kept in the browser across reloads), the bracket
// that matches the one at the cursor shown (and a bracket that matches none), and Tab
// completion of the word before the cursor by the session's own tables, as at the console.
"use strict";

const Editor = (() => {
  const kHistoryKey = "mivo.history";
  const kHistoryLimit = 500;
  const kOpen = "([{";
  const kClose = ")]}";

  function loadHistory() {
    try {
      const entries = JSON.parse(localStorage.getItem(kHistoryKey) || "[]");
      return Array.isArray(entries) ? entries.filter(entry => typeof entry === "string") : [];
    } catch (error) {
      return [];
    }
  }

  // The positions of the bracket pair around the cursor, or of the one bracket at the
  // cursor that has no partner; brackets inside strings and comments do not count.
  function brackets(text, cursor) {
    const stack = [];
    const partner = new Map();
    const unmatched = new Set();
    let inString = false;
    let inComment = false;
    for (let i = 0; i < text.length; i++) {
      const c = text[i];
      if (inComment) {
        inComment = c !== ";";
      } else if (inString) {
        if (c === "\\") i++;
        else if (c === '"') inString = false;
      } else if (c === '"') {
        inString = true;
      } else if (c === "/" && text[i + 1] === "/") {
        inComment = true;
      } else if (kOpen.includes(c)) {
        stack.push(i);
      } else if (kClose.includes(c)) {
        const open = stack.pop();
        if (open === undefined || kOpen.indexOf(text[open]) !== kClose.indexOf(c)) {
          unmatched.add(i);
          if (open !== undefined) unmatched.add(open);
        } else {
          partner.set(open, i);
          partner.set(i, open);
        }
      }
    }
    for (const open of stack) unmatched.add(open);
    for (const at of [cursor - 1, cursor]) {
      if (partner.has(at)) return {pair: [Math.min(at, partner.get(at)),
                                          Math.max(at, partner.get(at))], unmatched};
    }
    return {pair: null, unmatched};
  }

  function create(textarea, mirror, choicesList, hooks) {
    const history = {entries: loadHistory(), index: 0, draft: ""};
    history.index = history.entries.length;

    function saveHistory() {
      try {
        localStorage.setItem(kHistoryKey, JSON.stringify(history.entries));
      } catch (error) {
        // Storage full or refused: the history stays in the page.
      }
    }

    function remember(text) {
      if (text.trim().length > 0 && history.entries[history.entries.length - 1] !== text) {
        history.entries.push(text);
        if (history.entries.length > kHistoryLimit) history.entries.shift();
        saveHistory();
      }
      history.index = history.entries.length;
      history.draft = "";
    }

    function recall(step) {
      const index = history.index + step;
      if (index < 0 || index > history.entries.length) return;
      if (history.index === history.entries.length) history.draft = textarea.value;
      history.index = index;
      textarea.value = index === history.entries.length ? history.draft : history.entries[index];
      const end = step < 0 ? 0 : textarea.value.length;
      textarea.setSelectionRange(end, end);
      update();
    }

    // The mirror behind the text area repeats its text with the brackets marked; the text
    // area's own text is drawn over it.
    function update() {
      const text = textarea.value;
      const found = brackets(text, textarea.selectionStart);
      const marks = new Map();
      for (const at of found.unmatched) marks.set(at, "unmatched");
      if (found.pair) for (const at of found.pair) marks.set(at, "match");
      mirror.replaceChildren();
      let from = 0;
      for (const at of [...marks.keys()].sort((a, b) => a - b)) {
        mirror.append(text.slice(from, at));
        const mark = document.createElement("mark");
        mark.className = marks.get(at);
        mark.textContent = text[at];
        mirror.append(mark);
        from = at + 1;
      }
      mirror.append(text.slice(from) + "\n");
      mirror.scrollTop = textarea.scrollTop;
      textarea.setAttribute("aria-invalid", String(found.unmatched.size > 0));
      resize();
    }

    function resize() {
      textarea.style.height = "auto";
      textarea.style.height = textarea.scrollHeight + 2 + "px";
    }

    function showChoices(choices) {
      choicesList.replaceChildren();
      choicesList.hidden = choices.length === 0;
      for (const choice of choices.slice(0, 60)) {
        const item = document.createElement("li");
        item.textContent = choice;
        choicesList.append(item);
      }
      if (choices.length > 60) {
        const more = document.createElement("li");
        more.textContent = `… ${choices.length - 60} more`;
        choicesList.append(more);
      }
    }

    function insert(text) {
      const start = textarea.selectionStart;
      textarea.setRangeText(text, start, textarea.selectionEnd, "end");
      update();
    }

    // Tab completes as the console does: one choice is put in whole (with a blank after it,
    // or the "/" of a directory), several put in what they share and are listed. Tab after a
    // blank, or with nothing to complete, moves on to the next control as usual.
    async function complete() {
      const typed = textarea.value.slice(0, textarea.selectionStart);
      const answer = await hooks.complete(typed);
      if (answer === null || answer.choices.length === 0) return false;
      if (textarea.value.slice(0, textarea.selectionStart) !== typed) return true;
      const choices = answer.choices;
      if (choices.length === 1) {
        const choice = choices[0];
        insert(choice.slice(answer.word.length) + (choice.endsWith("/") ? "" : " "));
        showChoices([]);
      } else {
        let shared = choices[0];
        for (const choice of choices) {
          while (!choice.startsWith(shared)) shared = shared.slice(0, -1);
        }
        insert(shared.slice(answer.word.length));
        showChoices(choices);
      }
      return true;
    }

    textarea.addEventListener("keydown", event => {
      if (event.key === "Enter" && !event.shiftKey && !event.isComposing) {
        if (hooks.submit()) event.preventDefault();
        return;  // without ";" Enter starts a new line, as the console reads on
      }
      if (event.key === "Tab" && !event.shiftKey && !event.ctrlKey && !event.altKey) {
        const before = textarea.value.slice(0, textarea.selectionStart);
        if (/[^\s;,]$/.test(before) && textarea.selectionStart === textarea.selectionEnd) {
          event.preventDefault();
          complete().then(done => {
            if (!done) hooks.noCompletion();
          });
        }
        return;
      }
      const before = textarea.value.slice(0, textarea.selectionStart);
      const after = textarea.value.slice(textarea.selectionEnd);
      if (event.key === "ArrowUp" && !before.includes("\n")) {
        event.preventDefault();
        recall(-1);
      } else if (event.key === "ArrowDown" && !after.includes("\n")) {
        event.preventDefault();
        recall(1);
      }
    });
    textarea.addEventListener("input", () => {
      showChoices([]);
      update();
    });
    for (const name of ["keyup", "click", "select"]) textarea.addEventListener(name, update);
    textarea.addEventListener("scroll", () => { mirror.scrollTop = textarea.scrollTop; });

    return {
      remember,
      update,
      get value() { return textarea.value; },
      set value(text) {
        textarea.value = text;
        showChoices([]);
        update();
      },
      clearHistory() {
        history.entries = [];
        history.index = 0;
        saveHistory();
      },
    };
  }

  return {create, brackets};
})();
