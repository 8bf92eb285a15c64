// The page's side of the desktop shell: command calls to the host and host events.
//
// The shell puts `window.__zelkwall` into the program's own page: `invoke` carries one
// call to the host and settles with its answer; the host delivers each event by calling
// `emit(name, payload)`. Tests stand in for the shell by providing the same object.

import type { CommandName, Commands, HostEvents } from "./contract";

export interface ShellBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  emit?: (event: string, payload: unknown) => void;
  // Called by the host before the window closes (or the program ends on a signal); the
  // host waits a short while for it to settle.
  beforeClose?: () => Promise<void>;
}

declare global {
  interface Window {
    __zelkwall?: ShellBridge;
  }
}

type Handler = (payload: unknown) => void;
const handlers = new Map<string, Set<Handler>>();

function bridge(): ShellBridge {
  const b = window.__zelkwall;
  if (!b) throw new Error("the desktop shell is not available");
  if (!b.emit) {
    b.emit = (event, payload) => {
      for (const h of handlers.get(event) ?? []) {
        try {
          h(payload);
        } catch (e) {
          console.error(e);
        }
      }
    };
  }
  return b;
}

// When the shell serves the page it puts its answers to the page's first reads into the
// page (a JSON block "page-answers"); the first call of each of them without arguments takes
// that answer instead of a round trip. Later calls ask the host.
let pageAnswers: Map<string, unknown> | undefined;

function takePageAnswer(cmd: string, args: Record<string, unknown>): { value: unknown } | undefined {
  if (!pageAnswers) {
    pageAnswers = new Map();
    const block = typeof document === "undefined" ? null : document.getElementById("page-answers");
    if (block) {
      try {
        const all: unknown = JSON.parse(block.textContent ?? "");
        if (all !== null && typeof all === "object" && !Array.isArray(all)) {
          for (const [name, value] of Object.entries(all)) pageAnswers.set(name, value);
        }
      } catch {
        // unreadable: every call asks the host
      }
      block.remove();
    }
  }
  if (Object.keys(args).length > 0 || !pageAnswers.has(cmd)) return undefined;
  const value = pageAnswers.get(cmd);
  pageAnswers.delete(cmd);
  return { value };
}

type Answer<K extends CommandName> = Commands[K]["answer"];
// The arguments object may be left out where the command takes no key it requires.
type CallArgs<K extends CommandName> = {} extends Commands[K]["args"] ? [args?: Commands[K]["args"]] : [args: Commands[K]["args"]];

// Calls a host command or a shell service, as the contract names and types it; rejects
// with the error text. Every call of the page to the host goes through here.
export function invoke<K extends CommandName>(cmd: K, ...[args]: CallArgs<K>): Promise<Answer<K>> {
  const sent: Record<string, unknown> = args ?? {};
  const early = takePageAnswer(cmd, sent);
  if (early) return Promise.resolve(early.value as Answer<K>);
  try {
    return bridge().invoke(cmd, sent) as Promise<Answer<K>>;
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

// What the page does before the host closes it: `fn` settles when the page is done.
export function onHostClose(fn: () => Promise<void>): void {
  const b = window.__zelkwall;
  if (b) b.beforeClose = fn;
}

// Subscribes to a host event; resolves, once in place, with a function that ends it.
export async function listen<K extends keyof HostEvents>(event: K, cb: (payload: HostEvents[K]) => void): Promise<() => void> {
  bridge();
  await invoke("plugin:event|listen", { event });
  const h = cb as Handler;
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(h);
  return () => {
    set?.delete(h);
  };
}

// Shell services, by the names the host's window grant knows them.

// A service that answers null settles, for the page, with nothing.
const nothing = (answer: Promise<null>): Promise<void> => answer as Promise<unknown> as Promise<void>;

export function setWindowTitle(title: string): Promise<void> {
  return nothing(invoke("plugin:window|set_title", { title }));
}

export function focusWindow(): Promise<void> {
  return nothing(invoke("plugin:window|set_focus"));
}

export function unminimizeWindow(): Promise<void> {
  return nothing(invoke("plugin:window|unminimize"));
}

// The folder chooser; resolves with the chosen folder, or null when the user cancels.
export function chooseFolder(title: string): Promise<string | null> {
  // One folder: the answer is never a list.
  return invoke("plugin:dialog|open", { directory: true, multiple: false, title }) as Promise<string | null>;
}

// Opens a URL with the user's default handler (http, https, mailto and tel only).
export function openUrl(url: string): Promise<void> {
  return nothing(invoke("plugin:opener|open_url", { url }));
}

// The text of the desktop's primary selection (what was last selected anywhere), or null.
export function readPrimary(): Promise<string | null> {
  return invoke("plugin:clipboard|read_primary");
}

// Whether the desktop says a screen reader runs; `changed` hears of every change after.
export async function watchScreenReader(changed: (enabled: boolean) => void): Promise<boolean> {
  // Read defensively, as before the payload had a type.
  await listen("a11y:screen-reader", (p: { enabled?: unknown } | undefined) => changed(p?.enabled === true));
  return (await invoke("plugin:a11y|screen_reader")) === true;
}

// Ends the program and starts it again.
export function relaunch(): Promise<void> {
  return nothing(invoke("plugin:process|restart"));
}

export interface Update {
  version: string;
  downloadAndInstall(): Promise<void>;
}

// Resolves with the offered update, or null when this version is the newest.
export async function checkForUpdate(): Promise<Update | null> {
  const found = await invoke("plugin:updater|check");
  if (!found) return null;
  return {
    version: found.version,
    downloadAndInstall: () => nothing(invoke("plugin:updater|download_and_install", { version: found.version })),
  };
}

export const autostart = {
  enable: (): Promise<void> => nothing(invoke("plugin:autostart|enable")),
  disable: (): Promise<void> => nothing(invoke("plugin:autostart|disable")),
  isEnabled: (): Promise<boolean> => invoke("plugin:autostart|is_enabled"),
};
