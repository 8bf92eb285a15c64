// The page's modules read top-down: no module imports itself through others (type-only
// imports and module augmentations count too), and no module of the page outside its tests
// imports the test support under tests/.

import { describe, expect, it } from "vitest";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { importsOf, readImports, resolveLocal, sources } from "../../scripts/page_imports.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const renderer = join(root, "src/renderer");

/** Each source file under dir with the local files it imports. */
function moduleGraph(dir: string): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of sources(dir)) {
    const targets = importsOf(readFileSync(file, "utf8")).map((n) => resolveLocal(file, n));
    graph.set(file, [...new Set(targets.filter((t): t is string => t !== null))]);
  }
  return graph;
}

/** The circles of the graph, each as the path that closes it (first file repeated at the end). */
function circles(graph: Map<string, string[]>): string[][] {
  const found: string[][] = [];
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (file: string) => {
    path.push(file);
    for (const next of graph.get(file) ?? []) {
      const at = path.indexOf(next);
      if (at >= 0) found.push([...path.slice(at), next]);
      else if (!done.has(next) && graph.has(next)) visit(next);
    }
    path.pop();
    done.add(file);
  };
  for (const file of graph.keys()) if (!done.has(file)) visit(file);
  return found;
}

const named = (dir: string, files: string[]) => files.map((f) => relative(dir, f).split(sep).join("/"));

describe("the import reader", () => {
  it.each([
    ["type-only and value imports", 'import type { A } from "./a";\nimport { b, type C } from "./b";', ["./a", "./b"]],
    ["re-exports and imports for effect", 'export * from "./c";\nexport { d } from "./d";\nimport "./e";', ["./c", "./d", "./e"]],
    ["import calls and types", 'type T = typeof import("./f");\nconst g = () => import("./g");', ["./f", "./g"]],
    ["module augmentations", 'declare module "./h" {\n  interface H { x(): void }\n}', ["./h"]],
    ["a declaration over lines", 'import {\n  a,\n  b,\n} from "./i";\nexport const j = 1;', ["./i"]],
    [
      "only the real import among look-alikes in comments, strings, templates and regular expressions",
      '// import "./no"\n/* from "./no" */\nconst s = \'import "./no"\';\nconst r = /"/g;\n' +
        'const t = `${"{"} import("./no") ${`${s}`}`;\nconst half = t.length / 2 / 1;\n' +
        'const u = import.meta.url;\nimport "./yes";',
      ["./yes"],
    ],
  ])("finds %s", (_what, text, names) => {
    expect(importsOf(text)).toEqual(names);
  });

  it("tells the imports that bring only types, and their lines", () => {
    const text =
      'import type { A } from "a";\nimport { b, type C } from "b";\nexport type { D } from "d";\n' +
      'type T = typeof import("t");\nconst v = () => import("v");\nimport "e";\ndeclare module "m" {}\nexport * from "x";';
    expect(readImports(text).map((i) => [i.name, i.line, i.typeOnly])).toEqual([
      ["a", 1, true],
      ["b", 2, false],
      ["d", 3, true],
      ["t", 4, true],
      ["v", 5, false],
      ["e", 6, false],
      ["m", 7, true],
      ["x", 8, false],
    ]);
  });

  it("finds a circle closed by a type-only import, and only that", () => {
    const dir = mkdtempSync(join(tmpdir(), "imports-"));
    try {
      writeFileSync(join(dir, "a.ts"), 'import type { B } from "./b";\nexport const a = 1;\n');
      writeFileSync(join(dir, "b.ts"), 'import { a } from "./a";\nimport "./c";\nexport type B = typeof a;\n');
      writeFileSync(join(dir, "c.ts"), "export {};\n");
      expect(circles(moduleGraph(dir)).map((c) => named(dir, c))).toEqual([["a.ts", "b.ts", "a.ts"]]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("the page's modules", () => {
  const graph = moduleGraph(renderer);

  it("are read with their imports", () => {
    // A reader that lost its way would find no circles because it found no imports.
    expect(named(renderer, graph.get(join(renderer, "tile/tile.ts")) ?? [])).toEqual(
      expect.arrayContaining(["tile/host.ts", "tile/status.ts", "ipc.ts"]),
    );
  });

  it("import one another without a circle", () => {
    expect(circles(graph).map((c) => named(renderer, c).join(" -> "))).toEqual([]);
  });

  it("outside their tests import nothing from tests/", () => {
    const tests = join(root, "tests") + sep;
    const wrong = [...graph]
      .filter(([file]) => !file.endsWith(".test.ts"))
      .flatMap(([file, targets]) => targets.filter((t) => t.startsWith(tests)).map((t) => `${file} -> ${t}`));
    expect(wrong.map((w) => w.split(root + sep).join(""))).toEqual([]);
  });
});
