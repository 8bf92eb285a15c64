// The page's modules read top-down: no module imports itself through others (type-only
// imports and module augmentations count too), and no module of the page outside its tests
// imports the test support under tests/.

import { describe, expect, it } from "vitest";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { createScanner } from "typescript/ast/scanner";
import { SyntaxKind } from "typescript/ast";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const renderer = join(root, "src/renderer");

// Tokens after which a slash divides; after any other token it opens a regular expression.
const ENDS_VALUE = new Set([
  SyntaxKind.NumericLiteral,
  SyntaxKind.BigIntLiteral,
  SyntaxKind.StringLiteral,
  SyntaxKind.NoSubstitutionTemplateLiteral,
  SyntaxKind.TemplateTail,
  SyntaxKind.RegularExpressionLiteral,
  SyntaxKind.CloseParenToken,
  SyntaxKind.CloseBracketToken,
  SyntaxKind.CloseBraceToken,
  SyntaxKind.PlusPlusToken,
  SyntaxKind.MinusMinusToken,
  SyntaxKind.ThisKeyword,
  SyntaxKind.SuperKeyword,
  SyntaxKind.TrueKeyword,
  SyntaxKind.FalseKeyword,
  SyntaxKind.NullKeyword,
]);

/**
 * The module names a source text refers to: import and export declarations (type-only ones
 * too), imports for effect, `import()` calls and types, and `declare module` augmentations.
 * Comments, strings, templates and regular expressions are skipped by the TypeScript scanner.
 */
function importsOf(text: string): string[] {
  const s = createScanner(true, undefined, text);
  const names: string[] = [];
  const templates: number[] = []; // brace depth at each open template substitution
  let depth = 0;
  let prev = SyntaxKind.Unknown;
  let before = SyntaxKind.Unknown;
  let prevIdentifier = false;
  let declaration = false; // in an import or export declaration, before its module name
  for (let k = s.scan(); k !== SyntaxKind.EndOfFile; k = s.scan()) {
    if (k === SyntaxKind.SlashToken || k === SyntaxKind.SlashEqualsToken) {
      if (!prevIdentifier && !ENDS_VALUE.has(prev)) k = s.reScanSlashToken();
    } else if (k === SyntaxKind.OpenBraceToken) {
      depth++;
    } else if (k === SyntaxKind.CloseBraceToken) {
      if (templates.at(-1) === depth) {
        k = s.reScanTemplateToken(false);
        if (k === SyntaxKind.TemplateTail) templates.pop();
      } else {
        depth--;
      }
    } else if (k === SyntaxKind.TemplateHead) {
      templates.push(depth);
    }
    if (k === SyntaxKind.StringLiteral) {
      const name = s.getTokenValue();
      const importCall = prev === SyntaxKind.OpenParenToken && before === SyntaxKind.ImportKeyword;
      const forEffect = prev === SyntaxKind.ImportKeyword && before !== SyntaxKind.DotToken;
      const augmented = prev === SyntaxKind.ModuleKeyword && before === SyntaxKind.DeclareKeyword;
      if (importCall || forEffect || augmented || (declaration && prev === SyntaxKind.FromKeyword)) {
        names.push(name);
        declaration = false;
      }
    }
    if ((k === SyntaxKind.ImportKeyword && prev !== SyntaxKind.DotToken) || k === SyntaxKind.ExportKeyword) {
      declaration = true;
    } else if (k === SyntaxKind.SemicolonToken) {
      declaration = false;
    }
    before = prev;
    prev = k;
    prevIdentifier = s.isIdentifier();
  }
  return names;
}

function sources(dir: string): string[] {
  return readdirSync(dir, { recursive: true, encoding: "utf8" })
    .filter((p) => p.endsWith(".ts"))
    .map((p) => join(dir, p))
    .sort();
}

// Where a relative module name leads, as the bundler finds it; package names lead nowhere here.
function resolveLocal(from: string, name: string): string | null {
  if (!name.startsWith(".")) return null;
  const base = resolve(dirname(from), name);
  const found = [base, base + ".ts", join(base, "index.ts")].find((p) => existsSync(p) && statSync(p).isFile());
  if (found === undefined) throw new Error(`${from}: no module ${name}`);
  return found;
}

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
