// The agent's side of the wall without the DOM: its command line, hook settings and appended
// prompt, what hook posts do to a tile, the text shortener and the naming run's texts.

export { FLAG_NAMES, flagsFromHelp, type FlagName } from "./flags";
export { agentPermissionMode, claudeArgs, type ClaudeArgsOptions } from "./args";
export { HOOK_EVENTS, hookCommand, hookSettings, hookUrl, type HookEventName } from "./hooks";
export { tilePrompt } from "./prompt";
export { baseUrl, platformWords, type PlatformWords } from "./words";
export { ELLIPSIS, isHighSurrogate, isLowSurrogate, shorten } from "./shorten";
export { fileName, toolLabel } from "./tools";
export { asObject, fieldText, hasKey, intervalOf, numberOf, textForm, type JsonObject } from "./values";
export {
  FIRST_PROMPT_WIDTH,
  hookOutcome,
  PINNED_AT,
  RENAME_WIDTH,
  renameTitle,
  type HookFields,
  type HookOutcome,
  type HookTileView,
  type TileStatus,
} from "./events";
export {
  feedChange,
  feedLogLine,
  MAX_FEED_ITEMS,
  MAX_METRICS,
  metricsChange,
  metricsLogLine,
  type Feed,
  type FeedChange,
  type FeedItem,
  type Metric,
  type MetricsChange,
} from "./metrics";
export { CONTEXT_WIDTH, namingArgs, namingContext, namingInstructions, namingPrompt, parseNames, TITLE_MODEL } from "./naming";
