// The page script: in every frame of every page, in a script world of its own that the page's
// scripts cannot see or call. The build puts the page protocol's calls and reports in place of
// the PROTOCOL mark below (platform/PageProtocol.json says what each does) and embeds the text
// in the program; each other mark in double braces takes its value from the settings table
// when the program starts.
//
// When the page replaces the access-key field that a step focused, the focus follows to its
// replacement, and whatever was typed into the old field since then is typed into the new one
// through the editor, with the input events typing makes.
//
// On each trusted Enter key-down the script asks for a window at the table's forget-keys
// address, which makes the engine let go of its records of the key events passed to the page;
// the program refuses that window without a notice, so the request never reaches the page.
//
// The script adds nothing to the page's document: no node, frame, window, request or history
// entry. Its listeners and observers belong to its own world.
(function () {
  'use strict';
  {{PROTOCOL}}

  var KEY = PROTOCOL.api;
  var top = window === window.top;

  var reports = protocolReports(function (message) {
    try {
      window.webkit.messageHandlers[PROTOCOL.reportHandler].postMessage(message);
    } catch (e) {
      // The program is gone or the frame is being torn down: nobody to tell.
    }
  });

  // Rewriting the document (document.open) runs this script again and drops the listeners:
  // the same object comes back and its listener is added again.
  var existing = Object.prototype.hasOwnProperty.call(window, KEY) ? window[KEY] : null;
  if (existing) {
    existing.arm();
    if (top) existing.hello();
    return;
  }

  var waiting = null;
  var unloading = false;
  var watched = null;
  var typedBefore = '';
  var observer = null;
  var performing = false;
  // The key the last donation sent, while it is still in its field: the next key typed there
  // replaces it, as an operator selects the old key and types over it.
  var donated = null;
  // The donation's Enter was taken: its keypress and release are not the page's either.
  var swallowing = false;
  // A page the history brought back (back, forward) can come with the last key still in its
  // field, put back by the engine: the first character typed there replaces it, as after a
  // donation.
  var restored = false;
  try {
    restored = performance.getEntriesByType('navigation')[0].type === 'back_forward';
  } catch (e) {
    // No timing entry: a document written by script.
  }

  function find(name, index) {
    return index >= 0 ? named(name, index)[0] || null : null;
  }

  // What became of the last steps: a click that found no element, a focus step that left no
  // element of ours with the focus, a click the page's own validation refused.
  var outcome = {missedClick: false, focused: null, refused: false};

  function run(steps) {
    // What the page does to the field during our own steps is not the operator's typing: the
    // focus step that follows puts the focus where it belongs.
    performing = true;
    outcome = {missedClick: false, focused: null, refused: false};
    // A page left for a navigation that brought no document (204, a refused download) stays:
    // only a leaving that these steps start counts.
    unloading = false;
    // A form's validation that stops a submission tells each field it refused, in the click.
    var onInvalid = function (event) {
      if (event.isTrusted) outcome.refused = true;
    };
    document.addEventListener('invalid', onInvalid, true);
    try {
      runSteps(steps);
    } finally {
      document.removeEventListener('invalid', onInvalid, true);
      performing = false;
    }
  }

  function runSteps(steps) {
    for (var i = 0; i < steps.length; i++) {
      var step = steps[i];
      if (step.call === 'focus') {
        outcome.focused = null;
        outcome.focusAsked = true;
      }
      var element = step.call === 'focus' ? focusFirst(step.name, step.index)
                                          : find(step.name, step.index);
      if (step.call === 'withhold') {
        // An Enter with nothing typed since the last donation: its button is not clicked, and
        // where it is there, the Enter is not the page's either.
        if (!element) {
          outcome.missedClick = true;
          return;
        }
        outcome.withheld = true;
        continue;
      }
      if (!element || typeof element[step.call] !== 'function') {
        if (step.call === 'click') outcome.missedClick = true;
        return;
      }
      if (step.call === 'focus') {
        outcome.focused = element;
        watch(element, step.name, step.index);
        continue;
      }
      try {
        element[step.call]();
      } catch (e) {
        return;
      }
    }
  }

  // An element the operator can type into now: not read-only, disabled or hidden.
  function takesTyping(element) {
    if (element.disabled || element.readOnly || element.hidden) return false;
    if (element.isContentEditable) return true;
    if (typeof element.value !== 'string' || element.type === 'hidden') return false;
    return element.getClientRects().length > 0;
  }

  // The elements of that name from `index` on.
  function named(name, index) {
    var quoted = '"' + CSS.escape(name) + '"';
    var found = document.querySelectorAll('[id=' + quoted + '],[name=' + quoted + ']');
    return Array.prototype.slice.call(found, Math.max(index, 0));
  }

  // The element of that name that takes the focus: the first from `index` on that accepts
  // typing (a hidden input, or a read-only box that shows the last key, before the field
  // does not).
  function focusFirst(name, index) {
    var found = named(name, index);
    for (var i = 0; i < found.length; i++) {
      var element = found[i];
      if (typeof element.focus !== 'function' || !takesTyping(element)) continue;
      try {
        element.focus();
      } catch (e) {
        continue;
      }
      if (document.activeElement === element) return element;
    }
    return null;
  }

  function lostFocus() {
    if (outcome.focused === null) return outcome.focusAsked === true;
    var held = watched ? watched.element : outcome.focused;
    return document.activeElement !== held;
  }

  // A page that re-renders the part holding the field takes the focus away from the field just
  // focused; the focus, and what was typed since, follow to the field that replaced it.
  function watch(element, name, index) {
    watched = {element: element, name: name, index: index};
    typedBefore = typeof element.value === 'string' ? element.value : '';
    if (!observer) {
      // An observer of this script's world: the page's own observers never see it.
      observer = new MutationObserver(follow);
      observer.observe(document, {childList: true, subtree: true});
    }
  }

  function follow() {
    if (performing || !watched || watched.element.isConnected) return;
    var old = watched.element;
    var replacement = find(watched.name, watched.index);
    if (!replacement || replacement === old) return;
    var active = document.activeElement;
    if (active && active !== document.body && active !== document.documentElement) {
      // The focus went somewhere of the page's choosing.
      watched = null;
      return;
    }
    var typed = typeof old.value === 'string' ? old.value : '';
    if (typed.indexOf(typedBefore) === 0) typed = typed.slice(typedBefore.length);
    try {
      replacement.focus();
      retype(replacement, typed);
    } catch (e) {
      return;
    }
    watch(replacement, watched.name, watched.index);
    typedBefore = '';
    // The new field can come with the donated key in it (seen on WebKitGTK 2.52: a field the
    // page re-made in place had the old one's text): the next key replaces it there too.
    if (donated && donated.element === old) donated = {element: replacement, value: donated.value};
  }

  // Typed again through the editor, one character at a time, so that the page gets the same
  // beforeinput and input events as from a person's typing: a page that keeps the field's text
  // in its own script state sees it.
  function retype(field, text, keepSelection) {
    if (document.activeElement !== field) return;
    if (!keepSelection && typeof field.setSelectionRange === 'function' &&
        typeof field.value === 'string') {
      field.setSelectionRange(field.value.length, field.value.length);
    }
    for (var i = 0; i < text.length; i++) {
      if (!document.execCommand('insertText', false, text.charAt(i))) return;
    }
  }

  // After the steps, and after the tasks they queued (a navigation the click asked for is
  // requested from a task), so that the program has seen that request before this report.
  function done(id, field) {
    if (!id) return;
    var refused = outcome.refused;
    afterQueuedTasks(0, function () {
      // A key the page refused stays for good: nothing to wait for.
      whileKeyStays(refused ? null : field, function () {
        reports.done(id, outcome.missedClick, lostFocus(), refused, false);
      });
    });
  }

  // After the tasks queued so far, and those they queue in turn; `wait` ms later still.
  function afterQueuedTasks(wait, then) {
    setTimeout(function () { setTimeout(then, 0); }, wait);
  }

  // A click that leaves the donated key in its field has not answered yet: the page clears or
  // re-renders it from a timer of its own, and keys typed meanwhile would join the old key.
  // Waited for while the page stays, up to KEY_STAYS_MS: a page that keeps the key for good
  // gets the keys after that, as before.
  var KEY_STAYS_MS = {{KEY_STAYS_MS}};
  function whileKeyStays(field, then) {
    var since = performance.now();
    (function check() {
      if (!field || unloading || !field.element.isConnected ||
          field.element.value !== field.value || performance.now() - since >= KEY_STAYS_MS) {
        then();
        return;
      }
      setTimeout(check, {{KEY_STAYS_CHECK_MS}});
    })();
  }

  // The key in the field the Enter was typed in, as the Enter finds it.
  function keyTyped() {
    var field = document.activeElement;
    if (!field || typeof field.value !== 'string' || field.value === '') return null;
    return {element: field, value: field.value};
  }

  // Once more, after the tasks queued meanwhile: an answer's handler runs once the answer has
  // come. `wait` a little longer: the engine tells the program of a request the click sent a
  // few milliseconds after the click.
  function again(id, wait) {
    afterQueuedTasks(wait, function () {
      reports.done(id, false, false, false, false);
    });
  }

  // True when the steps clicked their element: a donation.
  function perform(entry, field) {
    run(entry.steps);
    var clicked = !outcome.missedClick && entry.steps.some(function (step) {
      return step.call === 'click';
    });
    done(entry.id, clicked ? field : null);
    return clicked;
  }

  // The Enter's steps, when the program sent them ahead. True when the Enter donated, or was
  // a scan's that the page set aside.
  function take() {
    var entry = waiting;
    waiting = null;
    if (!entry) return false;
    if (entry.scan) {
      var aside = setAside(entry, !holdsScan(entry));
      if (aside === 'named') return false;
      if (aside) return true;
    }
    if (!entry.scan && !holdsTyped(entry)) {
      setAside({id: entry.id, steps: entry.steps, scan: entry.typed}, true);
      return true;
    }
    var field = keyTyped();
    var clicked = perform(entry, field);
    // A withheld Enter leaves the last donation's key to be replaced by the next one.
    if (outcome.withheld) return true;
    donated = clicked ? field : null;
    return clicked;
  }

  // The element that has the keyboard, inside frames of the same origin.
  function deepActive() {
    var active = document.activeElement;
    try {
      while (active && active.contentDocument && active.contentDocument.activeElement) {
        active = active.contentDocument.activeElement;
      }
    } catch (e) {
      // A frame of another origin.
    }
    return active;
  }

  function takesText(element) {
    return !!element && (element.isContentEditable ||
                         (typeof element.value === 'string' && element.type !== 'button' &&
                          element.type !== 'submit' && element.type !== 'reset'));
  }

  // What is donated is what was scanned: the access-key field holds the scan's characters, and
  // nothing else, when its Enter comes (the page's own formatting aside). Where it does not (a
  // click moved the focus in the middle of the scan, a timer of the page cleared the field, a
  // key was left in it), the field is made to hold it through the editor, so that the page's
  // input handlers run. True when the field holds it; false: the scan is named, not clicked.
  function holdsScan(entry) {
    var click = entry.steps.filter(function (step) { return step.call === 'click'; })[0];
    var focus = entry.steps.filter(function (step) { return step.call === 'focus'; })[0];
    if (!click || !focus || !find(click.name, click.index)) return true;
    var field = deepActive();
    if (named(focus.name, focus.index).indexOf(field) < 0 || !takesTyping(field)) {
      field = focusFirst(focus.name, focus.index);
    }
    if (!field || typeof field.value !== 'string') return false;
    if (bare(field.value) === bare(entry.scan)) return true;
    try {
      field.focus();
      if (typeof field.select === 'function') field.select();
      performing = true;
      field.ownerDocument.execCommand('insertText', false, entry.scan);
    } catch (e) {
      // A field without a selection: it is not made to hold the scan.
    } finally {
      performing = false;
    }
    return bare(field.value) === bare(entry.scan);
  }

  // The characters typed since the last donation went to no field (a click on the page took
  // the focus away), and the access-key field still holds the key that donation sent: the
  // click would send that key again. The field is given the typed characters through the
  // editor instead. True when the click may run.
  function holdsTyped(entry) {
    var focus = entry.steps.filter(function (step) { return step.call === 'focus'; })[0];
    if (!donated || !entry.typed || !focus || takesText(deepActive())) return true;
    var field = donated.element;
    if (!field.isConnected || field.value !== donated.value ||
        named(focus.name, focus.index).indexOf(field) < 0) {
      return true;
    }
    try {
      field.focus();
      if (typeof field.select === 'function') field.select();
      performing = true;
      field.ownerDocument.execCommand('insertText', false, entry.typed);
    } catch (e) {
      // Not made to hold them: the click does not run.
    } finally {
      performing = false;
    }
    return bare(field.value) === bare(entry.typed);
  }

  // A key without the page's formatting characters (spaces a mask inserts, dots, dashes).
  function bare(text) {
    return String(text).replace(/[^0-9A-Za-z]/g, '');
  }

  // A scan is not sent with a form of another kind (a sign-in page has no donate button), nor
  // lost without a word (no field took its characters, or the field could not be made to hold
  // it: `unheld`): the page takes it back out of the field, the Enter goes no further and the
  // program names the key. True when it did so.
  function setAside(entry, unheld) {
    var holder = deepActive();
    var typed = takesText(holder);
    var click = entry.steps.filter(function (step) { return step.call === 'click'; })[0];
    // A page the operator opened without the donate button is a plain browser's: its field
    // keeps what was typed, its Enter goes on.
    var buttonThere = !!click && !!find(click.name, click.index);
    if (!unheld && typed && (buttonThere || entry.own)) return false;
    if (!buttonThere && entry.own) {
      // No field took it: lost there as in any browser, and named; the Enter is the page's.
      reports.done(entry.id, true, false, false, true);
      waiting = null;
      return 'named';
    }
    if (typed) {
      takeBack(holder, entry.scan);
    } else {
      // The next scan lands in the field.
      run(entry.steps.filter(function (step) { return step.call === 'focus'; }));
    }
    donated = null;
    reports.done(entry.id, true, false, false, true);
    return true;
  }

  // Deleted through the editor, so that the page's own script state loses it too.
  function takeBack(field, scan) {
    var value = field.value;
    if (typeof value !== 'string' || value.slice(value.length - scan.length) !== scan) return;
    try {
      field.setSelectionRange(value.length - scan.length, value.length);
      if (field.ownerDocument.execCommand('delete')) return;
    } catch (e) {
      // A field without a selection (a number): its value is set instead.
    }
    field.value = value.slice(0, value.length - scan.length);
  }

  // Settles when the field is there and takes typing: an answer page may keep it disabled
  // for a moment ("please wait"). Not longer than FIELD_WAIT_MS, within the program's bound.
  var FIELD_WAIT_MS = {{FIELD_WAIT_MS}};
  function whenTypable(steps, then) {
    var focus = steps.filter(function (step) { return step.call === 'focus'; })[0];
    if (!focus) return then();
    var since = performance.now();
    (function check() {
      var found = named(focus.name, focus.index);
      var disabledOnly = found.length > 0 && !found.some(takesTyping) &&
                         found.some(function (element) { return element.disabled; });
      if (!disabledOnly || performance.now() - since >= FIELD_WAIT_MS) return then();
      setTimeout(check, {{FIELD_WAIT_CHECK_MS}});
    })();
  }

  function parsed() {
    return document.readyState !== 'loading';
  }

  // The steps of a new page, once it can take them: parsed, and the first step's element there.
  // A page that builds its field from script after parsing is waited for until it has loaded.
  function settle(entry) {
    if (!parsed()) {
      document.addEventListener('DOMContentLoaded', function () { settle(entry); }, {once: true});
      return;
    }
    var first = entry.steps[0];
    if (!first || find(first.name, first.index) || document.readyState === 'complete') {
      afterOwnFocus(function () { whenTypable(entry.steps, function () { settled(entry); }); });
      return;
    }
    var finished = false;
    var finish = function () {
      if (finished) return;
      finished = true;
      waitForField.disconnect();
      window.removeEventListener('load', onLoad, true);
      afterOwnFocus(function () { whenTypable(entry.steps, function () { settled(entry); }); });
    };
    var waitForField = new MutationObserver(function () {
      if (find(first.name, first.index)) finish();
    });
    var onLoad = function (event) {
      if (event.target === document) finish();
    };
    waitForField.observe(document, {childList: true, subtree: true});
    window.addEventListener('load', onLoad, true);
  }

  // A page the operator opened keeps the focus it placed in a text field of its own.
  function settled(entry) {
    if (entry.ownFocus && takesText(deepActive())) entry = {id: entry.id, steps: []};
    perform(entry);
  }

  // After the page has placed its own focus: an autofocus is applied when the page is next
  // drawn, before its animation frame callbacks.
  function afterOwnFocus(then) {
    var ran = false;
    var once = function () {
      if (ran) return;
      ran = true;
      setTimeout(then, 0);
    };
    requestAnimationFrame(once);
    // A page that is not drawn (a hidden window) gets no animation frame.
    setTimeout(once, {{OWN_FOCUS_LATEST_MS}});
  }

  // The engine also keeps a record of every key event it passed to the page, in the program's
  // process, for as long as the page stays, and drops them all when the page asks for a
  // window while a key it passed is being handled. The request stops in the program, which
  // refuses the window and tells nobody: the page gets no window, no node, no event, and keeps
  // its user activation.
  function forgetKeys() {
    try {
      window.open('{{FORGET_KEYS_ADDRESS}}');
    } catch (e) {
      // A frame sandboxed without popups: its records stay until the page goes.
    }
  }

  // Registered before any script of the page runs, and in the capture phase on the window, so
  // it runs before every listener the page can add for this key.
  function onKeyDown(event) {
    if (!event.isTrusted) return;
    if (!isEnter(event)) {
      keepForField(event);
      return;
    }
    swallowing = false;
    if (event.altKey) return;
    var donation = false;
    try {
      donation = handOver();
    } finally {
      forgetKeys();
    }
    // The donation's Enter is the donation: the page's own Enter handling (its key handlers,
    // a form's implicit submission) would send the same key again.
    if (donation) {
      swallowing = true;
      swallow(event);
    }
  }

  function isEnter(event) {
    return event.key === 'Enter' || event.keyCode === 13;
  }

  function swallow(event) {
    event.preventDefault();
    event.stopImmediatePropagation();
  }

  // The keypress and the release of a donation's Enter.
  function onKeyRest(event) {
    if (!event.isTrusted || !swallowing || !isEnter(event)) return;
    if (event.type === 'keyup') swallowing = false;
    swallow(event);
  }

  function typesCharacter(event) {
    return !event.ctrlKey && !event.metaKey && !event.altKey && typeof event.key === 'string' &&
           event.key.length === 1;
  }

  // The first character typed after a donation: where the donated key is still in its field
  // (the page kept or refused it, or answered with a file or with nothing), it replaces the
  // key, as an operator selects the old key and types over it. A key that edits first (an
  // arrow, Home, Backspace) keeps it, for the person correcting it.
  var EDITS = /^(Backspace|Delete|Home|End|ArrowLeft|ArrowRight|ArrowUp|ArrowDown)$/;
  function replaceLeftover(event, field) {
    if (restored && (typesCharacter(event) || EDITS.test(event.key))) {
      if (!donated && typesCharacter(event)) donated = restoredKey(field);
      restored = false;
    }
    var left = donated;
    if (!left) return;
    // Keys that reach no field leave the key there as it is: the next Enter must not send it
    // again (holdsTyped).
    if (field !== left.element && !takesText(field)) return;
    if (!typesCharacter(event)) {
      if (EDITS.test(event.key)) donated = null;
      return;
    }
    donated = null;
    if (field !== left.element || field.value !== left.value) return;
    if (typeof field.setSelectionRange === 'function') {
      field.setSelectionRange(0, field.value.length);
    }
  }

  // Text the engine put back into a field of a page brought back by the history.
  function restoredKey(field) {
    if (!field || typeof field.value !== 'string' || field.value === '' ||
        field.value === field.defaultValue) {
      return null;
    }
    return {element: field, value: field.value};
  }

  // The keys after a donation were typed for the access-key field: when the page moved the
  // focus elsewhere by itself (a timer its click set off), a character goes into the field
  // all the same, through the editor. Tab or a click of the operator's ends it.
  function keepForField(event) {
    if (watched && event.key === 'Tab') {
      watched = null;
      donated = null;
      return;
    }
    var field = watched && watched.element;
    if (!field || !typesCharacter(event) || !field.isConnected ||
        document.activeElement === field) {
      replaceLeftover(event, document.activeElement);
      return;
    }
    event.preventDefault();
    try {
      field.focus();
    } catch (e) {
      return;
    }
    replaceLeftover(event, field);
    retype(field, event.key, true);
  }

  // A paste into the field that still holds the last donation's key replaces it, as typing does.
  function onPaste(event) {
    if (!event.isTrusted || !donated) return;
    var field = event.target;
    var left = donated;
    donated = null;
    if (field !== left.element || field.value !== left.value) return;
    if (typeof field.setSelectionRange === 'function') {
      field.setSelectionRange(0, field.value.length);
    }
  }

  function onPointerDown(event) {
    if (event.isTrusted && watched && event.target !== watched.element) watched = null;
  }

  // True when the Enter donated.
  function handOver() {
    if (top) return take();
    // The key was typed inside a frame: the action belongs to the top document.
    try {
      return window.top[KEY].take();
    } catch (e) {
      // A frame of another origin cannot reach the top document; the program can, but not
      // before the Enter has gone on.
    }
    reports.enter();
    return false;
  }

  // A top document with this script is live; the program learns when it has been parsed.
  function hello() {
    reports.hello();
    var tell = function () { reports.parsed(); };
    if (parsed()) {
      tell();
    } else {
      document.addEventListener('DOMContentLoaded', tell, {once: true});
    }
  }

  function onBeforeUnload() { unloading = true; }
  // A page the history brings back from memory keeps this script's state: it says hello again.
  function onPageShow(event) {
    unloading = false;
    if (!event.persisted) return;
    restored = true;
    if (top) hello();
  }

  function arm() {
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keypress', onKeyRest, true);
    window.addEventListener('keyup', onKeyRest, true);
    window.addEventListener('pointerdown', onPointerDown, true);
    window.addEventListener('paste', onPaste, true);
    window.addEventListener('beforeunload', onBeforeUnload, true);
    window.addEventListener('pageshow', onPageShow, true);
  }

  // The program's calls, named and unpacked by the protocol's table; arm and hello are the
  // script's own, for its next run in a rewritten document.
  var api = protocolCalls({
    run: function (id, steps) { arm(); perform({id: id, steps: steps}); },
    expect: function (id, steps, scan, own, typed) {
      arm();
      waiting = {id: id, steps: steps, scan: scan, own: own, typed: typed};
    },
    settle: function (id, steps) { arm(); settle({id: id, steps: steps}); },
    arrive: function (id, steps) { arm(); settle({id: id, steps: steps, ownFocus: true}); },
    take: take,
    confirm: function (id) { reports.confirmAnswered(id, unloading); },
    recheck: function (id, late) {
      if (late) {
        again(id, {{RECHECK_LATER_MS}});
      } else {
        again(id, 0);
      }
    }
  });
  api.arm = arm;
  api.hello = hello;
  Object.defineProperty(window, KEY, {value: Object.freeze(api)});
  arm();
  if (top) hello();
})();
