// The HTML file of `zelk porkchop --html`: the grid document it carries,
// drawn once the page has loaded.
(function () {
  'use strict';
  // After the browser has shown "Drawing the porkchop…".
  setTimeout(() => {
    ZelkPorkchop.readDocument(document.getElementById('zelk-grid').textContent).then((doc) => {
      window.zelkPage = ZelkPorkchop.show(document.getElementById('zelk-porkchop'), doc, {});
    }, (e) => {
      document.getElementById('zelk-porkchop').textContent = 'The grid of this page could not be read: ' + e.message;
    });
  }, 30);
})();
