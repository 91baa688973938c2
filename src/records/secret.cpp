/*
 * Zeroes secret bytes through explicit_bzero, and makes SecretString grow only by copying into a
 * fresh allocation and wiping the old one.
 */
#include "records/secret.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace orvex::records {

void wipe_bytes(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

void wipe_string(std::string& text) noexcept {
  // The bytes past size() up to capacity() may still hold an earlier, longer secret.
  text.resize(text.capacity());
  wipe_bytes(text.data(), text.size());
  text.clear();
}

// Growth copies into a new buffer, then wipes the whole old capacity before moving the new one in.
void SecretString::reserve(std::size_t capacity) {
  if (capacity <= text_.capacity()) return;
  std::string grown;
  grown.reserve(capacity);
  grown.assign(text_);
  wipe_string(text_);
  text_ = std::move(grown);
}

void SecretString::assign(std::string_view text) {
  reserve(text.size());
  text_.assign(text.data(), text.size());
}

void SecretString::append(std::string_view text) {
  if (text_.size() + text.size() > text_.capacity()) {
    // Grows at least to double the capacity, so repeated appends do not reallocate (and wipe)
    // every time.
    reserve(std::max(text_.size() + text.size(), 2 * text_.capacity()));
  }
  text_.append(text.data(), text.size());
}

}  // namespace orvex::records
