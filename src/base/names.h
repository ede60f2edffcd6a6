// File names as the program reads them: extension and stem, a file's category by its
// extension, the operating systems' clutter and the program's own temporary names, and the
// random part of new names. Pure functions of text; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sortwell {

// Prefixes and ending of the program's own unfinished copies: the prefix, 32 lower-case hex
// digits of a random UUID, the ending.
inline constexpr std::string_view COPY_PREFIX = ".sortwell-";
inline constexpr std::string_view REVIEW_PREFIX = ".review-";
inline constexpr std::string_view PARTIAL_SUFFIX = ".partial";

// The part of a file name from its last dot on; "" when the only dot is the first character or
// there is none; "." for a name ending in a dot. Case is kept.
std::string extension_of(std::string_view name);
// The name without `extension_of` it.
std::string stem_of(std::string_view name);
// ASCII lower case (the extension rules lower-case only; they never fold).
std::string lower_ascii(std::string_view text);

// What a file is by its extension; the first five are the top-level folders of a Clean folder
// that hold files by category.
enum class Category { photos, videos, music, documents, other };

Category category_of(std::string_view file_name);
// "Photos", "Videos", "Music", "Documents" or "Other".
const char* category_name(Category category);

// Thumbs.db and its kin, Mac "._" files, and names that begin like the program's own unfinished
// copies: what the Clean-folder tools pass over.
bool is_housekeeping(std::string_view name);

inline constexpr std::string_view WINDOWS_SYSTEM_FILE = "Windows system file - not copied";
inline constexpr std::string_view FOLDER_SETTINGS_FILE = "Folder settings file - not copied";

inline constexpr std::string_view MAC_FOLDER_SETTINGS =
    "Mac folder settings file (.DS_Store) - not copied";
inline constexpr std::string_view IPHONE_EDIT_RECORD =
    "iPhone edit record (.AAE) - not a picture, not copied";

// Why a file of this name is never copied, or "": MAC_FOLDER_SETTINGS for ".DS_Store" as the Mac
// writes it, IPHONE_EDIT_RECORD for a ".aae" extension in any case, WINDOWS_SYSTEM_FILE for
// pagefile.sys, hiberfil.sys and swapfile.sys, FOLDER_SETTINGS_FILE for Thumbs.db, desktop.ini
// and .DS_Store in other cases (names compared case-folded). The copy run asks it for every
// file before it reads one: a file left out by its name is never read.
std::string_view left_out_by_name(std::string_view name);

// Whether `name` is exactly one of the program's own unfinished copies: `prefix`, 32 lower-case
// hex digits, PARTIAL_SUFFIX. Names a user's file could have ("notes.partial") never are.
bool is_own_partial(std::string_view name, std::string_view prefix);
bool is_own_partial(std::string_view name);

// Device names Windows reserves, compared with a folded name.
inline constexpr std::string_view WINDOWS_RESERVED[] = {
    "aux",  "con",  "nul",  "prn",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

// Characters that Windows and exFAT drives refuse in a name (besides control characters).
inline constexpr std::string_view FORBIDDEN_IN_NAME = "<>:\"/\\|?*";

// A device name, as its stem or as the part before the first dot ("nul.tar.gz" is the device
// to Windows), spaces at the end ignored.
bool is_reserved_device(std::string_view name);

// The name as every drive a Clean folder may live on takes it (exFAT and NTFS backup drives
// included): bytes that are not UTF-8 read as Windows-1252, as old Windows and camera drives
// wrote them ("caf\xE9" is "café"); the characters such drives refuse and control characters
// made "_"; dots and spaces at the end dropped (Windows drops them); a device name given "_" in
// front. Never empty, never "." or "..".
std::string portable_name(std::string_view name);

// The longest start of UTF-8 text that fits in `bytes`, never ending inside a character.
std::string cut_to_bytes(std::string_view text, std::size_t bytes);

// 32 lower-case hex digits of a fresh random UUID (version 4).
std::string uuid_hex();

// Names compared after full Unicode case folding, ties broken by the raw names: the order in
// which every walk takes a folder's entries.
bool folded_less(const std::string& a, const std::string& b);
// Sorts `names` by `folded_less`, folding each name once.
void sort_folded(std::vector<std::string>& names);

// The jobs that leave a report folder in a Clean folder's "Reports", named by the run id and the
// job's suffix. The index's checks know a Clean folder this program filled by these names, so
// they live here, below every room that makes or reads them.
enum class ReportKind { copy, dry_run, health_check, backup, similar_photos, reindex };
// "_copy", "_dry_run", "_health_check", "_backup", "_similar_photos", "_reindex".
const char* report_suffix(ReportKind kind);
// A report folder that a job of this program made: a run id and a known suffix.
bool is_report_folder_name(const std::string& name);

}  // namespace sortwell
