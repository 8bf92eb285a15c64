// The terminal library: fetched and compiled when the first tile is made, not at start.
import { spaceWindowFrames } from "./frames";

spaceWindowFrames();
export { Terminal } from "@xterm/xterm";
export { FitAddon } from "@xterm/addon-fit";
export { WebLinksAddon } from "@xterm/addon-web-links";
export { Unicode11Addon } from "@xterm/addon-unicode11";
