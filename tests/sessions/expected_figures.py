#!/usr/bin/env python3
"""Computes each session log's figures straight from the raw file, independently of the C++ indexer.

Usage: expected_figures.py claude|codex FILE... ; prints one JSON object keyed by file path.

The rules are the indexer's: first-seen texts (session id, cwd, model), earliest and latest timestamp, one message per
Claude Code "assistant"/"message"/"user" line or per Codex line other than "session_meta"/"turn_context", Claude
usage counted once per (message.id, requestId) from the message's last line, Codex running totals
(info.total_token_usage) replacing the tokens and plain per-turn figures added. An unterminated last line is not
read; a line that is not one valid JSON value is counted as an error.
"""
import calendar
import json
import re
import sys
from pathlib import Path

I64_MIN, I64_MAX = -(2**63), 2**63 - 1


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool) and I64_MIN <= v <= I64_MAX


def usable(v):
    return isinstance(v, str) and v != ""


RFC3339 = re.compile(r"^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$")


def timestamp_ms(v):
    if is_int(v):
        if v > 10_000_000_000:
            return v
        product = v * 1000
        return product if I64_MIN <= product <= I64_MAX else None
    if not isinstance(v, str):
        return None
    m = RFC3339.match(v)
    if not m:
        return None
    y, mo, d, h, mi, s = (int(m.group(i)) for i in range(1, 7))
    if not (1 <= mo <= 12) or h > 23 or mi > 59 or s > 60:
        return None
    if not (1 <= d <= calendar.monthrange(y, mo)[1]):
        return None
    frac = m.group(7) or ""
    millis = int((frac[1:] + "000")[:3]) if frac else 0
    tz = m.group(8)
    offset = 0
    if tz not in ("Z", "z"):
        oh, om = int(tz[1:3]), int(tz[4:6])
        if oh > 23 or om > 59:
            return None
        offset = (oh * 3600 + om * 60) * (-1 if tz[0] == "-" else 1)
    seconds = calendar.timegm((y, mo, d, h, mi, 0, 0, 0, 0)) + s - offset
    return seconds * 1000 + millis


def get(obj, key):
    """(present, value) of a key; nothing is present in a non-object."""
    if isinstance(obj, dict) and key in obj:
        return True, obj[key]
    return False, None


class Session:
    def __init__(self):
        self.started = self.ended = None
        self.cwd = self.sid = self.model = None
        self.count = 0
        self.tin = self.tout = None
        self.errors = 0
        self.usage_by_message = {}

    def time(self, t):
        if t is None:
            return
        self.started = t if self.started is None else min(self.started, t)
        self.ended = t if self.ended is None else max(self.ended, t)

    def first(self, field, v):
        if getattr(self, field) is None and usable(v):
            setattr(self, field, v)

    def add(self, tin, tout):
        if tin is not None:
            self.tin = (self.tin or 0) + tin
        if tout is not None:
            self.tout = (self.tout or 0) + tout


def claude_usage(u):
    tin = tout = None
    if isinstance(u, dict):
        for k in ("input_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"):
            if is_int(u.get(k)):
                tin = (tin or 0) + u[k]
        if is_int(u.get("output_tokens")):
            tout = u["output_tokens"]
    return tin, tout


def claude_line(d, s):
    s.time(timestamp_ms(d.get("timestamp")) if isinstance(d, dict) else None)
    if not isinstance(d, dict):
        return
    s.first("cwd", d.get("cwd"))
    s.first("sid", d.get("sessionId"))
    if d.get("type") in ("assistant", "message", "user"):
        s.count += 1
    message = d.get("message")
    has_model, model = get(message, "model")
    s.first("model", model if has_model else d.get("model"))
    has_top, top = get(d, "usage")
    has_msg, msg = get(message, "usage")
    if not has_top and not has_msg:
        return
    tin = tout = None
    for present, u in ((has_top, top), (has_msg, msg)):
        if present:
            a, b = claude_usage(u)
            if a is not None:
                tin = (tin or 0) + a
            if b is not None:
                tout = (tout or 0) + b
    if tin is None and tout is None:
        return
    mid = message.get("id") if isinstance(message, dict) else None
    if not usable(mid):
        s.add(tin, tout)
        return
    rid = d.get("requestId")
    key = (mid, rid if usable(rid) else "")
    old = s.usage_by_message.get(key)
    if old is not None:
        # The message's later line replaces what its earlier line counted.
        if old[0] is not None or tin is not None:
            s.tin = (s.tin or 0) - (old[0] or 0) + (tin or 0)
        if old[1] is not None or tout is not None:
            s.tout = (s.tout or 0) - (old[1] or 0) + (tout or 0)
    else:
        s.add(tin, tout)
    s.usage_by_message[key] = (tin, tout)


def codex_usage(u):
    tin = next((u[k] for k in ("input_tokens", "tokens_in") if is_int(u.get(k))), None) if isinstance(u, dict) else None
    tout = (next((u[k] for k in ("output_tokens", "tokens_out", "completion_tokens") if is_int(u.get(k))), None)
            if isinstance(u, dict) else None)
    return tin, tout


def codex_line(d, s):
    has_payload, payload = get(d, "payload")
    has_meta, meta = get(payload, "session_meta") if has_payload else (False, None)
    t = None
    for obj in (d, payload, meta) if has_payload else (d,):
        present, v = get(obj, "timestamp")
        if present and timestamp_ms(v) is not None:
            t = timestamp_ms(v)
            break
    s.time(t)
    for field, candidates in (("cwd", ((meta, "cwd"), (payload, "cwd"), (d, "cwd"))),
                              ("model", ((payload, "model"), (payload, "provider_model"), (meta, "model"),
                                         (d, "model")))):
        for obj, key in candidates:
            present, v = get(obj, key)
            if present:
                s.first(field, v)
                break
    has_pid, pid = get(payload, "id")
    s.first("sid", pid if has_pid else get(d, "id")[1])
    if not (isinstance(d, dict) and d.get("type") in ("session_meta", "turn_context")):
        s.count += 1
    if not has_payload:
        return
    _, info = get(payload, "info")
    _, total = get(info, "total_token_usage")
    if isinstance(total, dict):
        tin, tout = codex_usage(total)
        if tin is not None:
            s.tin = tin
        if tout is not None:
            s.tout = tout
        return
    for obj, key in ((payload, "usage"), (payload, "token_usage"), (info, "last_token_usage"),
                     (info, "total_token_usage")):
        present, u = get(obj, key)
        if present:
            s.add(*codex_usage(u))
            return


def reject_constant(name):
    raise ValueError("not JSON: " + name)


def figures(source, path):
    s = Session()
    data = Path(path).read_bytes()
    lines = data.split(b"\n")
    complete, tail = lines[:-1], lines[-1]
    for raw in complete:
        if raw.endswith(b"\r"):
            raw = raw[:-1]
        if not raw:
            continue
        try:
            d = json.loads(raw.decode("utf-8"), parse_constant=reject_constant)
        except (ValueError, UnicodeDecodeError):
            s.errors += 1
            continue
        (claude_line if source == "claude" else codex_line)(d, s)
    sid = s.sid if s.sid is not None else Path(path).stem
    return {
        "id": f"{source}:{sid}",
        "source_session_id": sid,
        "cwd": s.cwd,
        "model": s.model,
        "started_at": s.started,
        "ended_at": s.ended,
        "duration_ms": None if s.started is None else s.ended - s.started,
        "message_count": s.count,
        "tokens_in": s.tin,
        "tokens_out": s.tout,
        "errors": s.errors,
        "live_partial": tail not in (b"", b"\r"),
    }


def main():
    source, paths = sys.argv[1], sys.argv[2:]
    print(json.dumps({p: figures(source, p) for p in paths}, indent=1, sort_keys=True))


if __name__ == "__main__":
    main()
