// Throughput of the strict reader on a 1 MiB service answer shaped like an operation history,
// against simdjson's on-demand parser extracting the same fields into the same structs in the
// same run. Prints our throughput as a ratio of the baseline's.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "records/common.h"
#include "records/json.h"

namespace {

using namespace orvex::records;

struct Operation {
  std::string operation_id;
  std::string status;
  std::string direction;
  std::string from;
  std::string recipient;
  std::string amount;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> transaction_hash;
  std::optional<std::string> failure_code;
};

constexpr std::array<FieldSpec, 10> kOperationFields = {{
    {"operationId"}, {"status"}, {"direction"}, {"from"}, {"recipient"}, {"amount"},
    {"createdAt"}, {"updatedAt"}, {"transactionHash", FieldPresence::kOptional},
    {"failureCode", FieldPresence::kOptional},
}};
constexpr RecordShape kOperationShape{"OperationV", kOperationFields};
constexpr std::array<FieldSpec, 1> kHistoryFields = {{{"operations"}}};
constexpr RecordShape kHistoryShape{"HistoryV", kHistoryFields};

ReadStatus read_operation(JsonReader& reader, Operation& op) {
  return reader.read_record(kOperationShape, [&](std::size_t field) -> ReadStatus {
    std::string* texts[] = {&op.operation_id, &op.status,    &op.direction, &op.from,
                            &op.recipient,    &op.amount,    &op.created_at, &op.updated_at};
    if (field < 8) return reader.read_string_into(*texts[field]);
    auto text = reader.read_optional_string();
    if (!text) return std::unexpected(text.error());
    (field == 8 ? op.transaction_hash : op.failure_code) = std::move(*text);
    return {};
  });
}

ReadResult<std::vector<Operation>> read_history(std::string_view bytes) {
  return parse_whole<std::vector<Operation>>(bytes, [](JsonReader& reader)
                                                        -> ReadResult<std::vector<Operation>> {
    std::vector<Operation> operations;
    auto status = reader.read_record(kHistoryShape, [&](std::size_t) -> ReadStatus {
      return reader.read_list([&]() -> ReadStatus {
        operations.emplace_back();
        return read_operation(reader, operations.back());
      });
    });
    if (!status) return std::unexpected(status.error());
    return operations;
  });
}

std::string make_history(std::size_t target_size) {
  std::string out = R"({"operations":[)";
  for (std::size_t i = 0; out.size() < target_size; ++i) {
    if (i > 0) out += ',';
    char id[40];
    std::snprintf(id, sizeof id, "%08zx-1b2c-4d3e-8f40-%012zx", i, i * 7919);
    out += '{';
    write_string_field(out, "operationId", id);
    write_string_field(out, "status", i % 3 ? "confirmed" : "submitted");
    write_string_field(out, "direction", i % 2 ? "outgoing" : "incoming");
    write_string_field(out, "from", "0x9a8b7c6d5e4f30211203f4e5d6c7b8a998877665");
    write_string_field(out, "recipient", "0x1234567890abcdef1234567890abcdef12345678");
    write_string_field(out, "amount", std::to_string(1000 + i * 37));
    write_string_field(out, "createdAt", "2026-12-13T07:43:20.123Z");
    write_string_field(out, "updatedAt", "2026-12-13T07:44:02.456Z");
    if (i % 3) {
      write_string_field(out, "transactionHash",
                         "0x5e1f0c8d3b2a4f6e7d9c8b0a1f2e3d4c5b6a79880716253443526170f8e9d0c1");
    } else {
      write_optional_string_field(out, "transactionHash", std::nullopt);
    }
    write_optional_string_field(out, "failureCode", std::nullopt);
    out += '}';
  }
  out += "]}";
  return out;
}

const std::string& document() {
  static const std::string doc = make_history(1 << 20);
  return doc;
}

void BM_StrictReader(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto history = read_history(doc);
    if (!history) state.SkipWithError("strict reader refused the document");
    benchmark::DoNotOptimize(history);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_SimdjsonBaseline(benchmark::State& state) {
  const std::string& doc = document();
  simdjson::padded_string padded(doc);
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    std::vector<Operation> operations;
    auto parsed = parser.iterate(padded);
    for (auto item : parsed["operations"].get_array()) {
      auto object = item.get_object();
      Operation& op = operations.emplace_back();
      for (auto field : object) {
        std::string_view key = field.unescaped_key();
        auto value = field.value();
        if (value.is_null()) continue;
        std::string_view text = value.get_string();
        if (key == "operationId") op.operation_id = text;
        else if (key == "status") op.status = text;
        else if (key == "direction") op.direction = text;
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

// Prints the usual table and, at the end, our throughput over the baseline's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        time_per_iteration_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ours = time_per_iteration_.find("BM_StrictReader");
    const auto base = time_per_iteration_.find("BM_SimdjsonBaseline");
    if (ours != time_per_iteration_.end() && base != time_per_iteration_.end() && ours->second > 0) {
      std::printf("strict reader throughput / simdjson throughput = %.2f\n",
                  base->second / ours->second);
    }
  }

 private:
  std::map<std::string, double> time_per_iteration_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
