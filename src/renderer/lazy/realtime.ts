// The realtime channel client: fetched and compiled when the link first connects.
export { RealtimeClient } from "@supabase/realtime-js";
