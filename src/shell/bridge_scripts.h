// The two scripts the shell injects into the top frame of the program's own page.
#pragma once

namespace zk::shell {

// The isolated world that alone can reach the host's message handler.
inline constexpr const char* bridge_world = "zelkwall-bridge";
inline constexpr const char* bridge_handler = "zelkwall";

// Page world: `window.__zelkwall.invoke(cmd, args)` sends [id, cmd, args] as JSON text to
// the bridge world and settles with the host's answer.
inline constexpr const char* page_world_script = R"js((function () {
  if (window.__zelkwall) return;
  var pending = new Map();
  var next = 1;
  document.addEventListener("zelkwall:reply", function (e) {
    var r;
    try { r = JSON.parse(e.detail); } catch (_) { return; }
    var p = pending.get(r.id);
    if (!p) return;
    pending.delete(r.id);
    if (r.ok) p.resolve(r.value); else p.reject(r.error);
  });
  var bridge = {
    invoke: function (cmd, args) {
      return new Promise(function (resolve, reject) {
        var id = next++;
        var text;
        try {
          text = JSON.stringify([id, String(cmd), args === undefined ? {} : args]);
        } catch (err) {
          reject(String(err && err.message || err));
          return;
        }
        pending.set(id, { resolve: resolve, reject: reject });
        document.dispatchEvent(new CustomEvent("zelkwall:call", { detail: text }));
      });
    }
  };
  Object.defineProperty(window, "__zelkwall", { value: bridge, writable: false, configurable: false });
})();)js";

// Bridge world: forwards calls of the program's own top frame to the host and the
// answers back; every other frame and page never sees the handler.
inline constexpr const char* bridge_world_script = R"js((function () {
  if (window.top !== window || location.protocol !== "zelkwall:" || location.host !== "app") return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var host = handlers && handlers.zelkwall;
  if (!host) return;
  function answer(text) {
    document.dispatchEvent(new CustomEvent("zelkwall:reply", { detail: text }));
  }
  document.addEventListener("zelkwall:call", function (e) {
    var text = e.detail;
    if (typeof text !== "string") return;
    host.postMessage(text).then(function (reply) {
      answer(String(reply));
    }, function (err) {
      var id = 0;
      try { id = JSON.parse(text)[0]; } catch (_) {}
      answer(JSON.stringify({ id: id, ok: false, error: String(err && err.message || err) }));
    });
  });
})();)js";

}  // namespace zk::shell
