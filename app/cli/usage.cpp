/*
 * Holds the command table, the program options and the exit statuses as constant arrays, and
 * builds from them every text the program shows about itself: usage lines, full help, one
 * command's help, a roff manual page and a bash completion script. parse reads a command's words
 * against the same table, so an option is accepted for a command exactly when its help lists it,
 * and find_command serves main's dispatch. wrapped lays the terminal texts out at 80 columns,
 * while roff, bold and italic escape text for the manual. Adding a command or option to the arrays
 * changes dispatch, parsing, help, manual and completion together.
 */
#include "usage.h"

#include <algorithm>

#include "base/version.h"
#include "commands.h"

namespace sortwell::cli {

namespace {

// Has no full stop of its own because the manual's NAME line uses it as it stands, while help_text
// adds the stop.
constexpr std::string_view TAGLINE = "one verified copy of every unique photo and video";

// Each Option is read below as name, value placeholder, text and second name. An empty value makes
// it a flag, and an empty second name gives it none.
constexpr Option COPY_OPTIONS[] = {
    {"--dry-run", {}, "check everything and write every report, but copy nothing", {}},
    {"--reread",
     {},
     "read every file again instead of using fingerprints remembered from "
     "earlier runs",
     {}},
    {"--open-archives",
     {},
     "read every .zip, .tgz, .tar.gz and .tar in SOURCE as a folder (Takeout exports are read "
     "so always); without it, other archives are copied as files",
     {}},
};
// --clean is the only option in any table that takes a value. parse stores its value in
// Words::values, and bash completion offers folders after it.
constexpr Option INSPECT_OPTIONS[] = {
    {"--json", {}, "print one JSON object per file", {}},
    {"--clean",
     "CLEAN",
     "also say whether the file is kept in the Clean folder CLEAN already, "
     "and the free name it would get there",
     {}},
};

// Each entry gives, in order, the name, the options, the operands as shown in usage, the kind of
// operand bash completes, the help text, the exit-3 sentence (empty for none) and the function
// main calls. The order here is the order of every listing.
constexpr Command COMMANDS[] = {
    {"copy", COPY_OPTIONS, "SOURCE CLEAN", Operands::folders,
     "Puts one verified copy of every unique file of SOURCE (by SHA-256) into the Clean folder "
     "CLEAN, filed by the date inside each file into Photos/YYYY/YYYY-MM and Videos/YYYY/YYYY-MM, "
     "with its reports in a new folder inside CLEAN/Reports. Every copy is read back and compared "
     "with the original before it takes its name. The source is only read. A later run into the "
     "same Clean folder copies and reads nothing twice.",
     "some files could not be copied (errors.csv lists them)", copy_command},
    {"reindex",
     {},
     "CLEAN",
     Operands::folders,
     "Rebuilds the index of the Clean folder CLEAN from the files it holds, when the index is "
     "damaged or lost. The old index is kept aside; nothing is copied, moved or deleted.",
     "a file has the same contents as one already indexed, or could not be read (reindex.csv "
     "lists them)",
     reindex_command},
    {"health",
     {},
     "CLEAN",
     Operands::folders,
     "Re-reads every kept file of the Clean folder CLEAN (or of a backup of one) from the drive, "
     "compares each with its fingerprint in the index, runs the damage check on every file that "
     "matches, and lists files added by hand (health_check.csv in a new folder inside "
     "CLEAN/Reports). Only the index's record of when each file was last verified changes.",
     "a file is missing, changed or unreadable",
     health_command},
    {"backup",
     {},
     "CLEAN FOLDER",
     Operands::folders,
     "Copies the Clean folder CLEAN into FOLDER on another drive (or into a folder named like "
     "CLEAN inside it), after checking the room there. Every copy is read back from the drive "
     "before it takes its place, and files already backed up are skipped. Nothing is deleted "
     "from either folder.",
     "a file could not be backed up (backup.csv in CLEAN/Reports says why)",
     backup_command},
    {"similar",
     {},
     "CLEAN",
     Operands::folders,
     "Groups the photos of the Clean folder CLEAN that look almost the same (resized or re-saved "
     "copies, bursts) into similar_photos.csv and similar_photos.html with thumbnails, in a new "
     "folder inside CLEAN/Reports. Nothing kept is moved, changed or deleted. It needs libvips, "
     "and says how to install it where it is missing.",
     {},
     similar_command},
    {"inspect", INSPECT_OPTIONS, "FILE...", Operands::files,
     "Says for each FILE what a copy run would decide and why: size, SHA-256, real type, the date "
     "and where it came from, category and folder, sorting signs, a video's length and the damage "
     "check. Nothing is written.",
     "a file could not be read", inspect_command},
};

// These are not read by parse. main compares the first word against --version itself, and
// asks_for_help also accepts the second name -h.
constexpr Option PROGRAM_OPTIONS[] = {
    {"--help", {}, "show the help of every command; after a command, that command's help", "-h"},
    {"--version", {}, "show the version, and the commit it was built from", {}},
};

// Listed in the order help and the manual show them, not by code. The manual nests the commands'
// attention sentences under EXIT_NEEDS_ATTENTION.
constexpr ExitStatus EXIT_STATUSES[] = {
    {EXIT_FINISHED, "finished with nothing wrong"},
    {EXIT_NEEDS_ATTENTION, "finished, but some files need you (each command says when)"},
    {EXIT_STOPPED_EARLY, "stopped early or failed"},
    {EXIT_STOPPED_BY_USER, "stopped by you"},
    {EXIT_REFUSED,
     "could not start: a folder or an option is wrong (checked before the job starts)"},
};

// What the manual says of the program as a whole, paragraph by paragraph.
constexpr std::string_view DESCRIPTION[] = {
    "Sortwell turns photos and videos scattered over old drives, phone backups, USB sticks and "
    "Apple Photos libraries into one clean, verified, de-duplicated library: the Clean folder. "
    "Files are known by the SHA-256 of their contents; exact duplicates are listed, not copied. "
    "Photos and videos are filed by the date inside the file, never by the file system's dates. "
    "Originals are never moved, changed or deleted.",
    "Each run writes CSV reports and a summary into a new folder inside the Clean folder's "
    "Reports folder. The index (Reports/sortwell_index.sqlite) and the fingerprint memory "
    "(Reports/fingerprint_cache.sqlite) let later runs copy and read nothing twice.",
};
// Used both in help and in the manual's DESCRIPTION section.
constexpr std::string_view WINDOW =
    "With no arguments, on a desktop, sortwell opens the window, sortwell-window, when it lies "
    "beside it.";
// Used both in help and as the whole SIGNALS section of the manual.
constexpr std::string_view STOPPING =
    "Ctrl-C (or SIGTERM, SIGHUP) stops after the current file; a second one stops at once.";

// The limit counts the whole line, including the lead or indent.
constexpr std::size_t WIDTH = 80;

// `text` as lines of at most WIDTH columns, the first after `first` and the rest after `indent`
// spaces; a word longer than a line stands alone.
std::string wrapped(std::string_view text, std::string_view first, std::size_t indent) {
  std::string out(first);
  // The lead counts toward the first line's width, so a long lead leaves less room for words.
  std::size_t column = first.size();
  // True at the start of every line, so a line's first word is never pushed to the next line, even
  // when it runs past WIDTH.
  bool line_empty = true;
  std::size_t at = 0;
  while (at < text.size()) {
    // Words are split on single spaces only, so a tab or newline stays inside a word.
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    // For the last word, end is text.size(), so at passes the end by one and the loop stops.
    at = end + 1;
    // Doubled, leading or trailing spaces give empty words. Skipping them keeps the output from
    // getting extra spaces.
    if (word.empty()) continue;
    // At column 75, a 5-column word needs 75 + 1 + 5 = 81 > 80 and starts a new line at the
    // indent, while a 4-column word fits exactly at 80.
    if (!line_empty && column + 1 + word.size() > WIDTH) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_empty = false;
  }
  // Always ends in a newline, so empty text gives just the lead and a newline.
  return out + "\n";
}

// For example, "--clean CLEAN". Used both in usage lines and as the left column of option lists.
std::string option_words(const Option& option) {
  std::string words(option.name);
  if (!option.value.empty()) words += " " + std::string(option.value);
  return words;
}

// The options as a two-column list: names at `indent`, texts lined up after the longest name.
std::string option_list(std::span<const Option> options, std::size_t indent) {
  std::size_t widest = 0;
  // The left column is option_words plus any second name, for example "--help, -h".
  auto names = [](const Option& option) {
    std::string names = option_words(option);
    if (!option.also.empty()) names += ", " + std::string(option.also);
    return names;
  };
  // A first pass finds the widest left column, so every text starts at indent + widest + 2. With
  // inspect's options at indent 6, "--clean CLEAN" gives 13, so texts start at column 21.
  for (const Option& option : options) widest = std::max(widest, names(option).size());
  std::string out;
  for (const Option& option : options) {
    std::string head = std::string(indent, ' ') + names(option);
    // No left column is longer than widest, so resize only pads with spaces.
    head.resize(indent + widest + 2, ' ');
    out += wrapped(option.text, head, indent + widest + 2);
  }
  return out;
}

std::string attention_line(const Command& command, std::size_t indent) {
  // The "3" below is literal text, the value of EXIT_NEEDS_ATTENTION in commands.h.
  if (command.attention.empty()) return {};
  return wrapped("Exit status 3: " + std::string(command.attention) + ".", std::string(indent, ' '),
                 indent);
}

// Text for roff: a backslash and an apostrophe as themselves, a hyphen that starts a word (an
// option's) as the minus sign that can be typed, a line that would begin with a request guarded.
std::string roff(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') {
      // In roff, \e prints a backslash and (aq prints a plain apostrophe, which at a line start
      // would otherwise open a control line.
      out += "\\e";
    } else if (c == '\'') {
      out += "\\(aq";
    } else if (c == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '-' ||
                            text[i - 1] == '(' || text[i - 1] == '[')) {
      // "--dry-run" becomes "--dry-run". Only the two leading hyphens turn into minus signs,
      // because the inner one follows a letter.
      out += "\\-";
    } else {
      out += c;
    }
  }
  // Only the text's first character is guarded. The zero-width \& keeps a leading dot from being
  // read as a request.
  if (out.starts_with('.')) out.insert(0, "\\&");
  return out;
}

std::string bold(std::string_view text) {
  // \fB and \fR switch to bold and back to roman, and the text between them is escaped first.
  return "\\fB" + roff(text) + "\\fR";
}

std::string italic(std::string_view text) {
  return "\\fI" + roff(text) + "\\fR";
}

// The command's options and operands as roff: options bold in brackets, operands in italics.
// No leading space: a line of roff that begins with one breaks the line before it.
std::string roff_synopsis(const Command& command) {
  std::string out;
  for (const Option& option : command.options) {
    out += "[" + bold(option.name);
    if (!option.value.empty()) out += " " + italic(option.value);
    // Each option group ends in a space, so the operands follow without needing one. For inspect
    // this gives "[\fB--json\fR] [\fB--clean\fR \fICLEAN\fR] \fIFILE...\fR".
    out += "] ";
  }
  return out + italic(command.operands);
}

}  // namespace

std::span<const Command> commands() {
  return COMMANDS;
}

// An exact, linear match on the name. It gives nullptr for an unknown word, which main reports as
// an unknown command.
const Command* find_command(std::string_view name) {
  for (const Command& command : COMMANDS)
    if (command.name == name) return &command;
  return nullptr;
}

std::span<const Option> program_options() {
  return PROGRAM_OPTIONS;
}

std::span<const ExitStatus> exit_statuses() {
  return EXIT_STATUSES;
}

// Any word not starting with "--" is an operand wherever it stands, so options may come before,
// between or after operands. A single "-" or "-x" also counts as an operand.
Words parse(const std::vector<std::string>& args, std::string_view command_name) {
  const Command* command = find_command(command_name);
  // An unknown command name gives no options, so every "--" word is then a mistake.
  std::span<const Option> options = command ? command->options : std::span<const Option>();
  Words words;
  // Only the first mistake is kept. Parsing goes on, so later words still land in flags, values or
  // folders.
  auto mistake = [&words](std::string text) {
    if (!words.problem) words.problem = std::move(text);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (!word.starts_with("--")) {
      words.folders.push_back(word);
      continue;
    }
    auto option = std::find_if(options.begin(), options.end(),
                               [&word](const Option& option) { return option.name == word; });
    if (option == options.end()) {
      mistake("unknown option " + word + " (see sortwell --help).");
    } else if (option->value.empty()) {
      // A repeated flag is stored once.
      if (!words.has(word)) words.flags.push_back(word);
    } else if (i + 1 == args.size() || words.values.contains(word)) {
      mistake(word + " takes one " + std::string(option->value) + " after it.");
    } else {
      // The next word is taken even if it starts with "--". In "--clean --json", "--json" becomes
      // the folder.
      words.values[word] = args[++i];
    }
  }
  return words;
}

bool Words::has(const std::string& flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Gives nullopt when the option was not given, and an empty string when it was followed by an
// empty word.
std::optional<std::string> Words::value(const std::string& option) const {
  auto found = values.find(option);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

// For example, "inspect [--json] [--clean CLEAN] FILE...", or "reindex CLEAN" for a command with
// no options.
std::string usage_line(const Command& command) {
  std::string line(command.name);
  for (const Option& option : command.options) line += " [" + option_words(option) + "]";
  return line + " " + std::string(command.operands);
}

// Later lines are led by seven spaces, so "sortwell" lines up under the first line's "sortwell".
// The last line joins the program options, as in "sortwell --help | --version", without -h.
std::string usage_text() {
  std::string out;
  std::string_view lead = "Usage: ";
  for (const Command& command : COMMANDS) {
    out += std::string(lead) + "sortwell " + usage_line(command) + "\n";
    lead = "       ";
  }
  std::string program;
  for (const Option& option : PROGRAM_OPTIONS)
    program += (program.empty() ? "" : " | ") + std::string(option.name);
  return out + std::string(lead) + "sortwell " + program + "\n";
}

// Each command's usage line is indented two spaces. Its text, options and exit-3 line are indented
// six.
std::string help_text() {
  std::string out = std::string(NAME_AND_VERSION) + ": " + std::string(TAGLINE) + ".\n\n";
  out += usage_text() + "\nCommands:\n";
  for (const Command& command : COMMANDS) {
    out += "  " + usage_line(command) + "\n";
    out += wrapped(command.text, "      ", 6);
    out += option_list(command.options, 6);
    out += attention_line(command, 6);
    out += "\n";
  }
  out += "Options:\n" + option_list(PROGRAM_OPTIONS, 2) + "\n";
  out += wrapped(WINDOW, "", 0) + "\n" + wrapped(STOPPING, "", 0) + "\nExit status:\n";
  for (const ExitStatus& status : EXIT_STATUSES) {
    std::string head = "  " + std::to_string(status.code);
    // Each code sits in a 7-column head, so "  130" becomes "  130  " and the meanings line up.
    head.resize(7, ' ');
    out += wrapped(status.meaning, head, 7);
  }
  return out;
}

// main shows this when any word after a command asks for help. The Options block and the exit-3
// line appear only when the command has them.
std::string command_help_text(const Command& command) {
  std::string out = "Usage: sortwell " + usage_line(command) + "\n\n";
  out += wrapped(command.text, "", 0);
  if (!command.options.empty()) out += "\nOptions:\n" + option_list(command.options, 2);
  if (!command.attention.empty()) out += "\n" + attention_line(command, 0);
  return out;
}

std::string manual_page() {
  // A line starting with .\" is a roff comment and prints nothing.
  std::string out =
      ".\\\" Made at build time from the command table of sortwell; not to be edited.\n";
  // The third .TH field is left empty.
  out += ".TH SORTWELL 1 \"\" \"" + std::string(NAME_AND_VERSION) + "\" \"User Commands\"\n";
  // Options and file names must come out as typed: no hyphenation, no stretched lines.
  out += ".nh\n.ad l\n";
  out += ".SH NAME\nsortwell \\- " + roff(TAGLINE) + "\n";

  out += ".SH SYNOPSIS\n";
  for (const Command& command : COMMANDS)
    out += ".B sortwell " + std::string(command.name) + "\n" + roff_synopsis(command) + "\n.br\n";
  out += ".B sortwell\n";
  std::string program;
  for (const Option& option : PROGRAM_OPTIONS)
    program += (program.empty() ? "" : " | ") + bold(option.name);
  // The last synopsis line is the bare "sortwell", the no-argument form that WINDOW describes.
  out += program + "\n.br\n.B sortwell\n";

  out += ".SH DESCRIPTION\n";
  for (std::string_view paragraph : DESCRIPTION) out += ".PP\n" + roff(paragraph) + "\n";
  out += ".PP\n" + roff(WINDOW) + "\n";

  out += ".SH COMMANDS\n";
  for (const Command& command : COMMANDS) {
    // .TP makes a tagged paragraph: the next line is the tag, and the line after it is the
    // indented text. Options nest one level deeper between .RS and .RE.
    out += ".TP\n" + bold(command.name) + " " + roff_synopsis(command) + "\n" + roff(command.text) +
           "\n";
    if (command.options.empty()) continue;
    out += ".RS\n";
    for (const Option& option : command.options) {
      out += ".TP\n" + bold(option.name);
      if (!option.value.empty()) out += " " + italic(option.value);
      // Option texts have no full stop of their own, so one is added here, as in OPTIONS and EXIT
      // STATUS.
      out += "\n" + roff(option.text) + ".\n";
    }
    out += ".RE\n";
  }

  out += ".SH OPTIONS\n";
  for (const Option& option : PROGRAM_OPTIONS) {
    out += ".TP\n" + bold(option.name);
    if (!option.also.empty()) out += ", " + bold(option.also);
    out += "\n" + roff(option.text) + ".\n";
  }

  out += ".SH SIGNALS\n" + roff(STOPPING) + "\n";

  out += ".SH \"EXIT STATUS\"\n";
  for (const ExitStatus& status : EXIT_STATUSES) {
    out += ".TP\n.B " + std::to_string(status.code) + "\n" + roff(status.meaning) + ".\n";
    // Only under exit 3 are entries nested, one tagged entry for each command with an attention
    // sentence.
    if (status.code != EXIT_NEEDS_ATTENTION) continue;
    out += ".RS\n";
    for (const Command& command : COMMANDS)
      if (!command.attention.empty())
        out += ".TP\n" + bold(command.name) + "\n" + roff(command.attention) + ".\n";
    out += ".RE\n";
  }

  // The \- is a roff minus, so the name can be typed as shown.
  out += ".SH \"SEE ALSO\"\n.BR sortwell\\-window (1)\n";
  return out;
}

std::string bash_completion() {
  std::string commands, cases;
  for (const Command& command : COMMANDS) {
    commands += std::string(command.name) + " ";
    std::string options, valued;
    for (const Option& option : command.options) {
      options += (options.empty() ? "" : " ") + std::string(option.name);
      if (!option.value.empty()) valued += " " + std::string(option.name);
    }
    // One case arm per command sets options, operands and valued for the script's later tests. A
    // second word that matches no arm falls to *) and completes nothing.
    cases += "    " + std::string(command.name) + ")\n";
    cases += "      options='" + options + "'\n";
    cases += std::string("      operands=") +
             (command.completes == Operands::folders ? "folders" : "files") + "\n";
    // valued starts with a space and gets one more at the end, so the script's test *" $prev "*
    // matches only whole option names, such as " --clean ".
    if (!valued.empty()) cases += "      valued='" + valued + " '\n";
    cases += "      ;;\n";
  }
  for (const Option& option : PROGRAM_OPTIONS) {
    commands += std::string(option.name) + " ";
    if (!option.also.empty()) commands += std::string(option.also) + " ";
  }
  // Drops the trailing space left by the last name. PROGRAM_OPTIONS is not empty, so the string is
  // never empty here.
  commands.pop_back();

  // Every option that takes a value takes a folder.
  return "# bash completion for sortwell: its commands, their options, and folders (files for\n"
         "# inspect). Made at build time from the program's command table; not to be edited.\n"
         "_sortwell() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local options='' operands='' valued=''\n"
         "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -W '" +
         commands +
         "' -- \"$cur\")\n"
         "    return\n"
         "  fi\n"
         "  case ${COMP_WORDS[1]} in\n" +
         cases +
         "    *) return ;;\n"
         "  esac\n"
         "  if [[ $valued == *\" $prev \"* ]]; then\n"
         "    compopt -o filenames\n"
         "    mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
         "    return\n"
         "  fi\n"
         "  if [[ $cur == -* ]]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -W \"$options --help\" -- \"$cur\")\n"
         "    return\n"
         "  fi\n"
         "  compopt -o filenames\n"
         "  if [ \"$operands\" = folders ]; then\n"
         "    mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n"
         "  else\n"
         "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
         "  fi\n"
         "}\n"
         "complete -F _sortwell sortwell\n";
}

}  // namespace sortwell::cli
