// Wiping storage for secrets: passwords, access codes, session tokens, key bytes and the
// request and answer bodies that carry them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace orvex::records {

// Overwrites `size` bytes at `data` with zeros in a way the optimiser cannot drop.
void wipe_bytes(void* data, std::size_t size) noexcept;

// Overwrites the whole capacity of `text` (not only its size) and leaves it empty.
void wipe_string(std::string& text) noexcept;

// A move-only text that wipes its whole capacity before its memory is released, also when it
// grows (growth goes through a fresh allocation and the old one is wiped). Use it for every
// secret that lives longer than one expression.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text) { assign(text); }
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { other.text_.clear(); }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe_string(text_);
      text_ = std::move(other.text_);
      other.text_.clear();
    }
    return *this;
  }
  ~SecretString() { wipe_string(text_); }

  // Replaces the content; the old allocation is wiped if a new one is needed.
  void assign(std::string_view text);
  // Appends; the old allocation is wiped if the text has to move.
  void append(std::string_view text);
  void clear() noexcept { wipe_string(text_); }

  std::string_view view() const noexcept { return text_; }
  const char* data() const noexcept { return text_.data(); }
  std::size_t size() const noexcept { return text_.size(); }
  [[nodiscard]] bool empty() const noexcept { return text_.empty(); }

  // Direct access for writers that append into the buffer. Callers must not let the string
  // reallocate (reserve first through `reserve`), or the old allocation escapes the wipe.
  std::string& raw() noexcept { return text_; }
  void reserve(std::size_t capacity);

 private:
  std::string text_;
};

}  // namespace orvex::records
