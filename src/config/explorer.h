// The block explorer the wallet links to from a confirmed operation. One built-in https
// origin; the link to a transaction is this origin, "/tx/" and the transaction's hash.
#pragma once

#include <string_view>

namespace orvex::config {

inline constexpr std::string_view kExplorerBaseUrl = "https://explorer.orvex.quandrel.ru";

}  // namespace orvex::config
