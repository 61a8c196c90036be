// The console's output and input, the same on every system.
#include <cstdio>
#include <cstring>

#include "host/console_out.h"
#include "host/host.h"

namespace {

std::string* g_sink = nullptr;
bool g_failed = false;
thread_local ConsoleRecord* t_record = nullptr;

void record(ConsoleRecord::Kind kind, std::string_view bytes) {
  auto& pieces = t_record->pieces;
  if (pieces.empty() || pieces.back().kind != kind) pieces.push_back({kind, {}, 0});
  pieces.back().bytes.append(bytes);
}

}  // namespace

void con_record(ConsoleRecord* record) { t_record = record; }

void con_mark(size_t id) {
  if (t_record) t_record->pieces.push_back({ConsoleRecord::Kind::Mark, {}, id});
}

void ConsoleRecord::replay(const std::function<bool(size_t)>& at_mark) const {
  for (const Piece& piece : pieces) {
    if (piece.kind == Kind::Out) console_write(piece.bytes.data(), piece.bytes.size());
    if (piece.kind == Kind::Err) std::fwrite(piece.bytes.data(), 1, piece.bytes.size(), stderr);
    if (piece.kind == Kind::Mark && !at_mark(piece.mark)) return;
  }
}

void console_write(const char* data, size_t len) {
  if (len == 0) return;
  if (t_record) {
    record(ConsoleRecord::Kind::Out, {data, len});
    return;
  }
  if (g_sink) {
    g_sink->append(data, len);
    return;
  }
  if (std::fwrite(data, 1, len, stdout) != len) g_failed = true;
  // A log piped into a file or a pager grows line by line.
  if (std::memchr(data, '\n', len) && std::fflush(stdout) != 0) g_failed = true;
}

void con_capture(std::string* sink, bool utf8) {
  g_sink = sink;
  console_convert_texts(utf8);
}

void con_bytes(std::string_view bytes) { console_write(bytes.data(), bytes.size()); }

void con_name(std::string_view name) {
  static const char hex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(name.size());
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) {
      shown += "\\x";
      shown += hex[c >> 4];
      shown += hex[c & 0x0F];
    } else {
      shown += static_cast<char>(c);
    }
  }
  console_write(shown.data(), shown.size());
}

void con_flush() {
  if (!g_sink && std::fflush(stdout) != 0) g_failed = true;
}

bool con_failed() { return g_failed || (!g_sink && std::ferror(stdout)); }

void con_error(std::string_view line) {
  if (t_record) {
    record(ConsoleRecord::Kind::Err, line);
    record(ConsoleRecord::Kind::Err, "\n");
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

int con_getchar() { return std::getchar(); }
