// Throughput of the term writer: normal forms of the benchmark's shapes are printed through
// the output channel onto two temporary files, one standing for the console and one for the
// log, as the top level prints every normal form. The rate reported (bytes_per_second) counts
// the text of the term once, although each byte is written to both files.
// Built only with -DMIVO_BENCH=ON; bench/run.sh runs it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "output/channel.hpp"
#include "store/node.hpp"
#include "tables/tables.hpp"
#include "toplevel/prelude.hpp"
#include "writer/writer.hpp"

namespace mivo {
namespace {

// A Church numeral n in normal form: lmb: x0 x1 . x0 (x0 (... x1)), nested n deep.
Image numeral(std::int32_t n) {
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  std::int32_t body = push_bv_node(&ns, 0, 1);
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t f = push_bv_node(&ns, 0, 0);
    body = push_app_node(&ns, f, body);
  }
  Image image{push_lmb_node(&ns, 2, body), 0, nullptr};
  image.count = build_image(&ns, &image.nodes);
  return image;
}

// The full binary tree of 2^k leaves: lmb: x0 x1 . x1 (x1 (...) (...)) (...), built level by
// level from the leaves.
Image tree(std::int32_t k) {
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  std::vector<std::int32_t> level(std::size_t{1} << k);
  for (std::int32_t& leaf : level) leaf = push_bv_node(&ns, 0, 0);
  while (level.size() > 1) {
    std::vector<std::int32_t> above;
    for (std::size_t i = 0; i < level.size(); i += 2) {
      std::int32_t n = push_bv_node(&ns, 0, 1);
      above.push_back(push_app_node(&ns, push_app_node(&ns, n, level[i]), level[i + 1]));
    }
    level.swap(above);
  }
  Image image{push_lmb_node(&ns, 2, level[0]), 0, nullptr};
  image.count = build_image(&ns, &image.nodes);
  return image;
}

// A list of the integers 0 to n-1: [ 0, 1, ... ].
Image list(std::int32_t n) {
  NodeStack ns;
  init_node_stack(&ns, kNodesPerBlock);
  std::int32_t tail = push_con_node(&ns, kConstrNil);
  for (std::int32_t i = n - 1; i >= 0; --i) {
    std::int32_t cons = push_con_node(&ns, kConstrCons);
    std::int32_t element = push_int_node(&ns, i);
    std::int32_t partial = push_app_node(&ns, cons, element);
    tail = push_app_node(&ns, partial, tail);
  }
  Image image{tail, 0, nullptr};
  image.count = build_image(&ns, &image.nodes);
  return image;
}

void print(benchmark::State& state, const Image& image) {
  std::FILE* console = std::tmpfile();
  std::FILE* log = std::tmpfile();
  if (console == nullptr || log == nullptr) {
    state.SkipWithError("no temporary file");
    return;
  }
  long bytes = 0;
  ChannelRedirect into(console, log);
  for (auto _ : state) {
    std::rewind(console);
    std::rewind(log);
    write_exp(image_root(&image), &constrtable, &functtable, 0);
    std::fflush(console);
    std::fflush(log);
    bytes = std::ftell(console);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
  std::fclose(console);
  std::fclose(log);
}

void BM_WriteNumeral(benchmark::State& state) {
  Image image = numeral(static_cast<std::int32_t>(state.range(0)));
  print(state, image);
  free_nodes(image.nodes);
}

void BM_WriteTree(benchmark::State& state) {
  Image image = tree(static_cast<std::int32_t>(state.range(0)));
  print(state, image);
  free_nodes(image.nodes);
}

void BM_WriteList(benchmark::State& state) {
  Image image = list(static_cast<std::int32_t>(state.range(0)));
  print(state, image);
  free_nodes(image.nodes);
}

BENCHMARK(BM_WriteNumeral)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTree)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteList)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mivo

int main(int argc, char** argv) {
  mivo::init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
