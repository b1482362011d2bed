// The injected bridge script. Calls go out as JSON text to the reply-capable handler; the reply is JSON text
// {"ok":value} or {"err":value} plus, for calls that used progress channels, how many messages the call sent on
// each, so the promise settles only after every message of the call reached its handler. Deliveries arrive one
// at a time or as an array (a batch), in order; a channel delivery carries a run of consecutive messages. Channel
// ids start at a random base on every load, so that no id of a page load is ever one of an earlier load's.
#include "shell/bridge_script.h"

namespace vesk::shell {

namespace {

// Supplies the JavaScript the shell injects: the bridge, an optional stage log run ahead of it,
// and a separate first-paint reporter. In the bridge, invoke posts a call and settles once each
// channel's next has reached the count in the reply; __veskDeliver advances next. Indexes below
// next are dropped, those ahead wait in early. If 0, 2, 1 arrive, 0 runs, 2 is parked, 1 is parked
// because early is not empty, then deliverInOrder runs 1 and 2 and releases a waiter for count 3.
// next moves before the handler runs, so a throwing handler cannot stall its channel.
constexpr std::string_view kBridgeScript = R"JS((() => {
  "use strict";
  if (window.vesk) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.vesk;
  if (!port) return;

  // Stage marks of calls and deliveries for the window benchmarks (test builds only; see kTraceScript).
  const trace = window.__veskTraceLog || null;
  const mark = (stage, key, count) => {
    if (trace && trace.on) trace.marks.push([stage, key, performance.timeOrigin + performance.now(), count || 0]);
  };

  let nextCallId = 1;
  // Below 2^53 with room for 2^32 channels per load; JSON carries it as an exact integer.
  let nextChannelId = (crypto.getRandomValues(new Uint32Array(1))[0] % 0x100000) * 0x100000000 + 1;
  const channels = new Map();  // id -> { onMessage, next, early: Map(index -> message), waiters: [] }
  const listeners = new Map(); // event name -> Set(handler)

  const deliverInOrder = (ch) => {
    while (ch.early.has(ch.next)) {
      const message = ch.early.get(ch.next);
      ch.early.delete(ch.next);
      ch.next += 1;
      try { ch.onMessage(message); } catch (e) { console.error(e); }
    }
    ch.waiters = ch.waiters.filter((w) => {
      if (ch.next >= w.count) { w.resolve(); return false; }
      return true;
    });
  };

  const waitForChannel = (id, count) => {
    const ch = channels.get(id);
    if (!ch || ch.next >= count) return Promise.resolve();
    return new Promise((resolve) => ch.waiters.push({ count, resolve }));
  };

  const deliverOne = (m) => {
    if (!m || typeof m !== "object") return;
    if (m.kind === "channel") {
      // A run of consecutive messages of one channel, from `index` on.
      const ch = channels.get(m.id);
      if (!ch || !Array.isArray(m.messages)) return;
      for (let k = 0; k < m.messages.length; k += 1) {
        const index = m.index + k;
        if (index === ch.next && ch.early.size === 0) {
          ch.next += 1;
          try { ch.onMessage(m.messages[k]); } catch (e) { console.error(e); }
        } else if (index >= ch.next) {
          ch.early.set(index, m.messages[k]);
        }
      }
      deliverInOrder(ch);
    } else if (m.kind === "event") {
      const set = listeners.get(m.event);
      if (!set) return;
      for (const handler of Array.from(set)) {
        try { handler(m.payload); } catch (e) { console.error(e); }
      }
    }
  };

  const deliver = (text, seq) => {
    mark("page.deliver", seq, text.length);
    let m;
    try { m = JSON.parse(text); } catch (e) { return; }
    mark("page.deliver_parsed", seq, Array.isArray(m) ? m.length : 1);
    if (Array.isArray(m)) {
      for (const one of m) deliverOne(one);
    } else {
      deliverOne(m);
    }
    mark("page.delivered", seq);
  };
  Object.defineProperty(window, "__veskDeliver", { value: deliver, writable: false, configurable: false });

  const invoke = (command, args) => {
    const callId = nextCallId++;
    mark("page.invoke", callId);
    let text;
    try {
      text = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args, callId });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    mark("page.post", callId, text.length);
    return port.postMessage(text).then(
      (replyText) => {
        mark("page.reply", callId, replyText.length);
        const reply = JSON.parse(replyText);
        mark("page.parsed", callId);
        const counts = reply.channels || {};
        const waits = Object.keys(counts).map((id) => waitForChannel(Number(id), counts[id]));
        return Promise.all(waits).then(() => {
          mark("page.settled", callId);
          if (Object.prototype.hasOwnProperty.call(reply, "ok")) return reply.ok;
          throw reply.err;
        });
      },
      (error) => { throw String(error && error.message ? error.message : error); });
  };

  const channel = (onMessage) => {
    const id = nextChannelId++;
    channels.set(id, { onMessage: typeof onMessage === "function" ? onMessage : () => {}, next: 0,
                       early: new Map(), waiters: [] });
    // Sent as a command argument, it reaches the backend as {"__veskChannel": id}.
    return Object.freeze({ __veskChannel: id });
  };

  const listen = (event, handler) => {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const wrapped = (payload) => handler(payload);
    listeners.get(name).add(wrapped);
    return () => {
      const set = listeners.get(name);
      if (set) set.delete(wrapped);
    };
  };

  Object.defineProperty(window, "vesk", {
    value: Object.freeze({ invoke, channel, listen }), writable: false, configurable: false });
})();
)JS";

// Runs before the bridge script in test builds: the log the bridge marks into, and the page's handle on it.
constexpr std::string_view kTraceScript = R"JS((() => {
  "use strict";
  const log = { on: false, marks: [] };
  Object.defineProperty(window, "__veskTraceLog", { value: log, writable: false, configurable: false });
  Object.defineProperty(window, "__veskTrace", {
    value: Object.freeze({
      start: () => { log.on = true; },
      stop: () => { log.on = false; },
      take: () => log.marks.splice(0),
    }),
    writable: false, configurable: false });
})();
)JS";

}  // namespace

// Joins the pieces into one text. Each is a self-invoking function closed by a semicolon and a
// newline, so they can stand end to end without their local names clashing; what one hands to the
// other goes through window.
std::string bridge_script(bool traced) {
  std::string script;
  // The log has to exist before the bridge runs: the bridge reads window.__veskTraceLog once, into
  // a constant, and in the other order it would keep null and mark nothing for the life of the
  // page. Even with the log present, marks are skipped until the page calls __veskTrace.start.
  if (traced) script = kTraceScript;
  // Without tracing the string is still empty here, so the result is the bridge script alone.
  script += kBridgeScript;
  return script;
}

// The view points at a string literal, which lives as long as the program, so no copy is needed to
// keep it valid. The script does not depend on window.vesk and may run before or after the bridge.
std::string_view first_paint_script() {
  // Does nothing without the paint handler or inside a subframe. With paint timing, buffered also
  // hands over a paint recorded before the observer existed, and sent stops a later entry from
  // posting again. Otherwise it waits for load, or goes straight on when the document is already
  // complete, as load may have fired by then. Two nested animation frames are needed because a
  // frame callback runs before that frame is painted; only in the second has the first frame gone
  // by. The posted text, paint-timing or frame, tells which way was used.
  return R"JS((() => {
  const port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veskPaint;
  if (!port || window.top !== window) return;
  let sent = false;
  const report = (how) => { if (!sent) { sent = true; port.postMessage(how); } };
  const types = (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes) || [];
  if (types.includes("paint")) {
    new PerformanceObserver((list) => {
      if (list.getEntries().length > 0) report("paint-timing");
    }).observe({ type: "paint", buffered: true });
    return;
  }
  // No paint timing: two frames after the load event is the closest the page can tell.
  const afterFrames = () => requestAnimationFrame(() => requestAnimationFrame(() => report("frame")));
  if (document.readyState === "complete") afterFrames(); else addEventListener("load", afterFrames);
})();
)JS";
}

}  // namespace vesk::shell
