// Events between the page's areas: an area that must learn of another's change listens,
// rather than having its flags set from outside. No DOM.

export type Listener<T> = (event: T) => void;

/** What an area hands out so that others can listen, without being able to fire. */
export interface Listenable<T> {
  /** Adds a listener; the function returned removes it. */
  on(listener: Listener<T>): () => void;
}

export class Emitter<T> implements Listenable<T> {
  private readonly listeners = new Set<Listener<T>>();

  on(listener: Listener<T>): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  /** Calls every listener; one that throws does not keep the others from hearing. */
  fire(event: T): void {
    for (const l of [...this.listeners]) {
      try {
        l(event);
      } catch (e) {
        console.error(e);
      }
    }
  }
}

/**
 * How the wall's tiles changed: one opened or closed, one got a new title, or what one
 * shows changed (its status, its screen).
 */
export type TileChange = "opened" | "closed" | "titled" | "changed";
