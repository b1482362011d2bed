// Planning parser throughput: every markdown file of the real `.planning` folders, loaded once, parsed by the
// parser the scanner would use for it (ROADMAP.md, MILESTONES.md, STATE.md and its excerpt, plan files) and,
// as a wider markdown load, every file through the roadmap parser. Prints MB/s per parser. Then the hostile shapes
// the guards exist for, each at two sizes, through our parser and through the library alone (cmark-gfm with the
// same options, libfyaml's event stream): twice the input should cost ours about twice the time.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <libfyaml.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "parser/frontmatter.h"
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

// ---- hostile shapes beside the libraries alone ------------------------------------------------------------------

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct CmarkParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct CmarkNodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct FyParserDeleter {
  void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};
struct FyDiagDeleter {
  void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};

// The tree parse_roadmap has cmark-gfm build (its options and extensions), of the whole text and unguarded.
void cmark_alone(const std::string& text) {
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, CmarkParserDeleter> parser(cmark_parser_new(CMARK_OPT_SMART | CMARK_OPT_FOOTNOTES));
  for (const char* name : {"strikethrough", "tasklist", "table"})
    cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension(name));
  cmark_parser_feed(parser.get(), text.data(), text.size());
  std::unique_ptr<cmark_node, CmarkNodeDeleter> root(cmark_parser_finish(parser.get()));
}

// libfyaml's events for the whole block, with the flags read_yaml uses and nothing built from them.
void fyaml_alone(const std::string& block) {
  fy_diag_cfg diag_cfg;
  fy_diag_cfg_default(&diag_cfg);
  diag_cfg.fp = nullptr;  // its faults are not printed
  diag_cfg.output_fn = nullptr;
  std::unique_ptr<fy_diag, FyDiagDeleter> diag(fy_diag_create(&diag_cfg));
  fy_parse_cfg cfg{};
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_DISABLE_MMAP_OPT);
  cfg.diag = diag.get();
  std::unique_ptr<fy_parser, FyParserDeleter> parser(fy_parser_create(&cfg));
  if (!parser || fy_parser_set_string(parser.get(), block.data(), block.size()) != 0) return;
  while (fy_event* event = fy_parser_parse(parser.get())) fy_parser_event_free(parser.get(), event);
}

struct HostileShape {
  const char* name;
  std::size_t size;  // the first size; the second is twice it
  std::function<std::string(std::size_t)> make;
  bool front_matter;  // the text is a YAML block (else markdown)
};

// A flow mapping of the keys 0 … n-1.
std::string numbered_keys(std::size_t n) {
  std::string text = "{";
  for (std::size_t i = 0; i < n; ++i) text += std::to_string(i) + ",";
  return text + "end}";
}

void measure_hostile_shapes() {
  const std::vector<HostileShape> shapes = {
      {"'<?' in one paragraph", 20'000, [](std::size_t n) { return "x" + repeat("<?", n); }, false},
      {"'<!X ' in one paragraph", 20'000, [](std::size_t n) { return "x" + repeat("<!X ", n); }, false},
      {"'<![CDATA[' in one paragraph", 10'000, [](std::size_t n) { return "x" + repeat("<![CDATA[", n); }, false},
      {"'\"\"\"' in one paragraph", 3'000, [](std::size_t n) { return repeat("\"\"\"", n); }, false},
      {"'<!-- ' in one paragraph", 100'000, [](std::size_t n) { return "x" + repeat("<!-- ", n); }, false},
      {"'<a:b' in one paragraph", 100'000, [](std::size_t n) { return "x" + repeat("<a:b", n); }, false},
      {"a table of n columns", 10'000,
       [](std::size_t n) { return "|" + repeat("a|", n) + "\n|" + repeat("-|", n) + "\n"; }, false},
      {"a row of n cells under two columns", 10'000,
       [](std::size_t n) { return "|a|b|\n|-|-|\n|" + repeat("x|", n) + "\n"; }, false},
      {"n/100 tables of 998 columns, 100 rows", 1'000,
       [](std::size_t n) {
         const std::string row = "|" + repeat("a|", 998) + "\n";
         return repeat(row + "|" + repeat("-|", 998) + "\n" + repeat(row, 98) + "\n", n / 100);
       },
       false},
      {"front matter of n distinct keys", 20'000, numbered_keys, true},
      {"front matter of n nested '['", 50'000, [](std::size_t n) { return "k: " + repeat("[", n); }, true},
      {"front matter directive of n bytes", 20'000, [](std::size_t n) { return "%FOO " + std::string(n, 'a'); }, true},
      {"front matter of n aliases", 40'000,
       [](std::size_t n) { return "a: &a [" + repeat("x,", 98) + "x]\nb: [" + repeat("*a,", n) + "*a]"; }, true},
  };
  std::printf("\nhostile shapes, each at n and 2n: our parser beside the library alone\n");
  for (const HostileShape& shape : shapes) {
    for (const std::size_t n : {shape.size, 2 * shape.size}) {
      const std::string text = shape.make(n);
      double ours = 0;
      double library = 0;
      if (shape.front_matter) {
        const std::string file = "---\n" + text + "\n---\n";
        ours = seconds_of([&] { (void)parse_frontmatter<YamlValue>(file); });
        library = seconds_of([&] { fyaml_alone(text); });
      } else {
        ours = seconds_of([&] { (void)roadmap::parse_roadmap(text); });
        library = seconds_of([&] { cmark_alone(text); });
      }
      std::printf("%-40s n=%-8zu %9zu B  ours %9.1f ms  library %9.1f ms\n", shape.name, n, text.size(), ours * 1e3,
                  library * 1e3);
    }
  }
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
  measure_hostile_shapes();
  return 0;
}
