#include "platform/gtk/PageScript.h"

namespace platform::gtk {

const char* const kPageScript = R"JS(
(function () {
  'use strict';
  var KEY = '__varqueloDonation';
  if (Object.prototype.hasOwnProperty.call(window, KEY)) return;
  var waiting = [];

  function find(name, index) {
    var quoted = '"' + CSS.escape(name) + '"';
    var found = document.querySelectorAll('[id=' + quoted + '],[name=' + quoted + ']');
    return index >= 0 && index < found.length ? found[index] : null;
  }

  function run(steps) {
    for (var i = 0; i < steps.length; i++) {
      var step = steps[i];
      var element = find(step.name, step.index);
      if (!element || typeof element[step.call] !== 'function') return false;
      try {
        element[step.call]();
      } catch (e) {
        return false;
      }
    }
    return true;
  }

  function take() {
    if (waiting.length > 0) run(waiting.shift());
  }

  // Registered before any script of the page runs, and in the capture phase on the window, so
  // it runs before every listener the page can add for this key.
  window.addEventListener('keydown', function (event) {
    if (!event.isTrusted || event.altKey) return;
    if (event.key !== 'Enter' && event.keyCode !== 13) return;
    if (window === window.top) {
      take();
      return;
    }
    // The key was typed inside a frame: the action belongs to the top document.
    try {
      window.top[KEY].take();
    } catch (e) {
      // A frame of another origin cannot reach the top document.
    }
  }, true);

  Object.defineProperty(window, KEY, {
    value: Object.freeze({
      run: run,
      expect: function (steps) { waiting.push(steps); },
      take: take
    })
  });
})();
)JS";

}  // namespace platform::gtk
