// Where the agent's setup stands, as the setup probe finds it. No DOM.

export type SetupStage = "probing" | "needsInstall" | "needsLogin" | "ready";
export interface SetupState {
  stage: SetupStage;
  email: string | null;
  // How the agent is signed in ("api_key", "oauth_token", …) as its status reports it.
  method?: string | null;
}
