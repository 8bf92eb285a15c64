// Dead keys, compose sequences and input methods: the session gets exactly the text that the
// input method commits. The library works the text out from what changed in its hidden text
// field, which in this web view picks up the preview of a dead key (a blank, a no-break
// space) as typed text; so the keys and the end of a composition are taken here instead,
// and the library is left only the preview it shows at the cursor.

import type { Terminal } from "@xterm/xterm";

export function commitOnly(mount: HTMLElement, term: Terminal): void {
  // A key that the input method takes is the method's: the library must not diff the
  // field for it.
  mount.addEventListener(
    "keydown",
    (ev) => {
      if (ev.isComposing || ev.keyCode === 229) ev.stopPropagation();
    },
    true,
  );
  mount.addEventListener(
    "compositionend",
    (ev) => {
      const field = term.textarea;
      // Emptied before the library looks at it, so it finds nothing more to send.
      if (field) field.value = "";
      if (ev.data) term.input(ev.data);
    },
    true,
  );
}
