// The HTML file of `zelk porkchop --html`: the grid document it carries,
// drawn once the page has loaded.
(function () {
  'use strict';
  // After the browser has shown "Drawing the porkchop…".
  setTimeout(() => {
    const doc = ZelkPorkchop.readDocument(document.getElementById('zelk-grid').textContent);
    window.zelkPage = ZelkPorkchop.show(document.getElementById('zelk-porkchop'), doc, {});
  }, 30);
})();
