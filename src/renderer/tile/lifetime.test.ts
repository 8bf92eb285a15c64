import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { Lifetime } from "./lifetime";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test("a disposed store lets nothing fire and releases everything once", () => {
  const life = new Lifetime();
  const fired: string[] = [];
  const released: string[] = [];
  life.timeout(() => fired.push("a"), 100);
  const cancelled = life.timeout(() => fired.push("b"), 50);
  life.add(() => released.push("view"));
  cancelled.cancel();
  vi.advanceTimersByTime(100);
  expect(fired).toEqual(["a"]);

  life.timeout(() => fired.push("c"), 10);
  life.dispose();
  life.dispose();
  vi.advanceTimersByTime(1000);
  expect(fired).toEqual(["a"]);
  expect(released).toEqual(["view"]);

  // after dispose: a new timer never fires, a new release runs at once
  life.timeout(() => fired.push("d"), 1);
  life.add(() => released.push("late"));
  vi.advanceTimersByTime(10);
  expect(fired).toEqual(["a"]);
  expect(released).toEqual(["view", "late"]);
  expect(vi.getTimerCount()).toBe(0);
});

test("a timer that fired or was cancelled is no longer held", () => {
  const life = new Lifetime();
  for (let i = 0; i < 1000; i++) life.timeout(() => {}, 1).cancel();
  for (let i = 0; i < 1000; i++) life.timeout(() => {}, 1);
  vi.advanceTimersByTime(5);
  expect((life as unknown as { items: Set<unknown> }).items.size).toBe(0);
});
