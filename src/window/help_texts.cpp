/*
 * Holds the help texts as a table of entries, each with a key, a title and a body, built once on
 * first use and shared by every caller. help_entry looks one up by key for the help buttons and
 * their boxes, and help_entries hands out the whole table as a view. The add-on's name is joined
 * into the similar-photos text when the table is built.
 */
#include "window/help_texts.h"

#include <stdexcept>
#include <vector>

#include "tools/imaging.h"

namespace sortwell {

namespace {

// A function-local static is built on the first call, once even if several threads call at the
// same time, and kept until the program ends. The references help_entry returns and the span
// help_entries returns therefore never dangle.
const std::vector<HelpEntry>& table() {
  // Keys must be distinct. help_entry returns the first match, so a later entry with the same key
  // would never be shown.
  static const std::vector<HelpEntry> INFO = {
      {"source", "Source folder",
       "The folder or drive holding your old photos and videos: a phone backup, an old hard "
       "drive, a USB stick, or a folder on this computer.\n\n"
       "It is only ever read. Nothing in it is moved, changed or deleted."},
      {"destination", "Destination (the Clean folder)",
       "Your tidy library: one copy of everything, sorted into Photos and Videos by year and "
       "month.\n\n"
       "Use the same Clean folder every time you add a new source. It remembers what it already "
       "has, so nothing is ever copied twice.\n\n"
       "It can't be inside the source folder, or the source inside it."},
      {"dry", "Dry run",
       "Checks every file and writes the reports, but copies nothing.\n\n"
       "When to use it: the first time you add a new source, to see how many duplicates there "
       "are and how big your Clean folder will get.\n\n"
       "It's ticked every time the program opens, to keep you safe. Untick it for the real "
       "copy."},
      {"reread", "Re-read every file",
       "Ignores the fingerprints remembered from earlier runs and reads every file again, which "
       "is much slower.\n\n"
       "When to use it: hardly ever. Only if files in your source may have changed without their "
       "dates changing, or if you're asked to."},
      {"archives", "Read archives as folders",
       "Takeout exports (.zip or .tgz files named \"takeout-...\") are always read as "
       "folders: their photos and videos are dated, checked for duplicates and copied one by "
       "one, and the archive itself is not copied. Nothing is unpacked anywhere: the disk needs "
       "room for the Clean folder only.\n\n"
       "When to use it: tick this to read every other .zip, .tgz, .tar.gz and .tar file in the "
       "source the same way. Unticked, they are copied as files."},
      {"start", "Start",
       "Copies one checked copy of every file that isn't already in the Clean folder. Duplicates "
       "are skipped and listed in the reports.\n\n"
       "When to use it: after a dry run looks right, and each time you add a new phone backup or "
       "old drive.\n\n"
       "You can stop at any time and press Start later; it carries on where it left off. Your "
       "originals are never changed."},
      {"health", "Health check",
       "Re-reads every file in the Clean folder and checks it still matches the fingerprint taken "
       "when it was copied. It lists anything missing, changed or damaged, and never changes "
       "anything.\n\n"
       "When to use it:\n"
       "\u2022 before you delete originals or get rid of an old drive\n"
       "\u2022 after moving or backing up the Clean folder (put the backup in the Destination "
       "box)\n"
       "\u2022 about once a year, to catch a drive starting to fail\n\n"
       "On a big library it takes hours, so it's a good overnight job."},
      {"similar", "Find similar photos",
       "Finds photos that look almost the same but aren't exact copies: burst shots, resized "
       "copies, or a WhatsApp-squashed version of a camera photo. It makes a page showing them "
       "side by side so you can choose which to keep.\n\n"
       "When to use it: whenever you fancy tidying further. It never deletes anything; you "
       "decide.\n\n"
       "It needs the free " +
           std::string(IMAGE_ADD_ON) + " add-on, and tells you if it's missing."},
      {"backup", "Back up Clean folder",
       "Copies the whole Clean folder to another drive, reads every copy back to check it, and "
       "skips files that are already backed up. It checks there is enough room on the drive "
       "before copying anything, and suggests what size of drive to buy if it's too small. "
       "Nothing is ever deleted from either folder.\n\n"
       "When to use it: once after your first big copy, then each time you add new photos. If "
       "you can, keep the backup drive somewhere other than the main one."},
  };
  return INFO;
}

}  // namespace

// This is a view over the static table, not a copy. Its size is the number of entries above: nine.
std::span<const HelpEntry> help_entries() {
  return table();
}

// This is a linear search in table order, at most nine comparisons. info_button calls it when it
// makes a button, and show_info calls it again on each click. So a key missing from the table
// throws when the button is made, before any click.
const HelpEntry& help_entry(std::string_view name) {
  for (const HelpEntry& entry : table())
    if (entry.name == name) return entry;
  // The message names the key that was asked for, for example "no help entry dry_run" for the key
  // "dry_run".
  throw std::out_of_range("no help entry " + std::string(name));
}

}  // namespace sortwell
