/*
 * Builds an HTML contact sheet from the JSON records of a run. Pictures and failures gather in an
 * open group until the record of their archive arrives, names the group and closes it. Cards live
 * in one list that only grows, and groups refer to them by index; a card whose file is overwritten
 * stays in the list but no longer stands. Writing the page turns the standing cards into figures
 * and, in the same order, into a JSON array that the page's script searches, so the two orders
 * must agree.
 */
#include "front/extract/gallery.h"

#include <nlohmann/json.hpp>

#include "host/ascii.h"
#include "host/files.h"
#include "host/host.h"

using json = nlohmann::ordered_json;

namespace {

// The replace handler substitutes U+FFFD for bytes that are not valid UTF-8, where the default one
// would throw. The indent of -1 keeps the record on one line.
std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Empty parts are dropped, except a first one, which stands for the root: "/a//b/" gives "", "a",
// "b", and "C:/x" gives "C:", "x". The answer has at least one part, which link_base relies on for
// its pop_back.
std::vector<std::string> components_of(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t slash = path.find('/', at);
    const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!part.empty() || parts.empty()) parts.push_back(part);
    if (slash == std::string::npos) return parts;
    at = slash + 1;
  }
}

bool same_component(const std::string& a, const std::string& b, bool ignore_case) {
  if (!ignore_case) return a == b;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
  return true;
}

std::string file_url(const std::vector<std::string>& parts) {
  // A drive ("C:") stays as it is; the root of a Linux path is empty.
  std::string url = "file://";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i == 0 && parts[0].empty()) continue;
    url += "/" + (i == 0 ? parts[0] : percent_encoded(parts[i]));
  }
  return url + "/";
}

// Entries 3, 4, 5 are a run; 3, 4, 6 are not, and entries_text then lists each one.
bool consecutive(const json& entries) {
  for (size_t i = 1; i < entries.size(); ++i)
    if (entries[i].value("index", 0u) != entries[i - 1].value("index", 0u) + 1) return false;
  return true;
}

// "entry 4 (NAME)", "entries 3 (A), 4 (B)", or of a run of more than two
// "entries 0–11 (A … L)".
std::string entries_text(const json& entries) {
  if (entries.size() > 2 && consecutive(entries)) {
    const json &first = entries.front(), &last = entries.back();
    return "entries " + std::to_string(first.value("index", 0u)) + "–" + std::to_string(last.value("index", 0u)) +
           " (" + first.value("name", "") + " … " + last.value("name", "") + ")";
  }
  std::string text = entries.size() == 1 ? "entry " : "entries ";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(entries[i].value("index", 0u)) + " (" + entries[i].value("name", "") + ")";
  }
  return text;
}

// The transparent field counts only when palette_alpha is set.
std::string alpha_text(const json& r) {
  if (!r.value("palette_alpha", false)) return "no alpha";
  return r.value("transparent", false) ? "alpha, transparent" : "alpha, all opaque";
}

// A field that the record lacks shows as 0 or as empty text, since value() falls back to its
// default instead of throwing.
std::string layout_text(const json& r) {
  return std::to_string(r.value("width", 0u)) + " × " + std::to_string(r.value("height", 0u)) + " · " +
         std::to_string(r.value("bpp", 0u)) + " bpp · " + r.value("palette", "") + " palette · " + alpha_text(r) +
         " · tiles " + std::to_string(r.value("columns", 0u)) + " × " + std::to_string(r.value("rows", 0u));
}

// The data-bg values here must match the radio buttons in html(). The class "full", toggled by
// kScript, lifts the 256px limit on a clicked picture.
constexpr const char* kStyle = R"(
body{font:14px/1.35 "DejaVu Sans",sans-serif;margin:0;background:#f4f4f4;color:#222}
header{position:sticky;top:0;z-index:1;background:#263238;color:#fff;padding:8px 16px;display:flex;gap:16px;align-items:center;flex-wrap:wrap}
header h1{font-size:16px;margin:0}
header input[type=search]{width:18em;padding:3px 6px}
main{padding:8px 16px;display:flex;flex-wrap:wrap;gap:0 18px;align-items:flex-start}
section{max-width:100%}
h2{font-size:14px;margin:14px 0 6px;overflow-wrap:anywhere;max-width:270px}
.cards{display:flex;flex-wrap:wrap;gap:10px;align-items:flex-start}
.card{margin:0;background:#fff;border:1px solid #ccc;border-radius:4px;padding:6px;max-width:100%}
.card[hidden],section[hidden]{display:none}
.pic{display:inline-block;line-height:0}
body[data-bg=checker] .pic{background:conic-gradient(#bbb 25%,#eee 0 50%,#bbb 0 75%,#eee 0) 0 0/16px 16px}
body[data-bg=black] .pic{background:#000}
body[data-bg=white] .pic{background:#fff}
.pic img{max-width:256px;cursor:zoom-in}
.pic img.full{max-width:none;cursor:zoom-out}
figcaption{font-size:12px;margin-top:4px;max-width:256px;overflow-wrap:anywhere}
figcaption .name{font-weight:bold;font-size:13px}
.note{color:#8a5300}
.failures{color:#b00020;font-size:13px}
)";

// The elements it looks up must already exist when it runs, so html() puts it last in the body. A
// card finds its record through data-i. The closing call to filter fills in the count and applies
// any text the browser restored to the box. While text is typed, a section with no matching card
// is hidden, its failures included.
constexpr const char* kScript = R"(
const records = JSON.parse(document.getElementById('records').textContent);
const cards = Array.from(document.querySelectorAll('.card'));
const count = document.getElementById('count');
function filter(text) {
  const q = text.toLowerCase();
  let shown = 0;
  for (const card of cards) {
    const r = records[Number(card.dataset.i)];
    const match = !q || r.file.toLowerCase().includes(q) || r.archive.toLowerCase().includes(q);
    card.hidden = !match;
    if (match) ++shown;
  }
  for (const section of document.querySelectorAll('section')) {
    section.hidden = q !== '' && !section.querySelector('.card:not([hidden])');
  }
  count.textContent = shown + ' of ' + cards.length + ' pictures';
}
document.getElementById('filter').addEventListener('input', e => filter(e.target.value));
for (const input of document.querySelectorAll('input[name=bg]')) {
  input.addEventListener('change', e => { document.body.dataset.bg = e.target.value; });
}
document.querySelector('main').addEventListener('click', e => {
  if (e.target.tagName === 'IMG') e.target.classList.toggle('full');
});
filter(document.getElementById('filter').value);
)";

}  // namespace

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the '&' of an inserted entity is not escaped again. Both quotes
  // are covered because the result also goes into attributes.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string percent_encoded(std::string_view bytes, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, a byte above 127 would be negative and index outside kHex. The UTF-8
    // bytes C3 A9 become %C3%A9.
    const auto b = static_cast<unsigned char>(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '.' || b == '_' || b == '~' || (keep_slash && b == '/');
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Both paths must be absolute. For the page /out/web/index.html and the folder /out/pics two parts
// are shared, the root and "out", which gives "../pics/". A page inside the folder itself gives an
// empty base.
std::string link_base(const std::string& page_path, const std::string& folder, bool ignore_case) {
  std::vector<std::string> from = components_of(page_path);
  from.pop_back();  // the page's own name
  const std::vector<std::string> to = components_of(folder);
  size_t common = 0;
  while (common < from.size() && common < to.size() && same_component(from[common], to[common], ignore_case)) ++common;
  // Nothing in common means different drives, between which no relative link exists. Two Linux
  // paths share at least the empty root.
  if (common == 0) return file_url(to);
  std::string link;
  for (size_t i = common; i < from.size(); ++i) link += "../";
  for (size_t i = common; i < to.size(); ++i) link += percent_encoded(to[i]) + "/";
  return link;
}

std::string script_safe(std::string text) {
  for (size_t at = 0; (at = text.find('<', at)) != std::string::npos;) text.replace(at, 1, "\\u003c");
  return text;
}

Gallery::Gallery(std::string title, std::string page, const std::string& folder)
    : title_(std::move(title)), page_(std::move(page)) {
  // If either absolute path is empty, the folder is used as given. The base is empty or ends in
  // '/', so a file name can be appended directly.
  const std::string page_path = host_absolute_path(page_), folder_path = host_absolute_path(folder);
  link_base_ = page_path.empty() || folder_path.empty() ? percent_encoded(folder.empty() ? "" : folder + "/", true)
                                                        : link_base(page_path, folder_path, host_names_ignore_case());
}

// At most one card stands per key, because picture() retires the old one before adding the next.
// The pointer goes into cards_ and does not survive a push_back.
Gallery::Card* Gallery::standing(const std::string& key) {
  for (auto card = cards_.rbegin(); card != cards_.rend(); ++card)
    if (card->stands && card->key == key) return &*card;
  return nullptr;
}

void Gallery::picture(const std::string& record, const std::string& file) {
  // With exceptions off, malformed text parses to a discarded value, which is no object and is
  // ignored.
  json r = json::parse(record, nullptr, false);
  if (!r.is_object()) return;
  const std::string status = r.value("status", "");
  const std::string archive = r.value("archive", "");
  const std::string source = archive + " " + entries_text(r.value("entries", json::array()));
  // Where the host ignores case, A.bmp and a.bmp are one file and must share a key. The link keeps
  // the spelling of the file.
  std::string key = file;
  if (host_names_ignore_case())
    for (char& c : key) c = upper_ascii(c);
  if (status == "failed") {
    open_.failures.push_back(r.value("file", "") + " (" + entries_text(r.value("entries", json::array())) +
                             "): " + r.value("reason", ""));
    return;
  }
  // A skipped picture gets no card, only a note on the card that holds its name; if none stands,
  // it leaves no trace.
  if (status == "skipped") {
    if (Card* kept = standing(key)) kept->notes.push_back("kept over the picture from " + source);
    return;
  }
  if (status != "written" && status != "kept") return;
  // The record stays empty until the href has been added to it below.
  Card card{{}, file, key, r.value("file", ""), archive, source, {}, true};
  if (r.contains("renamed_from")) card.notes.push_back("numbered: " + r.value("renamed_from", "") + " was taken");
  if (Card* replaced = standing(key)) {
    replaced->stands = false;
    card.notes.push_back("replaces the picture from " + replaced->source);
  }
  r["href"] = link_base_ + percent_encoded(file);
  card.record = dumped(r);
  // The size before the push_back is the index the new card will get.
  open_.cards.push_back(cards_.size());
  cards_.push_back(std::move(card));
}

void Gallery::archive(const std::string& record) {
  const json r = json::parse(record, nullptr, false);
  if (!r.is_object()) return;
  open_.archive = r.value("archive", "");
  if (r.value("status", "") == "failed" && r.contains("reasons") && r["reasons"].is_array())
    for (const json& reason : r["reasons"])
      if (reason.is_string()) open_.failures.push_back(reason.get<std::string>());
  // Pictures must arrive before the record of their archive, since they join whichever group is
  // open. The reset gives the moved-from group a known empty state.
  groups_.push_back(std::move(open_));
  open_ = {};
}

size_t Gallery::cards() const {
  size_t n = 0;
  for (const Card& card : cards_) n += card.stands;
  return n;
}

std::string Gallery::card_html(const Card& card, size_t index) const {
  // Percent-encoding comes first, since a '#' or '?' in a file name would otherwise cut the URL
  // short.
  const std::string href = html_escaped(link_base_ + percent_encoded(card.file));
  const json r = json::parse(card.record, nullptr, false);
  std::string html = "<figure class=\"card\" data-i=\"" + std::to_string(index) + "\"><div class=\"pic\"><img src=\"" +
                     href + "\" loading=\"lazy\" alt=\"\"></div><figcaption><a class=\"name\" href=\"" + href + "\">" +
                     html_escaped(card.shown_file) + "</a><br>" + html_escaped(layout_text(r)) + "<br>" +
                     html_escaped(card.source);
  for (const std::string& note : card.notes) html += "<br><span class=\"note\">" + html_escaped(note) + "</span>";
  return html + "</figcaption></figure>\n";
}

// The index runs on across groups and counts standing cards alone, to equal the position in
// records_json. If card 1 of 0, 1, 2 was replaced, cards 0 and 2 get data-i 0 and 1.
std::string Gallery::group_html(const Group& group, size_t& index) const {
  std::string cards;
  for (const size_t c : group.cards)
    if (cards_[c].stands) cards += card_html(cards_[c], index++);
  // An archive whose pictures were all replaced later leaves no bare heading.
  if (cards.empty() && group.failures.empty()) return {};
  std::string html =
      "<section><h2>" + html_escaped(group.archive) + "</h2>\n<div class=\"cards\">\n" + cards + "</div>\n";
  if (!group.failures.empty()) {
    html += "<ul class=\"failures\">\n";
    for (const std::string& f : group.failures) html += "<li>" + html_escaped(f) + "</li>\n";
    html += "</ul>\n";
  }
  return html + "</section>\n";
}

std::string Gallery::records_json() const {
  std::string text = "[";
  for (const Card& card : cards_) {
    if (!card.stands) continue;
    if (text.size() > 1) text += ",\n";
    text += card.record;
  }
  return script_safe(text + "]");
}

std::string Gallery::html() const {
  std::vector<const Group*> groups;
  for (const Group& g : groups_) groups.push_back(&g);
  // Cards and failures still waiting for an archive record are shown too, as the last group, which
  // matches their place in cards_.
  if (!open_.cards.empty() || !open_.failures.empty()) groups.push_back(&open_);
  std::string body;
  size_t index = 0;
  for (const Group* g : groups) body += group_html(*g, index);
  const std::string title = html_escaped(title_);
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
         "</title>\n<style>" + kStyle + "</style>\n</head>\n<body data-bg=\"checker\">\n<header><h1>" + title +
         "</h1><input type=\"search\" id=\"filter\" placeholder=\"Filter by name or archive\" "
         "aria-label=\"Filter by name or archive\"><span>Background: "
         "<label><input type=\"radio\" name=\"bg\" value=\"checker\" checked> checkerboard</label> "
         "<label><input type=\"radio\" name=\"bg\" value=\"black\"> black</label> "
         "<label><input type=\"radio\" name=\"bg\" value=\"white\"> white</label></span>"
         "<span id=\"count\"></span></header>\n<main>\n" +
         body + "</main>\n<script type=\"application/json\" id=\"records\">" + records_json() + "</script>\n<script>" +
         kScript + "</script>\n</body>\n</html>\n";
}

std::string Gallery::write() const {
  // A backslash separates folders only on hosts whose separator is not '/', as on Linux it may be
  // part of a name. For "/index.html" the folder stays "/" instead of becoming empty.
  const size_t slash = page_.find_last_of(host_separator() == '/' ? "/" : "/\\");
  const std::string folder = slash == std::string::npos ? "" : page_.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? page_ : page_.substr(slash + 1);
  std::string why;
  const std::unique_ptr<OutputFile> file = host_create_output(folder, name, why);
  if (!file) return "cannot write the contact sheet " + page_ + ": " + why;
  const std::string text = html();
  // The chain stops at the first failure, so a page that was not fully written and closed is never
  // committed.
  if (!file->write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}) || !file->close() || !file->commit())
    return "cannot write the contact sheet " + page_ + ": " + file->failure();
  return {};
}
