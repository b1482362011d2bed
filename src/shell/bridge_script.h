// The page side of the bridge: the script injected at document start into the main frame of our pages. It
// defines `window.vesk` (invoke, channel, listen) and `window.__veskDeliver`, the one entry point through which
// the backend hands channel messages and events to the page, always as a JSON string argument.
#pragma once

#include <string>
#include <string_view>

namespace vesk::shell {

// The name of the reply-capable script message handler the script posts calls to.
inline constexpr std::string_view kBridgeHandlerName = "vesk";
// The name of the handler the first-paint reporter posts to (only installed when the marker is asked for).
inline constexpr std::string_view kPaintHandlerName = "veskPaint";

// `traced`: also defines window.__veskTrace (start, stop, take) whose log the bridge marks each call's and
// each delivery's stages into while started; test builds' automation sessions only.
std::string bridge_script(bool traced);
// Posts once to the paint handler when the page first paints (paint timing, with a frame-based fallback).
std::string_view first_paint_script();

}  // namespace vesk::shell
