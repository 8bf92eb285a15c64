// One store of everything a tile must let go of. Once disposed, nothing it handed out
// fires again and nothing new can be added. No DOM.

export interface Timer {
  cancel(): void;
}

export class Lifetime {
  private items = new Set<() => void>();
  private done = false;

  get disposed(): boolean {
    return this.done;
  }

  // Registers a release function; it runs once, at dispose (or now when already disposed).
  add(release: () => void): () => void {
    if (this.done) {
      release();
      return () => {};
    }
    this.items.add(release);
    return () => this.items.delete(release);
  }

  timeout(fn: () => void, ms: number): Timer {
    if (this.done) return { cancel() {} };
    let handle: ReturnType<typeof setTimeout> | null = null;
    const cancel = () => {
      if (handle !== null) clearTimeout(handle);
      handle = null;
      forget();
    };
    const forget = this.add(cancel);
    handle = setTimeout(() => {
      handle = null;
      forget();
      if (!this.done) fn();
    }, ms);
    return { cancel };
  }

  dispose(): void {
    if (this.done) return;
    this.done = true;
    const items = [...this.items];
    this.items.clear();
    for (const release of items) {
      try {
        release();
      } catch (e) {
        console.error(e);
      }
    }
  }
}
