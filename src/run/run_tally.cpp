/*
 * Implements RunTally. Each report row the run writes is passed to kept, duplicate, skipped or
 * problem, which look up the records the row counts in through covers and raise their counts,
 * along with the month, folder-pair and added-folder figures, keeping a few sample rows per reason
 * in GroupedRows. covers matches a path to its top-folder record by comparing native path bytes
 * with the source's text, and reuses the last top's prefix when rows keep coming from the same top
 * folder. place must be called when the walk enters a Photos library or an earlier Clean folder,
 * before the rows below it, because the stack of open places is trimmed by prefix as later paths
 * arrive. Every collection has a cap, and what goes past it is kept only as a count.
 */
#include "run/run_tally.h"

#include <algorithm>

#include "base/names.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "run/copy_run_state.h"
#include "store/kept_index.h"
#include "store/kept_months.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// Passed to note_missing as MissingReason::report, naming the file that lists the missing rows.
constexpr const char* ERRORS_CSV = "errors.csv";
// Between the names of a path's bytes (base/path_bytes.h), as the system writes it.
constexpr char SEPARATOR = static_cast<char>(fs::path::preferred_separator);
constexpr const char* SKIPPED_CSV = "skipped.csv";

// Decides by file name alone. Only photos and videos count as missing when skipped.
bool is_media_name(const fs::path& path) {
  Category category = category_of(path_bytes(path.filename()));
  return category == Category::photos || category == Category::videos;
}

// The folder part of a path as text ("/a/b" of "/a/b/c.jpg"); the text itself when it names none.
std::string folder_of(const std::string& path_text) {
  fs::path folder = path_of_bytes(path_text).parent_path();
  return folder.empty() ? path_text : shown(folder);
}

// Always adds one to missing. A (report, reason) pair already known adds to its count; up to
// MAX_REASONS (4) distinct pairs are listed, and a fifth new pair goes to other_missing. The first
// call creates the folder's Shortfall.
void note_missing(FolderCover& cover, const char* report, const std::string& reason) {
  ++cover.missing;
  FolderCover::Shortfall& shortfall = cover.shortfall_to_fill();
  for (MissingReason& known : shortfall.reasons)
    if (known.report == report && known.reason == reason) {
      ++known.count;
      return;
    }
  if (shortfall.reasons.size() < RunTally::MAX_REASONS)
    shortfall.reasons.push_back({report, reason, 1});
  else
    ++shortfall.other_missing;
}

}  // namespace

// Each add raises exactly one group's count or `other`, so the total equals the number of rows
// added.
std::uint64_t GroupedRows::total() const {
  std::uint64_t sum = other;
  for (const RowGroup& group : groups) sum += group.count;
  return sum;
}

void GroupedRows::add(const std::string& reason, std::vector<std::string> row) {
  auto group = std::find_if(groups.begin(), groups.end(),
                            [&](const RowGroup& g) { return g.reason == reason; });
  if (group == groups.end()) {
    // Once MAX_GROUPS (40) reasons are held, a new reason is only counted in `other`, and its row
    // is dropped.
    if (groups.size() >= RunTally::MAX_GROUPS) {
      ++other;
      return;
    }
    group = groups.insert(groups.end(), RowGroup{reason, 0, {}});
  }
  ++group->count;
  // A reason keeps counting past FIRST_ROWS but stores only its first rows. For example, 7 rows
  // give a count of 7 with 5 rows kept.
  if (group->first_rows.size() < RunTally::FIRST_ROWS) group->first_rows.push_back(std::move(row));
}

const std::vector<MissingReason>& FolderCover::reasons() const {
  // A static empty value gives folders without a Shortfall a reference that stays valid.
  static const std::vector<MissingReason> none;
  return shortfall ? shortfall->reasons : none;
}

const std::optional<std::string>& FolderCover::left_out_whole() const {
  static const std::optional<std::string> none;
  return shortfall ? shortfall->left_out_whole : none;
}

FolderCover::Shortfall& FolderCover::shortfall_to_fill() {
  if (!shortfall) shortfall = std::make_unique<Shortfall>();
  return *shortfall;
}

RunTally::RunTally(fs::path source_io, fs::path destination_io)
    : source_io_(std::move(source_io)), destination_io_(std::move(destination_io)) {
  source_text_ = path_bytes(source_io_);
  // The trailing separator stops the prefix "/s/" from matching "/s2/x". An empty source stays
  // empty.
  if (!source_text_.empty() && source_text_.back() != SEPARATOR)
    source_text_ += SEPARATOR;
}

FolderCover& RunTally::top(const std::string& name, FolderCover::Kind kind) {
  // The new record's index is its position in tops_. deque::push_back keeps references to existing
  // records valid, so pointers that covers handed out earlier still point to the right records.
  auto [at, added] = top_at_.try_emplace(name, tops_.size());
  if (added) {
    FolderCover cover;
    cover.kind = kind;
    cover.name = shown_text(name);
    tops_.push_back(std::move(cover));
  }
  if (last_top_ != at->second) {
    last_top_ = at->second;
    // For the source's own files the prefix is the source text itself, which the fast path in
    // covers never uses because that path requires a top folder.
    last_prefix_ = kind == FolderCover::Kind::source_files
                       ? source_text_
                       : source_text_ + name + SEPARATOR;
  }
  return tops_[at->second];
}

std::vector<FolderCover*> RunTally::covers(const fs::path& path, Entry entry, bool* is_top_itself) {
  std::vector<FolderCover*> found;
  const std::string text = path_bytes(path);
  // Fast path example: with the source "/s/" and last prefix "/s/A/", the path "/s/A/b/c.jpg"
  // counts straight in A. The folder "/s/A" itself misses this path and reaches the branch that
  // sets is_top_itself.
  if (last_top_ && tops_[*last_top_].kind == FolderCover::Kind::top_folder &&
      text.starts_with(last_prefix_)) {
    found.push_back(&tops_[*last_top_]);  // most rows follow one of the same top folder
  } else if (!text.starts_with(source_text_)) {
    found.push_back(&top("", FolderCover::Kind::source_files));  // the source folder itself
  } else {
    std::string rest = text.substr(source_text_.size());
    std::size_t separator = rest.find(SEPARATOR);
    // A file directly in the source goes to the source-files record. A listed entry there, such as
    // rest "A", is the top folder A itself, so is_top_itself is set.
    if (separator == std::string::npos && entry == Entry::file) {
      found.push_back(&top("", FolderCover::Kind::source_files));
    } else {
      found.push_back(&top(rest.substr(0, separator), FolderCover::Kind::top_folder));
      if (is_top_itself) *is_top_itself = separator == std::string::npos;
    }
  }
  // Places whose prefix the path no longer starts with were left by the depth-first walk, so they
  // are dropped before each remaining place is counted.
  while (!open_places_.empty() && !text.starts_with(open_places_.back().first))
    open_places_.pop_back();
  for (const auto& [prefix, at] : open_places_) found.push_back(&places_[at]);
  return found;
}

void RunTally::place(FolderCover::Kind kind, const fs::path& folder) {
  // Past MAX_PLACES the place is only counted, and rows below it count only in their top folder.
  if (places_.size() >= MAX_PLACES) {
    ++places_not_listed_;
    return;
  }
  const std::string text = path_bytes(folder);
  std::string prefix = text;
  if (!prefix.empty() && prefix.back() != SEPARATOR)
    prefix += SEPARATOR;
  while (!open_places_.empty() && !text.starts_with(open_places_.back().first))
    open_places_.pop_back();
  FolderCover cover;
  cover.kind = kind;
  // The name is relative to the source when the place lies inside it, and the full shown path
  // otherwise.
  cover.name =
      text.starts_with(source_text_) ? shown_text(text.substr(source_text_.size())) : shown(folder);
  places_.push_back(std::move(cover));
  // place_prefixes_ stays parallel to places_ so that stopped can match every place, open or not.
  place_prefixes_.push_back(prefix);
  open_places_.emplace_back(std::move(prefix), places_.size() - 1);
}

std::string RunTally::stored(const fs::path& kept) const {
  return CleanPath::of(destination_io_, kept).stored();
}

void RunTally::kept(const fs::path& source, const fs::path& target, const Sorting& sorting,
                    std::uint64_t size) {
  for (FolderCover* cover : covers(source, Entry::file, nullptr)) ++cover->kept;
  const std::string place = stored(target);
  if (std::optional<std::string> month = kept_month(place)) ++months_[*month].kept;
  const std::size_t slash = place.rfind('/');
  // Folder is the stored place up to its last '/', so "Photos/2019/2019-05/a.jpg" gives
  // "Photos/2019/2019-05", and a place without '/' gives "".
  const std::string folder = place.substr(0, slash == std::string::npos ? 0 : slash);
  if (auto known = added_.find(folder); known != added_.end()) {
    ++known->second.files;
    known->second.bytes += size;
  } else if (added_.size() < MAX_ADDED_FOLDERS) {
    added_[folder] = {1, size};
  } else {
    ++added_elsewhere_.files;
    added_elsewhere_.bytes += size;
  }
  // A fresh row is built for each report, since add takes the row by value and moves it.
  auto row = [&] { return std::vector<std::string>{shown(source), shown(target)}; };
  if (sorting.damage) damaged_.add(*sorting.damage, row());
  if (!sorting.check_reason.empty()) check_videos_.add(sorting.check_reason, row());
  if (sorting.type_warning) type_warnings_.add(*sorting.type_warning, row());
}

void RunTally::duplicate(const fs::path& source, const std::string& kept_source,
                         const fs::path& kept, std::uint64_t size) {
  for (FolderCover* cover : covers(source, Entry::file, nullptr)) ++cover->duplicates;
  if (std::optional<std::string> month = kept_month(stored(kept))) ++months_[*month].duplicates;
  count_pair(shown(source.parent_path()), folder_of(kept_source), size);
}

void RunTally::count_pair(const std::string& found_in, const std::string& kept_from,
                          std::uint64_t size) {
  std::string key = found_in;
  // The NUL between the two texts keeps "ab"+"c" and "a"+"bc" as separate keys.
  key += '\0';
  key += kept_from;
  auto known = pairs_.find(key);
  if (known == pairs_.end()) {
    if (pairs_.size() >= MAX_FOLDER_PAIRS) {
      // Full: the half of the pairs that share the fewest files make way, counted from now on
      // among the others. A pair that shares many files is among the first half long before.
      std::vector<std::pair<std::uint64_t, std::string>> by_files;
      by_files.reserve(pairs_.size());
      for (const auto& [k, pair] : pairs_) by_files.emplace_back(pair.files, k);
      // nth_element moves the size/2 pairs with the fewest files to the front, with ties ordered
      // by key. From 10,000 pairs, those 5,000 are erased and their counts go into other_pairs_.
      std::nth_element(by_files.begin(), by_files.begin() + by_files.size() / 2, by_files.end());
      for (std::size_t i = 0; i < by_files.size() / 2; ++i) {
        auto gone = pairs_.find(by_files[i].second);
        other_pairs_.files += gone->second.files;
        other_pairs_.bytes += gone->second.bytes;
        pairs_.erase(gone);
      }
    }
    known = pairs_.emplace(std::move(key), FolderPair{found_in, kept_from, 0, 0}).first;
  }
  ++known->second.files;
  known->second.bytes += size;
}

void RunTally::skipped(const fs::path& path, const std::string& reason, Entry entry) {
  skips_.add(reason, {shown(path)});
  bool is_top_itself = false;
  std::vector<FolderCover*> found = covers(path, entry, &is_top_itself);
  // A top folder left out whole records only its reason and adds to no count.
  if (is_top_itself) {
    found.front()->shortfall_to_fill().left_out_whole = reason;
    return;
  }
  for (FolderCover* cover : found) {
    if (entry == Entry::listed)
      ++cover->left_out;
    else
      ++cover->skipped;
    if (is_media_name(path)) note_missing(*cover, SKIPPED_CSV, reason);
  }
}

void RunTally::problem(const fs::path& path, const std::string& reason, Entry entry) {
  problems_.add(reason, {shown(path)});
  for (FolderCover* cover : covers(path, entry, nullptr)) {
    // Every problem counts as missing, but only files raise `problems`.
    if (entry == Entry::file) ++cover->problems;
    note_missing(*cover, ERRORS_CSV, reason);
  }
}

void RunTally::stopped() {
  // Without any row, no top record exists and nothing is marked.
  if (!last_top_) return;
  tops_[*last_top_].unfinished = true;
  // The places met in it, or that hold it: the walk may have left any of them half done.
  const std::string& last = last_prefix_;
  for (std::size_t i = 0; i < places_.size(); ++i)
    if (place_prefixes_[i].starts_with(last) || last.starts_with(place_prefixes_[i]))
      places_[i].unfinished = true;
}

std::vector<FolderPair> RunTally::top_pairs(std::size_t count) const {
  std::vector<FolderPair> pairs;
  pairs.reserve(pairs_.size());
  for (const auto& [key, pair] : pairs_) pairs.push_back(pair);
  auto more = [](const FolderPair& a, const FolderPair& b) {
    if (a.files != b.files) return a.files > b.files;
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    // Pairs with equal counts are ordered by their folder names, so the order is fixed. A count of
    // 0 returns an empty list.
    return std::tie(a.found_in, a.kept_from) < std::tie(b.found_in, b.kept_from);
  };
  std::size_t keep = std::min(count, pairs.size());
  std::partial_sort(pairs.begin(), pairs.begin() + keep, pairs.end(), more);
  pairs.resize(keep);
  return pairs;
}

}  // namespace sortwell
