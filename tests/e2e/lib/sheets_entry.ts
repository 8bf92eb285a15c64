// Test page script: the sheet module on the real page, published for the test to drive.
// Escape is bound as the page's key handler binds it (document, capture phase: with a
// sheet open it closes the sheet and prevents the default), standing in for the keyboard area.
import * as sheets from "../../../src/renderer/sheets";

declare global {
  interface Window {
    sheets: typeof sheets;
    answers: unknown[];
  }
}

window.sheets = sheets;
window.answers = [];
document.addEventListener(
  "keydown",
  (e) => {
    if (e.key === "Escape" && sheets.isOpen()) {
      e.preventDefault();
      sheets.dismiss();
    }
  },
  true,
);
