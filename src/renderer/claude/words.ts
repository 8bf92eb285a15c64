// Platform words that the agent's hook commands and appended prompt use.

export interface PlatformWords {
  curl: string;
  shellName: string;
  scriptHint: string;
  qq: string; // a double quote as it must stand inside a quoted command-line argument
}

export function platformWords(isWindows: boolean): PlatformWords {
  return isWindows
    ? { curl: "curl.exe", shellName: "PowerShell", scriptHint: "%USERPROFILE%\\.zelkwall-<name>.py", qq: '\\"' }
    : { curl: "curl", shellName: "the user's shell", scriptHint: "~/.zelkwall-<name>.py", qq: '"' };
}

// The endpoint's base address, as the agent's tile reaches it.
export function baseUrl(port: number): string {
  return "http://127.0.0.1:" + String(port);
}
