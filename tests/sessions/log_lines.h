// Small builders of Claude Code and Codex log lines for the indexer tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::sessions::testing {

inline std::string claude_line(std::string_view type, std::string_view time, std::string_view extra = "",
                               std::string_view cwd = "/w/app", std::string_view session = "s1") {
  std::string line = R"({"type":")" + std::string(type) + R"(","sessionId":")" + std::string(session) + R"(","cwd":")" +
                     std::string(cwd) + R"(","timestamp":")" + std::string(time) + "\"";
  line += extra;
  line += "}\n";
  return line;
}

// One content-block line of an assistant message: every line of a message repeats its id, request and usage.
inline std::string claude_assistant(std::string_view time, std::string_view message_id, std::int64_t in,
                                    std::int64_t out, std::string_view cwd = "/w/app",
                                    std::string_view session = "s1") {
  std::string extra = R"(,"requestId":"req-)" + std::string(message_id) + R"(","message":{"id":")" +
                      std::string(message_id) + R"(","model":"claude-x","usage":{"input_tokens":)" +
                      std::to_string(in) + R"(,"cache_read_input_tokens":100,"output_tokens":)" + std::to_string(out) +
                      "}}";
  return claude_line("assistant", time, extra, cwd, session);
}

inline std::string codex_meta(std::string_view id, std::string_view time, std::string_view cwd = "/w/app") {
  return R"({"timestamp":")" + std::string(time) + R"(","type":"session_meta","payload":{"id":")" + std::string(id) +
         R"(","timestamp":")" + std::string(time) + R"(","cwd":")" + std::string(cwd) + "\"}}\n";
}

inline std::string codex_tokens(std::string_view time, std::int64_t total_in, std::int64_t total_out) {
  return R"({"timestamp":")" + std::string(time) +
         R"(","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
         std::to_string(total_in) + R"(,"output_tokens":)" + std::to_string(total_out) +
         R"(},"last_token_usage":{"input_tokens":1,"output_tokens":1}}}})" + "\n";
}

inline std::string codex_message(std::string_view time) {
  return R"({"timestamp":")" + std::string(time) +
         R"(","type":"response_item","payload":{"type":"message","role":"assistant"}})" + "\n";
}

}  // namespace vesk::sessions::testing
