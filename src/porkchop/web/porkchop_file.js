// The HTML file of `zelk porkchop --html`: the grid document it carries,
// drawn once the page has loaded.
(function () {
  'use strict';
  const doc = JSON.parse(document.getElementById('zelk-grid').textContent);
  window.zelkPage = ZelkPorkchop.show(document.getElementById('zelk-porkchop'), doc, {});
})();
