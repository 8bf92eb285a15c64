// A stand-in for an object of the browser (a window, a document) whose chosen members are
// our own and whose every other member is the object's: its methods are called on the
// object itself, as the browser requires.

export function overlay<T extends object>(target: T, own: Partial<Record<keyof T, unknown>>): T {
  const bound = new Map<PropertyKey, unknown>();
  return new Proxy(target, {
    get(object, prop) {
      if (Object.prototype.hasOwnProperty.call(own, prop)) return own[prop as keyof T];
      const value = Reflect.get(object, prop) as unknown;
      if (typeof value !== "function") return value;
      let fn = bound.get(prop);
      if (fn === undefined) bound.set(prop, (fn = (value as (...a: unknown[]) => unknown).bind(object)));
      return fn;
    },
  });
}
