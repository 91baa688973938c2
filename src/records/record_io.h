// Small building blocks shared by the record readers and writers of this folder. Internal:
// not part of the module's public surface.
#pragma once

#include <cassert>
#include <cstddef>
#include <expected>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/json.h"

namespace orvex::records::detail {

// Moves a successful read into its field, or passes the failure on (records::store).
using records::store;

// The key of a record's field, named by the record's field enumeration (whose values are the
// positions of the fields in the shape).
template <class Field>
  requires std::is_enum_v<Field>
[[nodiscard]] constexpr std::string_view key(const RecordShape& shape, Field field) {
  return shape.fields[std::to_underlying(field)].key;
}

// A JSON array whose elements `visit` (JsonReader& -> ReadResult<T>) reads; the first failing
// element fails the whole list and nothing of it is kept.
template <class T, class Visit>
[[nodiscard]] ReadResult<std::vector<T>> read_vector(JsonReader& reader, Visit&& visit) {
  std::vector<T> items;
  auto status = reader.read_list([&]() -> ReadStatus {
    auto item = visit(reader);
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
    return {};
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return items;
}

// Reads a record every field of which is a required text, straight into `members`
// (one member pointer per field of `shape`, in declared order).
template <class R, std::size_t N>
[[nodiscard]]
ReadResult<R> read_text_record(JsonReader& reader, const RecordShape& shape,
                               std::string R::* const (&members)[N]) {
  R record{};
  auto status = reader.read_record(shape, [&](std::size_t index) -> ReadStatus {
    return store(reader.read_string(), record.*members[index]);
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return record;
}

// Writes such a record as an object with the keys of `shape` in declared order.
template <class R, std::size_t N>
void write_text_record(const R& record, const RecordShape& shape,
                       std::string R::* const (&members)[N], std::string& out) {
  assert(shape.fields.size() == N);
  out.push_back('{');
  for (std::size_t i = 0; i < N; ++i) write_string_field(out, shape.fields[i].key, record.*members[i]);
  out.push_back('}');
}

// Writes a list as a JSON array, each element by `write` (const T&, std::string&).
template <class T, class Write>
void write_array(const std::vector<T>& items, std::string& out, Write&& write) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out.push_back(',');
    write(items[i], out);
  }
  out.push_back(']');
}

}  // namespace orvex::records::detail
