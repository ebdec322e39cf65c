#include "platform/gtk/PageScript.h"

namespace platform::gtk {

const char* const kPageScript = R"JS(
(function () {
  'use strict';
  var KEY = '__varqueloDonation';
  var top = window === window.top;

  function report(message) {
    try {
      window.webkit.messageHandlers.varquelo.postMessage(message);
    } catch (e) {
      // The program is gone or the frame is being torn down: nobody to tell.
    }
  }

  // Rewriting the document (document.open) runs this script again and drops the listeners:
  // the same object comes back and its listener is added again.
  var api = Object.prototype.hasOwnProperty.call(window, KEY) ? window[KEY] : null;
  if (api) {
    api.arm();
    if (top) report({type: 'hello'});
    return;
  }

  var waiting = null;
  var unloading = false;
  var watched = null;
  var typedBefore = '';
  var observer = null;
  var performing = false;

  function find(name, index) {
    var quoted = '"' + CSS.escape(name) + '"';
    var found = document.querySelectorAll('[id=' + quoted + '],[name=' + quoted + ']');
    return index >= 0 && index < found.length ? found[index] : null;
  }

  function run(steps) {
    // What the page does to the field during our own steps is not the operator's typing: the
    // focus step that follows puts the focus where it belongs.
    performing = true;
    try {
      runSteps(steps);
    } finally {
      performing = false;
    }
  }

  function runSteps(steps) {
    for (var i = 0; i < steps.length; i++) {
      var step = steps[i];
      var element = find(step.name, step.index);
      if (!element || typeof element[step.call] !== 'function') return;
      try {
        element[step.call]();
      } catch (e) {
        return;
      }
      if (step.call === 'focus') watch(element, step.name, step.index);
    }
  }

  // A page that re-renders the part holding the field takes the focus away from the field just
  // focused; the focus, and what was typed since, follow to the field that replaced it.
  function watch(element, name, index) {
    watched = {element: element, name: name, index: index};
    typedBefore = typeof element.value === 'string' ? element.value : '';
    if (!observer) {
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
      if (typed !== '' && typeof replacement.value === 'string') {
        replacement.value = typed;
        if (typeof replacement.setSelectionRange === 'function') {
          replacement.setSelectionRange(typed.length, typed.length);
        }
      }
    } catch (e) {
      return;
    }
    watch(replacement, watched.name, watched.index);
    typedBefore = '';
  }

  // After the steps, and after the tasks they queued (a navigation the click asked for is
  // requested from a task), so that the program has seen that request before this report.
  function done(id) {
    if (!id) return;
    setTimeout(function () {
      setTimeout(function () {
        report({type: 'done', id: id});
        forgetTyping();
      }, 0);
    }, 0);
  }

  // The engine keeps an undo record of everything typed into a page for as long as the page
  // stays, here and in the program, some 40 KB per access key; it lets go of the records only
  // when a frame of the page closes. A hidden frame made after each donation, and dropped once
  // it has loaded, closes one: the record of a key already donated is of no use to anyone. It
  // loads a document of its own, because the engine keeps, for as long as the page stays, a
  // record of every load it was asked for that ended neither loaded nor failed. The program lets
  // the frame load and tells nobody of it.
  function forgetTyping() {
    var holder = document.documentElement;
    if (!holder) return;
    var frame = document.createElement('iframe');
    frame.hidden = true;
    var drop = function () { frame.remove(); };
    frame.addEventListener('load', drop);
    // A page whose rules forbid the frame's document never sees it load.
    setTimeout(drop, 5000);
    frame.src = 'data:text/plain,varquelo-forget-typing';
    holder.appendChild(frame);
  }

  function perform(entry) {
    run(entry.steps);
    done(entry.id);
  }

  function take() {
    var entry = waiting;
    waiting = null;
    if (entry) perform(entry);
  }

  // The engine also keeps a record of every key event it passed to the page, in the program's
  // process, and drops them all when the page asks for a window while a key it passed is being
  // handled. The program refuses this window and tells nobody of it.
  function forgetKeys() {
    try {
      window.open('about:blank#varquelo-forget-keys');
    } catch (e) {
      // A frame sandboxed without popups: its records stay until the page goes.
    }
  }

  // Registered before any script of the page runs, and in the capture phase on the window, so
  // it runs before every listener the page can add for this key.
  function onKeyDown(event) {
    if (!event.isTrusted || event.altKey) return;
    if (event.key !== 'Enter' && event.keyCode !== 13) return;
    try {
      handOver();
    } finally {
      forgetKeys();
    }
  }

  function handOver() {
    if (top) {
      take();
      return;
    }
    // The key was typed inside a frame: the action belongs to the top document.
    try {
      window.top[KEY].take();
      return;
    } catch (e) {
      // A frame of another origin cannot reach the top document; the program can.
    }
    report({type: 'enter'});
  }

  function onBeforeUnload() { unloading = true; }
  function onPageShow() { unloading = false; }

  function arm() {
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('beforeunload', onBeforeUnload, true);
    window.addEventListener('pageshow', onPageShow, true);
  }

  Object.defineProperty(window, KEY, {
    value: Object.freeze({
      run: function (id, steps) { arm(); perform({id: id, steps: steps}); },
      expect: function (id, steps) { arm(); waiting = {id: id, steps: steps}; },
      take: take,
      ping: function (id) { report({type: 'pong', id: id, unloading: unloading}); },
      arm: arm
    })
  });
  arm();
  if (top) report({type: 'hello'});
})();
)JS";

}  // namespace platform::gtk
