#include "platform/linux/page_event.h"

namespace orvex::platform::gtk {

namespace {

// A double-quoted script string literal of `text`. Besides the quote and the backslash, every
// control character and the two line terminators a literal may not span in older script
// grammars (U+2028, U+2029) are written as escapes; everything else is copied as it is.
void append_literal(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

}  // namespace

std::string page_event_script(std::string_view function_name, std::string_view event,
                              std::string_view payload) {
  std::string script;
  script.reserve(payload.size() + event.size() + 2 * function_name.size() + 64);
  script.append("if (typeof window.").append(function_name).append(" === 'function') { window.");
  script.append(function_name).push_back('(');
  append_literal(script, event);
  script.append(", ");
  append_literal(script, payload);
  script.append("); }");
  return script;
}

}  // namespace orvex::platform::gtk
