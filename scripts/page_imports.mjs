// Reads the imports of the page's TypeScript sources, for the checks of how its modules
// depend on one another (scripts/check_page_layers.mjs, tests/renderer/imports.test.ts).
import { existsSync, readdirSync, statSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { createScanner } from "typescript/ast/scanner";
import { SyntaxKind } from "typescript/ast";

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
 * The modules a source text refers to, in order, each with its line and whether only types
 * come of it: import and export declarations (`import type` and `export type` are
 * type-only), imports for effect, `import()` calls and types (`typeof import()` is
 * type-only), and `declare module` augmentations (type-only). Comments, strings, templates
 * and regular expressions are skipped by the TypeScript scanner.
 */
export function readImports(text) {
  const s = createScanner(true, undefined, text);
  const found = [];
  const templates = []; // brace depth at each open template substitution
  let depth = 0;
  let prev = SyntaxKind.Unknown;
  let before = SyntaxKind.Unknown;
  let prevIdentifier = false;
  let declaration = false; // in an import or export declaration, before its module name
  let typeDeclaration = false; // ... that began `import type` or `export type`
  let beforeImport = SyntaxKind.Unknown; // the token before the last `import`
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
      const line = text.slice(0, s.getTokenStart()).split("\n").length;
      const importCall = prev === SyntaxKind.OpenParenToken && before === SyntaxKind.ImportKeyword;
      const forEffect = prev === SyntaxKind.ImportKeyword && before !== SyntaxKind.DotToken;
      const augmented = prev === SyntaxKind.ModuleKeyword && before === SyntaxKind.DeclareKeyword;
      if (importCall) {
        found.push({ name, line, typeOnly: beforeImport === SyntaxKind.TypeOfKeyword });
      } else if (forEffect || augmented || (declaration && prev === SyntaxKind.FromKeyword)) {
        found.push({ name, line, typeOnly: augmented || (!forEffect && typeDeclaration) });
        declaration = false;
      }
    }
    if ((k === SyntaxKind.ImportKeyword && prev !== SyntaxKind.DotToken) || k === SyntaxKind.ExportKeyword) {
      declaration = true;
      typeDeclaration = false;
      if (k === SyntaxKind.ImportKeyword) beforeImport = prev;
    } else if (k === SyntaxKind.SemicolonToken) {
      declaration = false;
    } else if (
      k === SyntaxKind.TypeKeyword &&
      declaration &&
      (prev === SyntaxKind.ImportKeyword || prev === SyntaxKind.ExportKeyword)
    ) {
      typeDeclaration = true;
    }
    before = prev;
    prev = k;
    prevIdentifier = s.isIdentifier();
  }
  return found;
}

/** The module names a source text refers to (see `readImports`). */
export function importsOf(text) {
  return readImports(text).map((i) => i.name);
}

/** Every .ts file under dir, sorted. */
export function sources(dir) {
  return readdirSync(dir, { recursive: true, encoding: "utf8" })
    .filter((p) => p.endsWith(".ts"))
    .map((p) => join(dir, p))
    .sort();
}

/** Where a relative module name leads, as the bundler finds it; null for a package's name. */
export function resolveLocal(from, name) {
  if (!name.startsWith(".")) return null;
  const base = resolve(dirname(from), name);
  const found = [base, base + ".ts", join(base, "index.ts")].find((p) => existsSync(p) && statSync(p).isFile());
  if (found === undefined) throw new Error(`${from}: no module ${name}`);
  return found;
}
