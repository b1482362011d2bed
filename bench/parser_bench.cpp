// Planning parser throughput: every markdown file of the real `.planning` folders, loaded once, parsed by the
// parser the scanner would use for it (ROADMAP.md, MILESTONES.md, STATE.md and its excerpt, plan files) and,
// as a wider markdown load, every file through the roadmap parser. Prints MB/s per parser.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "parser/milestones.h"
#include "parser/plan.h"
#include "parser/roadmap.h"
#include "parser/state.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace vesk::parser;

struct Corpus {
  std::vector<std::string> roadmaps, milestones, states, plans, all;
};

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Corpus load(const fs::path& root) {
  Corpus corpus;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".md") continue;
    const std::string name = entry.path().filename().string();
    std::string bytes = vesk::testing::read_file(entry.path());
    if (name == "ROADMAP.md") corpus.roadmaps.push_back(bytes);
    if (name == "MILESTONES.md") corpus.milestones.push_back(bytes);
    if (name == "STATE.md") corpus.states.push_back(bytes);
    if (name == "PLAN.md" || ends_with(name, "-PLAN.md")) corpus.plans.push_back(bytes);
    corpus.all.push_back(std::move(bytes));
  }
  return corpus;
}

// Repeats `parse` over `files` for at least half a second and prints the throughput.
template <class Parse>
void measure(const char* label, const std::vector<std::string>& files, Parse parse) {
  std::size_t bytes_per_round = 0;
  for (const auto& f : files) bytes_per_round += f.size();
  if (bytes_per_round == 0) return;
  std::size_t rounds = 0;
  std::size_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  do {
    for (const auto& f : files) sink += parse(f);
    ++rounds;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 0.5);
  const double mb = static_cast<double>(bytes_per_round * rounds) / (1024.0 * 1024.0);
  std::printf("%-28s %4zu files %8.1f KB  %8.1f MB/s  (%zu rounds, check %zu)\n", label, files.size(),
              bytes_per_round / 1024.0, mb / seconds, rounds, sink % 1000);
}

}  // namespace

int main() {
  const fs::path root = vesk::testing::realdata_dir() / "planning";
  if (!fs::is_directory(root)) {
    std::fprintf(stderr, "no planning data at %s\n", root.c_str());
    return 1;
  }
  const Corpus corpus = load(root);
  measure("parse_roadmap (ROADMAP.md)", corpus.roadmaps, [](const std::string& f) {
    auto r = roadmap::parse_roadmap(f);
    return r ? r->phases.size() : 0;
  });
  measure("parse_milestone_list", corpus.milestones, [](const std::string& f) {
    auto r = roadmap::parse_milestone_list(f);
    return r ? r->size() : 0;
  });
  measure("parse_state + excerpt", corpus.states, [](const std::string& f) {
    auto r = state::parse_state(f);
    return (r ? r->next_command.size() : 0) + state::current_position_excerpt(f, 20, 2048).size();
  });
  measure("parse_plan", corpus.plans, [](const std::string& f) {
    auto r = plan::parse_plan(f);
    return r ? r->items.size() + r->tasks.size() : 0;
  });
  measure("parse_roadmap (every .md)", corpus.all, [](const std::string& f) {
    auto r = roadmap::parse_roadmap(f);
    return r ? r->milestones.size() : 0;
  });
  return 0;
}
