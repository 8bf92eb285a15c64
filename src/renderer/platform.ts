// The page's side of the desktop shell: command calls to the host and host events.
//
// The shell puts `window.__zelkwall` into the program's own page: `invoke` carries one
// call to the host and settles with its answer; the host delivers each event by calling
// `emit(name, payload)`. Tests stand in for the shell by providing the same object.

export interface ShellBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  emit?: (event: string, payload: unknown) => void;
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

// Calls a host command or a shell service; rejects with the error text.
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

// Subscribes to a host event; resolves, once in place, with a function that ends it.
export async function listen<T = unknown>(event: string, cb: (payload: T) => void): Promise<() => void> {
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
