// Test page script: the sheet module on the real page, published for the test to drive,
// with Escape bound the way the page's key handler binds it (document, capture phase).
import * as sheets from "../../../src/renderer/sheets";

declare global {
  interface Window {
    sheets: typeof sheets;
    answers: unknown[];
  }
}

window.sheets = sheets;
window.answers = [];
document.addEventListener("keydown", (e) => sheets.escapeSheet(e), true);
