// Syntax colouring of mivo text: the examples shown on the page and the statements echoed in
// the transcript. It cuts words where the lexer does (blanks and ( ) [ | ] , ; { } : ")
// and gives each piece a class: comment, string, number, command, keyword, define,
// operator, punct or a plain name.
"use strict";

const Highlight = (() => {
  // One alternative per kind, tried in this order at every position.
  const kToken = new RegExp([
    String.raw`(?<comment>//[^;]*(?:;[^\n]*)?)`,  // the rest of the line after its ";" too
    String.raw`(?<string>"(?:[^"\\\n]|\\.)*"?)`,
    String.raw`(?<keyword>\blmb:|λ)`,
    String.raw`(?<define>:=|:#)`,
    String.raw`(?<punct>[()\[\]|,;{}:.])`,
    String.raw`(?<word>[^\s"()\[\]|,;{}:.]+(?:\.[0-9]+)?)`,
  ].join("|"), "gy");

  function wordKind(word) {
    if (/^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$/.test(word)) return "number";
    if (word.startsWith("@")) return "command";
    if (/^[^A-Za-z0-9_]+$/.test(word) || /^\$[^A-Za-z0-9_]/.test(word)) return "operator";
    return null;
  }

  // Appends text to parent as text nodes and <span class="hl-KIND"> pieces.
  function into(parent, text) {
    let plain = "";
    const flush = () => {
      if (plain) parent.append(plain);
      plain = "";
    };
    let at = 0;
    while (at < text.length) {
      kToken.lastIndex = at;
      const match = kToken.exec(text);
      if (match === null) {  // a blank, or a character no token takes
        plain += text[at++];
        continue;
      }
      const groups = match.groups;
      const kind = groups.word !== undefined ? wordKind(groups.word)
                   : Object.keys(groups).find(name => groups[name] !== undefined);
      if (kind === null) {
        plain += match[0];
      } else {
        flush();
        const span = document.createElement("span");
        span.className = "hl-" + kind;
        span.textContent = match[0];
        parent.append(span);
      }
      at += match[0].length;
    }
    flush();
    return parent;
  }

  return {into};
})();
