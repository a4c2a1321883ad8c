// The work that outlives the page: the session kept in the browser's storage after every
// statement (its listing, mode and bounds, and the session as typed), and the session as
// typed packed into a link's fragment (deflated, base64url), which never leaves the browser.
//
// The session as typed is a list of what was sent to it, in order: {text} for the texts
// typed (and the answers to its questions), and the files the page wrote into the module
// before reading them ({file: name, data: text}); an answer at a step of "@step" is
// {text, step: true}.
"use strict";

const Persist = (() => {
  const kSessionKey = "mivo.session";
  const kShareKey = "s";

  function loadSession() {
    try {
      const stored = JSON.parse(localStorage.getItem(kSessionKey) || "null");
      if (stored === null || typeof stored.listing !== "string" ||
          !Array.isArray(stored.typed) || typeof stored.state !== "object") return null;
      return stored;
    } catch (error) {
      return null;
    }
  }

  // False when the storage refused it (full, or turned off).
  function saveSession(listing, state, typed) {
    try {
      localStorage.setItem(kSessionKey, JSON.stringify({listing, state, typed}));
      return true;
    } catch (error) {
      return false;
    }
  }

  function forgetSession() {
    try {
      localStorage.removeItem(kSessionKey);
    } catch (error) {
      // No storage: nothing is kept.
    }
  }

  // Whether the browser lets the page keep anything (it may refuse all access to storage).
  function available() {
    try {
      return typeof localStorage.getItem("mivo.session") !== "undefined";
    } catch (error) {
      return false;
    }
  }

  // A text kept under key, or "" (none, or no storage).
  function readText(key) {
    try {
      return localStorage.getItem(key) || "";
    } catch (error) {
      return "";
    }
  }

  // The session as typed, as a file the console reads back: the texts in order, each on
  // lines of its own, a file read by "@fread" with the name it was read by. The answers to
  // the questions of a file read come from the terminal at the console, not from this file:
  // when they were all yes, "@warn;" before and after the text turns the questions off for
  // it, which redefines alike; otherwise the console asks them again. The answers at the steps
  // of "@step" are left out: with its statements from a file, the console traces the term.
  function typedText(typed) {
    const texts = [];
    typed.forEach((entry, i) => {
      if (entry.text === undefined || entry.terminal || entry.step) return;
      const text = entry.text.replace(/\n?$/, "\n");
      const answers = [];
      for (const next of typed.slice(i + 1)) {  // up to the next text typed
        if (next.text !== undefined && !next.terminal && !next.step) break;
        if (next.terminal) answers.push(next.text.trim().toLowerCase());
      }
      const allYes = answers.length > 0 && answers.every(answer => /^y(es)?$/.test(answer));
      texts.push(allYes ? `@warn;\n${text}@warn;\n` : text);
    });
    return texts.join("");
  }

  async function pipe(bytes, transform) {
    const stream = new Blob([bytes]).stream().pipeThrough(transform);
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  function toBase64Url(bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }

  function fromBase64Url(text) {
    const binary = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
    return Uint8Array.from(binary, c => c.charCodeAt(0));
  }

  async function shareFragment(typed) {
    const json = new TextEncoder().encode(JSON.stringify({typed}));
    return `#${kShareKey}=` + toBase64Url(await pipe(json, new CompressionStream("deflate-raw")));
  }

  // The session as typed in a fragment made by shareFragment, null when there is none; a
  // fragment that does not unpack throws.
  async function readFragment(hash) {
    const match = new RegExp(`^#${kShareKey}=([A-Za-z0-9_-]+)$`).exec(hash);
    if (match === null) return null;
    const json = await pipe(fromBase64Url(match[1]), new DecompressionStream("deflate-raw"));
    const shared = JSON.parse(new TextDecoder().decode(json));
    if (!Array.isArray(shared.typed)) throw new Error("no session in the link");
    return shared.typed.filter(entry => typeof entry.text === "string" ||
                                        (typeof entry.file === "string" &&
                                         typeof entry.data === "string"));
  }

  return {loadSession, saveSession, forgetSession, available, readText, typedText, shareFragment,
          readFragment};
})();
