// The contact sheet of --gallery: one HTML page that shows every picture
// file a run leaves, grouped under its archive, with where it came from. It is
// made from the run's JSON records (those of --json) and needs no network: a
// short script filters the cards and switches their background.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Gallery {
 public:
  // page: the host path the page is written to; folder: that of the
  // pictures as the user wrote it (empty: the current folder).
  Gallery(std::string title, std::string page, const std::string& folder);

  // A picture's record and its file name as its bytes are (the record's
  // text may have replaced some of them).
  void picture(const std::string& record, const std::string& file);
  // An archive's record: the pictures since the last one are its own.
  void archive(const std::string& record);

  std::string html() const;
  // Writes the page through a temporary file renamed into place; empty, or
  // the line that says why it could not.
  std::string write() const;

  const std::string& page() const { return page_; }
  size_t cards() const;

 private:
  struct Card {
    std::string record;                       // the picture's record, and its link
    std::string file;                         // the bytes of its name
    std::string key;                          // the name as the folder's system compares names
    std::string shown_file, archive, source;  // as shown
    std::vector<std::string> notes;           // what it replaced or kept out
    bool stands = true;                       // false once a later file took its name
  };
  struct Group {
    std::string archive;
    std::vector<size_t> cards;
    std::vector<std::string> failures;
  };
  Card* standing(const std::string& key);
  std::string card_html(const Card& card, size_t index) const;
  std::string group_html(const Group& group, size_t& index) const;
  std::string records_json() const;

  std::string title_, page_, link_base_;
  std::vector<Card> cards_;
  std::vector<Group> groups_;
  Group open_;  // pictures whose archive record has not come yet
};

// The pieces of the page.
// Text for HTML content and attribute values: & < > " ' as references.
std::string html_escaped(std::string_view text);
// Each byte but A-Z a-z 0-9 - . _ ~ and (when keep_slash) '/' as %XX.
std::string percent_encoded(std::string_view bytes, bool keep_slash = false);
// What links from the page at page_path to the files of folder start with,
// both absolute with '/' between components: a relative path ("",
// "../out/") where one reaches it, else a file: URL.
std::string link_base(const std::string& page_path, const std::string& folder, bool ignore_case);
// JSON placed in a script block: every '<' written as \u003c.
std::string script_safe(std::string json);
