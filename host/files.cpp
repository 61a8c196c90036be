/*
 * Host paths travel as UTF-8 strings and become std::filesystem paths through native() just before
 * use, with utf8_of() as the way back. The queries take an error_code and fold a failed lookup
 * into false or an empty string. A PatchedFolder goes through make(), writes below path_of(), then
 * commit(); its committed_ flag decides whether the destructor deletes the temporary tree, which
 * stays registered with partial_files until then.
 */
#include "host/files.h"

#include <filesystem>
#include <fstream>

#include "host/partial_files.h"

namespace fs = std::filesystem;

namespace {

fs::path native(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::FILE* host_open_for_writing(const std::string& path) {
#ifdef _WIN32
  return _wfopen(native(path).c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

bool host_is_folder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(native(path), ec);
}

std::string host_absolute_path(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(native(path.empty() ? "." : path), ec);
  if (ec) return {};
  const std::u8string generic = absolute.lexically_normal().generic_u8string();
  // lexically_normal keeps a trailing slash, so "/home/a/out/" loses it here, while the roots "/"
  // and "C:/" keep theirs.
  std::string text(generic.begin(), generic.end());
  while (text.size() > 1 && text.back() == '/' && !text.ends_with(":/")) text.pop_back();
  return text;
}

bool host_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(native(path), ec));
}

// Compares whole components while climbing from path, so "/a/bc" is not within "/a/b". The weak
// canonical form lets path name something not made yet.
bool host_path_within(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const fs::path outer = fs::weakly_canonical(native(folder), ec);
  if (ec) return false;
  for (fs::path p = fs::weakly_canonical(native(path), ec); !ec && !p.empty(); p = p.parent_path()) {
    if (p == outer) return true;
    // A root is its own parent, so without this the climb would never end.
    if (p == p.root_path()) break;
  }
  return false;
}

// Names are appended in the order the system gives them, and what the vectors already hold stays.
// Links are followed: a link to a file counts as a file.
bool host_list_folder(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders) {
  std::error_code ec;
  fs::directory_iterator it(native(folder), ec);
  if (ec) return false;
  for (const fs::directory_entry& entry : it) {
    if (entry.is_regular_file(ec))
      files.push_back(utf8_of(entry.path().filename()));
    else if (entry.is_directory(ec))
      folders.push_back(utf8_of(entry.path().filename()));
  }
  return true;
}

// Opening at the end gives the size from tellg, so the limit is checked before any memory is
// taken.
std::string host_read_file(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, size_t& size) {
  std::ifstream in(native(path), std::ios::binary | std::ios::ate);
  if (!in) return "it cannot be opened";
  const std::streamoff end = in.tellg();
  if (end < 0) return "it cannot be read";
  if (static_cast<uint64_t>(end) > limit) return "it is larger than " + std::to_string(limit) + " bytes";
  size = static_cast<size_t>(end);
  // A 40-byte file read into a 100-byte buffer leaves 60 old bytes behind it; only the first size
  // bytes are the file's.
  if (bytes.size() < size) bytes.resize(size);
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), end)) return "it cannot be read";
  return {};
}

std::unique_ptr<PatchedFolder> PatchedFolder::make(const std::string& target, std::string& why) {
  const fs::path final_path = native(target);
  const fs::path parent = final_path.has_parent_path() ? final_path.parent_path() : fs::path(".");
  // For "out/disc" the name starts "out/.disc", in the same parent, so commit() needs only renames
  // within one folder.
  const fs::path temp = parent / native("." + utf8_of(final_path.filename()) + std::string(partial_files::kInfix) +
                                        partial_files::random_suffix());
  // Held for the signal handler before it is made, so that a signal in
  // between cannot leave it behind.
  std::unique_ptr<PatchedFolder> folder(new PatchedFolder(target, utf8_of(temp)));
  std::error_code ec;
  // False with ec clear means that the name was already taken.
  if (!fs::create_directory(temp, ec)) {
    why = "cannot make " + utf8_of(temp) + ": " + (ec ? ec.message() : "it exists");
    folder->committed_ = true;  // not ours to remove
    return nullptr;
  }
  return folder;
}

// temp_ is declared before slot_, so it is built by the time hold() gets its characters.
PatchedFolder::PatchedFolder(std::string target, std::string temp)
    : target_(std::move(target)), temp_(std::move(temp)), slot_(partial_files::hold(temp_.c_str())) {}

PatchedFolder::~PatchedFolder() {
  std::error_code ec;
  if (!committed_) fs::remove_all(native(temp_), ec);
  // Released last, so the name stays held while the tree is being deleted.
  partial_files::release(slot_);
}

std::string PatchedFolder::path_of(const std::vector<std::string>& components) const {
  fs::path p = native(temp_);
  for (const std::string& c : components) p /= native(c);
  return utf8_of(p);
}

bool PatchedFolder::commit() {
  std::error_code ec;
  const fs::path final_path = native(target_);
  // What is there goes aside first, and only once the new folder has its
  // name is it removed.
  fs::path aside;
  // A link under the final name is itself moved aside, not what it leads to.
  if (fs::exists(fs::symlink_status(final_path, ec))) {
    aside = native(temp_ + ".old");
    fs::rename(final_path, aside, ec);
    if (ec) {
      fail("cannot replace " + target_ + ": " + ec.message());
      return false;
    }
  }
  fs::rename(native(temp_), final_path, ec);
  if (ec) {
    fail("cannot put the folder in place as " + target_ + ": " + ec.message());
    // A second error_code, as putting the old folder back is only an attempt and the failure is
    // already recorded. committed_ stays false, so the destructor removes the new tree.
    std::error_code back;
    if (!aside.empty()) fs::rename(aside, final_path, back);
    return false;
  }
  committed_ = true;
  // The new folder is in place by now, so an error here does not change the result.
  if (!aside.empty()) fs::remove_all(aside, ec);
  return true;
}
