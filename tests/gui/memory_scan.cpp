// Looks for secrets in another process's memory, as someone who can read it would: every
// resident page of its writable mappings, read through /proc/PID/mem while the process is
// stopped.
//
//   memory_scan PID < needles
//
// Each line of standard input is "<label> <hex bytes>". For each needle it counts the whole
// copies and the places where any 8 consecutive bytes of it occur (a whole copy counts once for
// each of its 8-byte pieces). Prints one JSON object:
//   {"scanned": bytes, "unreadable": bytes, "skipped": [mappings],
//    "needles": [{"label", "whole", "pieces", "where": ["<address> <mapping>", ...],
//                 "context": "<printable bytes around the first whole copy, the copy itself as *>"}]}
// and exits 0; 2 when it cannot read the process at all.
//
// Mappings larger than 1 TiB are skipped: only the address sanitizer's shadow is that large, and
// it holds shadow bytes, never data.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t kPiece = 8;
constexpr std::uint64_t kLargestMapping = std::uint64_t{1} << 40;
constexpr std::size_t kChunk = std::size_t{16} << 20;
constexpr std::size_t kWhereShown = 3;

struct Needle {
  std::string label;
  std::string bytes;
  std::uint64_t whole = 0;
  std::uint64_t pieces = 0;
  std::vector<std::string> where;
  std::string context;
};

struct Mapping {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string name;
};

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::uint64_t load_piece(const char* at) {
  std::uint64_t value = 0;
  std::memcpy(&value, at, kPiece);
  return value;
}

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

class Scanner {
 public:
  explicit Scanner(std::vector<Needle> needles) : needles_(std::move(needles)) {
    for (std::size_t n = 0; n < needles_.size(); ++n) {
      const std::string& bytes = needles_[n].bytes;
      for (std::size_t i = 0; i + kPiece <= bytes.size(); ++i) {
        const std::uint64_t piece = load_piece(bytes.data() + i);
        pieces_[piece].push_back(n);
        filter_[filter_slot(piece)] = true;
      }
    }
  }

  // Scans `size` bytes read from `address`; the caller passes the 7 bytes before them again at
  // the front of the next buffer of the same run, so no piece is lost at a chunk border.
  void scan(const char* data, std::size_t size, std::uint64_t address, std::size_t overlap,
            const Mapping& mapping) {
    for (std::size_t i = 0; i + kPiece <= size; ++i) {
      const std::uint64_t piece = load_piece(data + i);
      if (!filter_[filter_slot(piece)]) continue;
      const auto found = pieces_.find(piece);
      if (found == pieces_.end()) continue;
      for (const std::size_t n : found->second) {
        Needle& needle = needles_[n];
        ++needle.pieces;
        note(needle, address + i - overlap, mapping);
      }
    }
    for (Needle& needle : needles_) {
      const std::string& bytes = needle.bytes;
      const char* from = data;
      const char* end = data + size;
      while (static_cast<std::size_t>(end - from) >= bytes.size()) {
        const void* hit = ::memmem(from, static_cast<std::size_t>(end - from), bytes.data(), bytes.size());
        if (hit == nullptr) break;
        const char* at = static_cast<const char*>(hit);
        // A copy that ends in the overlap was counted with the buffer before.
        if (static_cast<std::size_t>(at - data) + bytes.size() > overlap) {
          ++needle.whole;
          if (needle.context.empty()) needle.context = context_of(data, size, at, bytes.size());
        }
        from = at + 1;
      }
    }
  }

  const std::vector<Needle>& needles() const { return needles_; }

 private:
  static std::size_t filter_slot(std::uint64_t piece) {
    return static_cast<std::size_t>((piece * 0x9E3779B97F4A7C15ull) >> 48);
  }

  // What surrounds a copy, to tell whose buffer it is: printable bytes as they are, others as
  // '.', the copy itself as '*'.
  static std::string context_of(const char* data, std::size_t size, const char* at, std::size_t length) {
    constexpr std::size_t kAround = 64;
    const std::size_t offset = static_cast<std::size_t>(at - data);
    const std::size_t from = offset > kAround ? offset - kAround : 0;
    const std::size_t to = std::min(size, offset + length + kAround);
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
      const auto c = static_cast<unsigned char>(data[i]);
      if (i >= offset && i < offset + length) {
        text.push_back('*');
      } else {
        text.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '.');
      }
    }
    return text;
  }

  static void note(Needle& needle, std::uint64_t address, const Mapping& mapping) {
    if (needle.where.size() >= kWhereShown) return;
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIx64, address);
    needle.where.push_back(std::string(text) + " " + (mapping.name.empty() ? "[anonymous]" : mapping.name));
  }

  std::vector<Needle> needles_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> pieces_;
  std::vector<bool> filter_ = std::vector<bool>(std::size_t{1} << 16, false);
};

std::vector<Mapping> writable_mappings(const std::string& pid, std::vector<std::string>& skipped) {
  std::vector<Mapping> mappings;
  std::ifstream maps("/proc/" + pid + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, name;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, name);
    if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
    if (name == "[vvar]" || name == "[vvar_vclock]" || name == "[vsyscall]") continue;
    Mapping mapping;
    const std::size_t dash = range.find('-');
    mapping.start = std::stoull(range.substr(0, dash), nullptr, 16);
    mapping.end = std::stoull(range.substr(dash + 1), nullptr, 16);
    mapping.name = name;
    if (mapping.end - mapping.start > kLargestMapping) {
      skipped.push_back(range + " " + name);
      continue;
    }
    mappings.push_back(mapping);
  }
  return mappings;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: memory_scan PID < needles\n");
    return 2;
  }
  const std::string pid = argv[1];
  std::vector<Needle> needles;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    Needle needle;
    needle.label = line.substr(0, space);
    needle.bytes = from_hex(line.substr(space + 1));
    if (needle.bytes.size() < kPiece) {
      std::fprintf(stderr, "needle %s is shorter than a piece\n", needle.label.c_str());
      return 2;
    }
    needles.push_back(std::move(needle));
  }
  Scanner scanner(std::move(needles));

  const int mem = ::open(("/proc/" + pid + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  const int pagemap = ::open(("/proc/" + pid + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0 || pagemap < 0) {
    std::perror("open /proc/PID/mem or pagemap");
    return 2;
  }
  std::vector<std::string> skipped;
  const std::vector<Mapping> mappings = writable_mappings(pid, skipped);
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  std::uint64_t scanned = 0;
  std::uint64_t unreadable = 0;
  std::vector<char> buffer(kChunk + kPiece);
  std::vector<std::uint64_t> entries;

  // A run of resident pages, read in chunks that repeat the last 7 bytes of the chunk before.
  const auto read_run = [&](std::uint64_t start, std::uint64_t end, const Mapping& mapping) {
    std::size_t overlap = 0;
    for (std::uint64_t at = start; at < end;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - at));
      const ssize_t got = ::pread(mem, buffer.data() + overlap, want, static_cast<off_t>(at));
      if (got <= 0) {
        unreadable += want;
        overlap = 0;
        at += want;
        continue;
      }
      const std::size_t size = overlap + static_cast<std::size_t>(got);
      scanner.scan(buffer.data(), size, at, overlap, mapping);
      scanned += static_cast<std::uint64_t>(got);
      overlap = std::min<std::size_t>(kPiece - 1, size);
      std::memmove(buffer.data(), buffer.data() + size - overlap, overlap);
      at += static_cast<std::uint64_t>(got);
    }
  };

  for (const Mapping& mapping : mappings) {
    const std::uint64_t pages = (mapping.end - mapping.start) / page;
    constexpr std::uint64_t kEntriesAtOnce = 1 << 16;
    std::uint64_t run_start = 0;
    bool in_run = false;
    for (std::uint64_t first = 0; first < pages; first += kEntriesAtOnce) {
      const std::uint64_t count = std::min(kEntriesAtOnce, pages - first);
      entries.resize(count);
      const off_t where = static_cast<off_t>((mapping.start / page + first) * sizeof(std::uint64_t));
      const ssize_t got = ::pread(pagemap, entries.data(), count * sizeof(std::uint64_t), where);
      const std::uint64_t known = got > 0 ? static_cast<std::uint64_t>(got) / sizeof(std::uint64_t) : 0;
      for (std::uint64_t i = 0; i < count; ++i) {
        // Bit 63: the page is in memory; bit 62: it is in swap (read back through mem too).
        const bool resident = i < known && (entries[i] & (std::uint64_t{3} << 62)) != 0;
        const std::uint64_t address = mapping.start + (first + i) * page;
        if (resident && !in_run) {
          run_start = address;
          in_run = true;
        } else if (!resident && in_run) {
          read_run(run_start, address, mapping);
          in_run = false;
        }
      }
    }
    if (in_run) read_run(run_start, mapping.end, mapping);
  }

  std::string out = "{\"scanned\":" + std::to_string(scanned) + ",\"unreadable\":" + std::to_string(unreadable) +
                    ",\"skipped\":[";
  for (std::size_t i = 0; i < skipped.size(); ++i) out += (i ? "," : "") + json_text(skipped[i]);
  out += "],\"needles\":[";
  bool first = true;
  for (const Needle& needle : scanner.needles()) {
    out += first ? "" : ",";
    first = false;
    out += "{\"label\":" + json_text(needle.label) + ",\"whole\":" + std::to_string(needle.whole) +
           ",\"pieces\":" + std::to_string(needle.pieces) + ",\"where\":[";
    for (std::size_t i = 0; i < needle.where.size(); ++i) out += (i ? "," : "") + json_text(needle.where[i]);
    out += "],\"context\":" + json_text(needle.context) + "}";
  }
  out += "]}";
  std::puts(out.c_str());
  return 0;
}
