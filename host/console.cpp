// The console's output and input, the same on every system.
#include <cstdio>
#include <cstring>
#include <string>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "host/ascii.h"
#include "host/console_out.h"
#include "host/host.h"

namespace {

std::string* g_sink = nullptr;
bool g_failed = false;
thread_local ConsoleRecord* t_record = nullptr;
std::function<bool(std::string_view)> g_keep;
std::string g_partial_line;   // of standard output, while a filter is set
size_t g_progress_shown = 0;  // characters of the progress line on screen
std::string g_progress;       // the progress line asked for; empty: none
bool g_out_mid_line = false;  // a line of standard output is on the shared screen, unfinished
bool g_err_mid_line = false;  // the same of standard error

// Whether standard output and standard error are the one terminal, so that
// a line of either lands where the progress line is.
bool streams_share_terminal() {
#ifdef _WIN32
  static const bool shared = _isatty(_fileno(stdout)) != 0 && _isatty(_fileno(stderr)) != 0;
#else
  static const bool shared = [] {
    struct stat out {
    }, err{};
    return ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           ::fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
  }();
#endif
  return shared;
}

void draw_progress(std::string_view line) {
  // Spaces over what is left of a longer line, then back to the start.
  std::string text = "\r" + std::string(line);
  if (line.size() < g_progress_shown) text += std::string(g_progress_shown - line.size(), ' ') + "\r";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  g_progress_shown = line.size();
}

void erase_progress() {
  if (g_progress_shown > 0) draw_progress({});
}

// Drawn again once no line of either stream is left unfinished under it.
void redraw_progress() {
  if (!g_progress.empty() && g_progress_shown == 0 && !g_out_mid_line && !g_err_mid_line) draw_progress(g_progress);
}

// Standard error's own bytes; a progress line on screen goes first.
void write_error(std::string_view bytes) {
  if (bytes.empty()) return;
  erase_progress();
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
  g_err_mid_line = bytes.back() != '\n';
  redraw_progress();
}

void write_out(const char* data, size_t len) {
  if (g_sink) {
    g_sink->append(data, len);
    return;
  }
  const bool shared = !g_progress.empty() && streams_share_terminal();
  if (shared) erase_progress();
  if (std::fwrite(data, 1, len, stdout) != len) g_failed = true;
  // A log piped into a file or a pager grows line by line.
  if ((shared || std::memchr(data, '\n', len)) && std::fflush(stdout) != 0) g_failed = true;
  if (!shared) return;
  g_out_mid_line = data[len - 1] != '\n';
  redraw_progress();
}

// The whole lines of standard output that the filter keeps.
void write_kept_lines(const char* data, size_t len) {
  g_partial_line.append(data, len);
  size_t start = 0;
  for (size_t end; (end = g_partial_line.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line(g_partial_line.data() + start, end - start);
    // The view leaves out the newline, but it follows in the buffer, so size + 1 writes it too.
    // The views point into g_partial_line, hence the erase only after the loop: "ab\ncd" offers
    // "ab" and keeps "cd".
    if (g_keep(line)) write_out(line.data(), line.size() + 1);
  }
  g_partial_line.erase(0, start);
}

// Needs a record to be set. Neighbouring bytes of one kind share a piece; a mark in between starts
// a new one, which keeps its position exact.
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

// Recording must be off on this thread, or the Out pieces would be recorded again. A false from
// at_mark drops everything after that mark.
void ConsoleRecord::replay(const std::function<bool(size_t)>& at_mark) const {
  for (const Piece& piece : pieces) {
    if (piece.kind == Kind::Out) console_write(piece.bytes.data(), piece.bytes.size());
    if (piece.kind == Kind::Err) write_error(piece.bytes);
    if (piece.kind == Kind::Mark && !at_mark(piece.mark)) return;
  }
}

void console_write(const char* data, size_t len) {
  if (len == 0) return;
  // Recorded bytes skip the filter here and meet it on replay, so that it is applied once.
  if (t_record) {
    record(ConsoleRecord::Kind::Out, {data, len});
    return;
  }
  if (g_keep)
    write_kept_lines(data, len);
  else
    write_out(data, len);
}

void con_keep_lines(std::function<bool(std::string_view)> keep) {
  g_keep = std::move(keep);
  // An unfinished line held back by the previous filter is dropped, not printed.
  g_partial_line.clear();
}

// Bypasses both the record and the line filter; a capture still receives the bytes.
void con_data(std::string_view bytes) {
  if (!bytes.empty()) write_out(bytes.data(), bytes.size());
}

bool con_error_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) == 1;
#endif
}

bool con_output_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return ::isatty(STDOUT_FILENO) == 1;
#endif
}

void con_progress(std::string_view line) {
  g_progress = line;
  if (line.empty())
    erase_progress();
  else if (!g_out_mid_line && !g_err_mid_line)
    draw_progress(line);
}

void con_capture(std::string* sink, bool utf8) {
  g_sink = sink;
  console_convert_texts(utf8);
}

void con_bytes(std::string_view bytes) { console_write(bytes.data(), bytes.size()); }

void con_name(std::string_view name) {
  const std::string shown = escape_control_bytes(name);
  console_write(shown.data(), shown.size());
}

void con_flush() {
  if (!g_sink && std::fflush(stdout) != 0) g_failed = true;
}

bool con_failed() { return g_failed || (!g_sink && std::ferror(stdout)); }

namespace {
const char* g_program = "skyrune-extract";
}  // namespace

// Keeps the pointer, not a copy, so the name must stay valid.
void con_set_program(const char* name) { g_program = name; }

void con_error(std::string_view line) {
  const std::string head = std::string(g_program) + ": ";
  if (t_record) {
    // The three parts merge into one Err piece.
    record(ConsoleRecord::Kind::Err, head);
    record(ConsoleRecord::Kind::Err, line);
    record(ConsoleRecord::Kind::Err, "\n");
    return;
  }
  write_error(head + std::string(line) + "\n");
}

int con_getchar() { return std::getchar(); }
