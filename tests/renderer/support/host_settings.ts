// The settings a stand-in tile host reports, shared by the jsdom fixture and the browser
// test page.

export const standInSettings = {
  fontName: "DejaVu Sans Mono",
  fontSize: 12,
  lightTerminal: false,
  altAsMeta: false,
  screenReader: false,
  autoTrustHome: false,
  permissionMode: "manual",
  homeDir: "/home/ana",
  port: 7790,
  claudePath: "/opt/agent/claude",
} as const;
