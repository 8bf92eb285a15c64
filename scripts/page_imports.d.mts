export interface PageImport {
  name: string;
  line: number;
  typeOnly: boolean;
}
export function readImports(text: string): PageImport[];
export function importsOf(text: string): string[];
export function sources(dir: string): string[];
export function resolveLocal(from: string, name: string): string | null;
