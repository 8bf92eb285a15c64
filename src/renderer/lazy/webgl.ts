// The terminals' WebGL renderer: fetched with the terminal library where the host chose it.
export { WebglAddon } from "@xterm/addon-webgl";
