// Throughput of the strict reader on a 1 MiB service answer shaped like an operation history,
// against simdjson's on-demand parser extracting the same fields into the same structs in the
// same run. Prints our throughput as a ratio of the baseline's.
#include <benchmark/benchmark.h>

#include "ratio.h"
#include <simdjson.h>

#include <cstdio>
#include <string>
#include <vector>

#include "records/common.h"
#include "records/json.h"
#include "records/product.h"

namespace {

using namespace orvex::records;

// Appends whole operations until the text reaches the target, checking the size only before each
// one, so the result overshoots the target by at most one operation plus the closing "]}".
std::string make_history(std::size_t target_size) {
  std::string out = R"({"operations":[)";
  for (std::size_t i = 0; out.size() < target_size; ++i) {
    if (i > 0) out += ',';
    char id[40];
    // Both fields are hex of the index, so every id is distinct: i = 1 gives
    // "00000001-1b2c-4d3e-8f40-000000001eef", since 7919 is 0x1eef.
    std::snprintf(id, sizeof id, "%08zx-1b2c-4d3e-8f40-%012zx", i, i * 7919);
    OperationV op;
    op.operation_id = id;
    // Every third operation (i = 0, 3, 6, ...) is submitted and, by the check at the hash line,
    // gets no transaction hash, so the reader meets both shapes.
    op.status = i % 3 ? OperationStatus::kConfirmed : OperationStatus::kSubmitted;
    op.direction = i % 2 ? OperationDirection::kOutgoing : OperationDirection::kIncoming;
    op.from = "0x9a8b7c6d5e4f30211203f4e5d6c7b8a998877665";
    op.recipient = "0x1234567890abcdef1234567890abcdef12345678";
    op.amount = std::to_string(1000 + i * 37);
    op.created_at = "2026-12-13T07:43:20.123Z";
    op.updated_at = "2026-12-13T07:44:02.456Z";
    if (i % 3) op.transaction_hash = "0x5e1f0c8d3b2a4f6e7d9c8b0a1f2e3d4c5b6a79880716253443526170f8e9d0c1";
    write_operation_v(op, out);
  }
  out += "]}";
  return out;
}

const std::string& document() {
  // Built once, on the first call, which comes before either timing loop; both benchmarks read
  // these same 1,048,576-plus bytes.
  static const std::string doc = make_history(1 << 20);
  return doc;
}

void BM_StrictReader(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto history = parse_history_v_json(doc);
    if (!history) state.SkipWithError("strict reader refused the document");
    benchmark::DoNotOptimize(history);
  }
  // Bytes per iteration times iterations gives the MB/s column; the printed ratio is taken from
  // time per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_SimdjsonBaseline(benchmark::State& state) {
  const std::string& doc = document();
  // The padded copy and the reused parser are made outside the loop, so neither the copy nor the
  // parser's buffer allocation is timed.
  simdjson::padded_string padded(doc);
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    std::vector<OperationV> operations;
    auto parsed = parser.iterate(padded);
    for (auto item : parsed["operations"].get_array()) {
      auto object = item.get_object();
      OperationV& op = operations.emplace_back();
      for (auto field : object) {
        std::string_view key = field.unescaped_key();
        auto value = field.value();
        // A null leaves the struct's default in place, as for an absent key.
        if (value.is_null()) continue;
        std::string_view text = value.get_string();
        // Keys are compared after unescaping; any key not listed is ignored.
        if (key == "operationId") op.operation_id = text;
        else if (key == "status") op.status = *operation_status_variant_id(text);
        else if (key == "direction") op.direction = text == "outgoing" ? OperationDirection::kOutgoing : OperationDirection::kIncoming;
        else if (key == "from") op.from = text;
        else if (key == "recipient") op.recipient = text;
        else if (key == "amount") op.amount = text;
        else if (key == "createdAt") op.created_at = text;
        else if (key == "updatedAt") op.updated_at = text;
        else if (key == "transactionHash") op.transaction_hash = std::string(text);
        else if (key == "failureCode") op.failure_code = std::string(text);
      }
    }
    benchmark::DoNotOptimize(operations);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

BENCHMARK(BM_StrictReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonBaseline)->Unit(benchmark::kMillisecond);


}  // namespace

// Throughput ratio: simdjson's time over ours, so above 1 means the strict reader is faster.
int main(int argc, char** argv) {
  return orvex::bench::run_with_ratio(argc, argv, "BM_StrictReader", "BM_SimdjsonBaseline",
                                      "strict reader throughput / simdjson throughput",
                                      orvex::bench::RatioKind::kThroughput);
}
