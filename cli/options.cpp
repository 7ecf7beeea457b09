/*
 * Turns the command-line words into CliOptions and builds the help texts. A table of commands ties
 * each CliCommand to its name, usage line, one-line summary and long text, and the lookups,
 * CommandName and the help builders all walk it. ParseCommandLine scans the words twice: first for
 * help and version, then word by word. In the second scan, the first plain word is the command,
 * later plain words are arguments, and each option is checked against a per-command allow list.
 * Checks on the whole line come last. A mistake fills the error text, but the parse still returns
 * true whenever help was asked for, so the help can be printed.
 */
#include "cli/options.h"

#include "params/param_names.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

// One row of the command table: name is matched exactly against the command word, usage and text
// make up that command's own help, and summary is its line in the general command list.
struct CommandInfo {
    CliCommand command;
    const char *name;
    const char *usage;
    const char *summary;
    const char *text;
};

// Appended to the help of every command except log, and to the general help.
const char *const LinkHelp =
    "Link options (every command):\n"
    "  --tcp HOST:PORT    TCP/IP to the server in front of the sensor ([ADDRESS]:PORT for IPv6)\n"
    "  --com N            RS-232 on COM port N\n"
    "  --device PATH      RS-232 on the serial device PATH\n"
    "  --baud INDEX       baud index 0..4: 9600, 19200, 38400, 57600, 115200 baud\n"
    "  --settings FILE    the settings file to use instead of ComSettings.cfg in the settings\n"
    "                     folder (beside the program while its folder can be written and it\n"
    "                     is not installed, else ~/.config/KestraDuzuv)\n"
    "  --verbose          the link status on standard error, as the window's status fields\n"
    "                     show it\n"
    "  --timeout S        end the whole command after S seconds (exit 2, saying what it\n"
    "                     waited for); above 0 up to 65535, decimals and 1e3 forms allowed.\n"
    "                     Once a parameter write has left, the command still writes its\n"
    "                     change log line before it ends\n"
    "  --                 ends the options: a FILE may then begin with --\n"
    "Without link options the link is the one ComSettings.cfg names (RS-232 on COM1 at 19200\n"
    "baud when the file is missing or damaged); options given override its lines. A file\n"
    "named with --settings must hold its five lines (an empty or blank one is refused, exit 4).\n"
    "Each link option may be given once; an empty value (\"\") is a usage mistake, never the\n"
    "default.\n"
    "Fixed waits: 0.1 s settle before the identification; replies 3 s, the identification over\n"
    "TCP 5 s; 0.5 s after an EEPROM save. A time-out during the wait for a write's or save's\n"
    "echo waits at most 0.3 s more for the echo on its way.\n";

// `log` opens no link: only these of the options above.
const char *const LogOptionsHelp =
    "Options:\n"
    "  --settings FILE    the change log beside FILE instead of the one in the settings folder\n"
    "                     (beside the program while its folder can be written and it is not\n"
    "                     installed, else ~/.config/KestraDuzuv)\n"
    "  --verbose          Qt's own warnings on standard error\n"
    "  --timeout S        end the command after S seconds (exit 2)\n"
    "The link options (--tcp, --com, --device, --baud) are a usage mistake here.\n";

// Appended to every help text, general or per command.
const char *const ExitHelp =
    "Exit codes:\n"
    "  0  done\n"
    "  1  usage: unknown command or option, missing or bad argument\n"
    "  2  no link, or no answer in time\n"
    "  3  the sensor answered wrongly (echo mismatch, malformed reply)\n"
    "  4  a file could not be read or written (standard output included), or is no\n"
    "     regular file\n"
    "  129, 130, 143  SIGHUP, SIGINT or SIGTERM ended a --count run (or a send) before its\n"
    "     end; what was received is written, a send's change log line too\n"
    "Every failure prints one line on standard error saying what failed and why.\n";

// The row order is the order of the general help's command list. A {M} in a text is filled in by
// helpText from MalformedInARow. Commands given no options in allowed (identify, baud) take only
// link options.
const CommandInfo commands[] = {
    {CliCommand::Identify, "identify", "kestra identify [LINK OPTIONS]",
     "print the sensor's identification",
     "Connects as the window does and prints the sensor's identification text.\n"},
    {CliCommand::Get, "get", "kestra get [--eeprom] [--json] [LINK OPTIONS]",
     "print the sixteen parameter words",
     "Prints the sixteen parameter words, one line each: the name as on the parameter panel,\n"
     "a tab, the value, and for a selector a tab and the text the panel shows for it.\n"
     "  --eeprom   have the sensor load its EEPROM into RAM first, as GET with EEPROM does\n"
     "  --json     one JSON object keyed by name instead: {\"word\", \"value\"[, \"text\"]}\n"},
    {CliCommand::Send, "send",
     "kestra send (FILE | --set NAME=VALUE ... | --last-for-link) [--eeprom] [--no-log]\n"
     "            [LINK OPTIONS]",
     "write parameter words to RAM, or to RAM and EEPROM",
     "Writes the sixteen words to the sensor's RAM and checks the echo; with --eeprom the\n"
     "sensor then saves them to its EEPROM (echo checked, 0.5 s for the sensor to write).\n"
     "  FILE              a parameter file as the window saves it (\"Parameter.ini\")\n"
     "  --set NAME=VALUE  change a word of what the sensor holds now; repeatable. NAME as on\n"
     "                    the parameter panel or SPARE, '_' for a blank (TT_UP=60000); VALUE a\n"
     "                    number 0..65535 or a selector's text (POWER_MODE=DYN)\n"
     "  --last-for-link   the words last written to this link with a confirmed echo, as the\n"
     "                    change log holds them (a sensor swapped in gets its predecessor's set)\n"
     "  --eeprom          also save to the EEPROM\n"
     "  --no-log          send without a change log line, on purpose\n"
     "Every write is appended to the change log (see 'kestra log --help') before the command\n"
     "ends, whatever ends it (a time-out, SIGINT, SIGTERM, SIGHUP, a second signal). A log\n"
     "that cannot be appended to stops the send before anything is sent (exit 4).\n"},
    {CliCommand::Save, "save", "kestra save FILE [--eeprom] [LINK OPTIONS]",
     "save the sensor's parameter words in a parameter file",
     "Reads the sensor's words (with --eeprom: loaded from its EEPROM first) into a parameter\n"
     "file the window can load.\n"},
    {CliCommand::Monitor, "monitor", "kestra monitor [--count N] [--json] [LINK OPTIONS]",
     "print live samples with the threshold and hysteresis lines",
     "Reads one sample after another, as GO does, and prints a line per sample until Ctrl-C\n"
     "or N samples, tab-separated: raw, ref, temp, output (1 while the output LED is lit),\n"
     "and the threshold and hysteresis lines 3 to 6 of the strip chart, computed from the\n"
     "sensor's THRESHOLD MODE, TOLERANCE and HYSTERESIS.\n"
     "A reply with a wrong header or command word is dropped; {M} in a row end the run with\n"
     "exit 3.\n"
     "  --count N   stop after N samples\n"
     "  --json      one JSON object a line instead: {\"time\": ISO 8601 with ms, \"raw\",\n"
     "              \"ref\", \"temp\", \"out\"}\n"},
    {CliCommand::Record, "record",
     "kestra record [--count N] [--interval S | --triggered] [--out FILE] [--force] [--json]\n"
     "              [LINK OPTIONS]",
     "write rows in the record file's format",
     "Appends rows in the record file's format (date, time, raw, temp) until Ctrl-C or N rows;\n"
     "a new file gets the record file's header first, a torn last row its line end. A file\n"
     "that does not begin with the header is refused (exit 4) unless --force is given.\n"
     "Ctrl-C ends the run with every row received so far written (exit 130 when it cut a\n"
     "--count run short; SIGTERM alike, 143). A lost link ends the run at once (exit 2);\n"
     "replies with a wrong header or command word are dropped, {M} in a row end it (exit 3).\n"
     "A triggered run ends the sensor's stream with one data request when it ends, and every\n"
     "command drains a stream still running before its identification; a run killed\n"
     "outright (SIGKILL) leaves the sensor streaming until the next command.\n"
     "  --count N      stop after N rows\n"
     "  --interval S   one data request every S seconds (default 1; decimals allowed)\n"
     "  --triggered    record every frame the sensor sends by itself instead\n"
     "  --out FILE     the record file (default RecordFile.dat beside a portable program,\n"
     "                 else in ~/Documents/KestraDuzuv)\n"
     "  --force        append even to a file that is not a record file\n"
     "  --json         each row also on standard output, one JSON object a line (as\n"
     "                 monitor --json)\n"},
    {CliCommand::Baud, "baud", "kestra baud INDEX [LINK OPTIONS]", "change the sensor's baud rate",
     "Changes the sensor's baud rate as the connection panel's Change Baudrate does: tells the\n"
     "sensor INDEX (0..4) at the current rate, reopens the port at the new one and identifies\n"
     "the sensor there. Only when it answered at the new rate is the baud line of the settings\n"
     "file updated (its other lines stay; a missing file is created). RS-232 only. Prints the\n"
     "new rate. Confirm it as the window asks, with EEPROM and SEND:\n"
     "  kestra save p.ini && kestra send p.ini --eeprom\n"},
    {CliCommand::Log, "log", "kestra log [--json] [--settings FILE] [--timeout S] [--verbose]",
     "print the change log of parameter writes",
     "Prints the change log, oldest first: one line per parameter write that reached a sensor,\n"
     "from the window or from 'kestra send'. Tab-separated fields: local time (ISO 8601 with\n"
     "ms), window or command, the link, the identification, RAM or EEPROM, the sixteen words\n"
     "before (as last read from that sensor; '-' when none were read), the sixteen written,\n"
     "and the echo: confirmed, RAM only (the EEPROM save unconfirmed) or unconfirmed.\n"
     "The log is ChangeLog.tsv in the settings folder (beside the program while its folder can\n"
     "be written, else ~/.config/KestraDuzuv), or beside the file --settings names. No link is\n"
     "opened, and a link option is a usage mistake.\n"
     "  --json   one JSON object a line instead: {\"time\", \"face\", \"link\", \"ident\",\n"
     "           \"target\", \"before\" (null or 16 words), \"after\", \"echo\"}\n"},
};

// Linear search by exact, case-sensitive name, so "Get" is an unknown command; nullptr when no row
// matches.
const CommandInfo *findCommand(const std::string &name)
{
    for (const CommandInfo &c : commands)
        if (name == c.name)
            return &c;
    return nullptr;
}

// Returns nullptr for a command with no row, such as CliCommand::None; callers fall back to the
// general help or to the name "kestra".
const CommandInfo *infoOf(CliCommand command)
{
    for (const CommandInfo &c : commands)
        if (command == c.command)
            return &c;
    return nullptr;
}

// Only plain digits are accepted: no sign, blank or hex, but leading zeros are fine ("007" gives
// 7). The 12-digit cap keeps strtoll far inside long long, so overflow cannot occur before the
// range check.
bool toInt(const std::string &text, long long min, long long max, long long &value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 12)
        return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return value >= min && value <= max;
}

// Any plain decimal number: 2, 0.5, .5, 1e3; no sign, blank, hex, infinity or NaN.
bool toSeconds(const std::string &text, double &value)
{
    // The character filter already refuses "0x10", "inf", "nan" and blanks, and a leading sign is
    // refused outright. strtod must then consume every character: "1e" stops at the 'e' and is
    // refused, while "5e4" gives 50000 and passes.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos ||
        text.front() == '+' || text.front() == '-')
        return false;
    char *end = nullptr;
    // Cleared so that only an ERANGE from this strtod call (for example "1e999") counts as a
    // failure.
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    // The negated range test also refuses a NaN, because every comparison with NaN is false; on
    // any failure value is left as it was.
    if (errno != 0 || !end || *end != '\0' || !(parsed >= 0.0 && parsed <= 65535.0))
        return false;
    value = parsed;
    return true;
}

// Which options each command takes besides the link options.
bool allowed(CliCommand command, const std::string &option)
{
    // For log, ParseCommandLine sends even the link options through here, so only --settings,
    // --verbose and --timeout pass. Commands without a case, and CliCommand::None, refuse every
    // option that reaches this check.
    switch (command) {
    case CliCommand::Get:
        return option == "--eeprom" || option == "--json";
    case CliCommand::Send:
        return option == "--eeprom" || option == "--set" || option == "--last-for-link" ||
               option == "--no-log";
    case CliCommand::Log:
        return option == "--json" || option == "--settings" || option == "--verbose" ||
               option == "--timeout";
    case CliCommand::Save:
        return option == "--eeprom";
    case CliCommand::Monitor:
        return option == "--count" || option == "--json";
    case CliCommand::Record:
        return option == "--count" || option == "--interval" || option == "--triggered" ||
               option == "--out" || option == "--force" || option == "--json";
    default:
        return false;
    }
}

} // namespace

// Values over 40 bytes are cut to their first 40 bytes and followed by the real size. For example,
// a 50-byte value becomes the quote mark, 40 bytes, ..." and then (50 bytes).
std::string Quoted(const std::string &value)
{
    constexpr size_t ShownBytes = 40;
    return "\"" + (value.size() > ShownBytes ? value.substr(0, ShownBytes) + "...\" (" +
                                                   std::to_string(value.size()) + " bytes)"
                                             : value + "\"");
}

// Names up to 255 bytes come back unchanged and unquoted; longer ones go through Quoted and are
// cut to 40 bytes.
std::string Shown(const std::string &name)
{
    constexpr size_t NameBytes = 255;
    return name.size() > NameBytes ? Quoted(name) : name;
}

// Used as the name in error lines; a command with no table row is shown as "kestra".
const char *CommandName(CliCommand command)
{
    const CommandInfo *info = infoOf(command);
    return info ? info->name : "kestra";
}

namespace {

// The texts above name the folders as on Linux; the user reads them as the system names them.
std::string withTheSystemsFolders(std::string text)
{
    // Every occurrence of each Linux-style path is replaced. The next search starts just past the
    // inserted text, so a system path that itself contains the pattern is not replaced again.
    for (const auto &[asOnLinux, here] :
         {std::pair<std::string, std::string>{"~/.config/KestraDuzuv", UserConfigDirForHelp()},
          {"~/Documents/KestraDuzuv", DocumentsDirForHelp()}})
        for (size_t at = text.find(asOnLinux); at != std::string::npos;
             at = text.find(asOnLinux, at + here.size()))
            text.replace(at, asOnLinux.size(), here);
    return text;
}

// With a known command, builds that command's usage, text, options section and exit codes;
// otherwise builds the general help with the list of commands.
std::string helpText(CliCommand command)
{
    if (const CommandInfo *info = infoOf(command)) {
        std::string text = info->text;
        // Only the first {M} is replaced; each command text in the table holds at most one.
        if (const size_t at = text.find("{M}"); at != std::string::npos)
            text.replace(at, 3, std::to_string(MalformedInARow));
        // log opens no link, so it gets its own options section in place of LinkHelp.
        return std::string("Usage: ") + info->usage + "\n\n" + text + "\n" +
               (command == CliCommand::Log ? LogOptionsHelp : LinkHelp) + "\n" + ExitHelp;
    }
    std::string text = "Usage: kestra COMMAND [OPTIONS] [LINK OPTIONS]\n\n"
                       "Talks to a KESTRA sensor over the program's own link, settings and file\n"
                       "formats, for scripts and test stations.\n\nCommands:\n";
    for (const CommandInfo &c : commands) {
        std::string name = c.name;
        // Padding the name to 10 columns lines up the summaries; the longest name in the table has
        // 8 characters.
        name.resize(10, ' ');
        text += "  " + name + c.summary + "\n";
    }
    return text +
           "\n'kestra COMMAND --help' tells more of each; 'kestra --version' the version.\n\n" +
           LinkHelp + "\n" + ExitHelp;
}

} // namespace

// Folders are put in as the system names them, after the whole text has been built.
std::string HelpText(CliCommand command)
{
    return withTheSystemsFolders(helpText(command));
}

// Fills o from args and returns false with error set on a mistake, unless help was asked for, in
// which case a mistake still returns true. Values are checked as they are read, and conflicts
// between options are checked after the scan.
bool ParseCommandLine(const std::vector<std::string> &args, CliOptions &o, std::string &error)
{
    // Help or version anywhere before "--" is noted first, so a mistake later on the line does not
    // hide the help. After "--", "--help" is just a word.
    for (const std::string &a : args) {
        if (a == "--")
            break;
        if (a == "--help" || a == "-h")
            o.help = true;
        o.version |= a == "--version";
    }
    // --version must be the only word; a line with both --version and --help shows the help.
    if (o.version && !o.help) {
        if (args.size() == 1)
            return true;
        error = "--version takes nothing else";
        return false;
    }
    std::vector<std::string> given;
    std::vector<std::string> positional;
    bool intervalGiven = false;
    bool optionsEnded = false;
    // Second scan: each word is a command, an argument, a flag or an option followed by its value.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
            continue;
        }
        // Already counted by the first scan; after "--" the same word is taken as a command or
        // argument.
        if (!optionsEnded && (a == "--help" || a == "-h"))
            continue;
        // An empty word is a variable left unset, never "the default".
        if (a.empty()) {
            // Refused even when help was asked for, but the return value then tells the caller to
            // print the help.
            error = o.command == CliCommand::None
                        ? "an empty command"
                        : std::string(CommandName(o.command)) + " takes no empty argument";
            return o.help;
        }
        // A word not starting with "--", or any word after "--", is not an option. So "-v" as the
        // first word becomes the unknown command "-v", and after "--" a FILE may be named "--x".
        if (optionsEnded || a.rfind("--", 0) != 0) {
            if (o.command == CliCommand::None) {
                const CommandInfo *info = findCommand(a);
                if (!info) {
                    error = "unknown command " + Quoted(a);
                    return o.help;
                }
                o.command = info->command;
            } else {
                positional.push_back(a);
            }
            continue;
        }
        // Reached only with --help also given, since --version without it has already returned
        // above; it is skipped here.
        if (a == "--version")
            continue;
        const bool takesValue = a == "--tcp" || a == "--com" || a == "--device" || a == "--baud" ||
                                a == "--settings" || a == "--set" || a == "--count" ||
                                a == "--interval" || a == "--out" || a == "--timeout";
        const bool flag = a == "--verbose" || a == "--eeprom" || a == "--json" ||
                          a == "--triggered" || a == "--force" || a == "--last-for-link" ||
                          a == "--no-log";
        if (!takesValue && !flag) {
            error = "unknown option " + Quoted(a);
            return o.help;
        }
        // Link options are accepted for every command except log; all other options must pass the
        // command's allow list.
        const bool linkOption = a == "--tcp" || a == "--com" || a == "--device" || a == "--baud" ||
                                a == "--settings" || a == "--verbose" || a == "--timeout";
        // A script that names a link twice means one of them by mistake.
        if (a != "--set" && std::find(given.begin(), given.end(), a) != given.end()) {
            error = a + " given twice";
            return o.help;
        }
        given.push_back(a);
        // The log opens no link: a link option there is a mistake, not a no-op.
        if ((!linkOption || o.command == CliCommand::Log) && !allowed(o.command, a)) {
            error = o.command == CliCommand::None
                        ? a + " before the command"
                        : std::string(CommandName(o.command)) + " takes no " + a;
            return o.help;
        }
        if (flag) {
            // Each flag only ever sets its field; --force is stored as anyFile.
            o.verbose |= a == "--verbose";
            o.eeprom |= a == "--eeprom";
            o.json |= a == "--json";
            o.triggered |= a == "--triggered";
            o.anyFile |= a == "--force";
            o.lastForLink |= a == "--last-for-link";
            o.noLog |= a == "--no-log";
            continue;
        }
        // The next word is taken as the value whatever it looks like, so "--out --json" names a
        // file called "--json".
        if (i + 1 >= args.size()) {
            error = a + " needs a value";
            return o.help;
        }
        const std::string &v = args[++i];
        if (v.empty()) {
            error = a + " takes no empty value";
            return o.help;
        }
        long long n = 0;
        if (a == "--tcp") {
            // The host and port are split at the last colon. "[::1]:8080" gives the host "[::1]",
            // stripped to "::1", and the port "8080". An unbracketed "::1:80" leaves colons in the
            // host, so the host is cleared and the value refused.
            const size_t colon = v.rfind(':');
            std::string host = colon == std::string::npos ? std::string() : v.substr(0, colon);
            // An IPv6 address comes in brackets: its own colons would hide the port's.
            if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
            else if (host.find_first_of("[]:") != std::string::npos)
                host.clear();
            // When there is no colon the host is empty, and the short-circuit stops the port text
            // from being parsed.
            if (host.empty() || !toInt(v.substr(colon + 1), 1, 65535, n)) {
                error = "--tcp takes HOST:PORT with a port 1..65535 ([ADDRESS]:PORT for IPv6), "
                        "not " +
                        Quoted(v);
                return o.help;
            }
            // The port is kept as typed, so "0080" stays "0080" in tcpPort even though toInt read
            // it as 80.
            o.tcp = v;
            o.tcpHost = host;
            o.tcpPort = v.substr(colon + 1);
        } else if (a == "--com") {
            // COM0 names no device: the port numbers begin at 1.
            if (!toInt(v, 1, 65535, n)) {
                error = "--com takes a port number, not " + Quoted(v);
                return o.help;
            }
            o.com = static_cast<int>(n);
        } else if (a == "--device") {
            // The device path is checked only for being non-empty; whether it exists is not
            // checked here.
            o.device = v;
        } else if (a == "--baud") {
            if (!toInt(v, 0, 4, n)) {
                error = "--baud takes a baud index 0..4, not " + Quoted(v);
                return o.help;
            }
            // This is the link's baud index, which is separate from the INDEX argument of the baud
            // command.
            o.baud = static_cast<int>(n);
        } else if (a == "--settings") {
            o.settingsFile = v;
        } else if (a == "--set") {
            // Only the presence of '=' is checked here; the value after it is not parsed at this
            // point.
            if (v.find('=') == std::string::npos) {
                error = "--set takes NAME=VALUE, not " + Quoted(v);
                return o.help;
            }
            // Two values for one word: which one was meant is the script's mistake to mend.
            const int word = FindParamWord(v.substr(0, v.find('=')));
            for (const std::string &set : o.sets)
                if (word >= 0 && FindParamWord(set.substr(0, set.find('='))) == word) {
                    error = "--set names " + Quoted(v.substr(0, v.find('='))) + " twice";
                    return o.help;
                }
            o.sets.push_back(v);
        } else if (a == "--count") {
            // The 12-digit cap in toInt means the largest count accepted is 999999999999.
            if (!toInt(v, 1, 1000000000000LL, n)) {
                error = "--count takes a number of 1 or more, not " + Quoted(v);
                return o.help;
            }
            o.count = n;
        } else if (a == "--interval") {
            // o.interval is written only on success; intervalGiven records the option so that a
            // conflict with --triggered can be refused after the scan.
            if (!toSeconds(v, o.interval)) {
                error = "--interval takes seconds 0..65535, not " + Quoted(v);
                return o.help;
            }
            intervalGiven = true;
        } else if (a == "--out") {
            o.file = v;
        } else if (a == "--timeout") {
            // toSeconds accepts 0, so this extra test refuses "0" and "0.0".
            if (!toSeconds(v, o.timeout) || o.timeout <= 0.0) {
                error = "--timeout takes seconds above 0 up to 65535, not " + Quoted(v);
                return o.help;
            }
        }
    }
    // With help, no further checks are made; main prints the help of o.command, or the general
    // help when no command was given.
    if (o.help)
        return true;
    if (o.command == CliCommand::None) {
        error = "no command given";
        return false;
    }
    // A link counts as chosen when its field is set: a non-empty text, or com at 0 or above.
    // --settings is not counted, because it only names a file.
    const int links = !o.tcp.empty() + (o.com >= 0) + !o.device.empty();
    if (links > 1) {
        error = "--tcp, --com and --device name different links: give one";
        return false;
    }
    // --baud is refused with --tcp, but it may be combined with --com, --device or no link option
    // at all.
    if (!o.tcp.empty() && o.baud >= 0) {
        error = "--baud is for RS-232, not --tcp";
        return false;
    }
    // send, save and baud take one argument and the other commands take none. The error quotes the
    // first surplus word: "save a b" quotes "b".
    const size_t maxPositional = o.command == CliCommand::Send || o.command == CliCommand::Save ||
                                         o.command == CliCommand::Baud
                                     ? 1
                                     : 0;
    if (positional.size() > maxPositional) {
        error = std::string(CommandName(o.command)) + " takes no argument " +
                Quoted(positional[maxPositional]);
        return false;
    }
    switch (o.command) {
    case CliCommand::Send:
        // The three sources add up as bools and must total exactly one. A FILE plus --set gives 2
        // and is refused; none of the three gives 0 and is refused too.
        if (!positional.empty() + !o.sets.empty() + o.lastForLink != 1) {
            error = "send takes either a FILE, --set NAME=VALUE or --last-for-link";
            return false;
        }
        if (!positional.empty())
            o.file = positional[0];
        break;
    case CliCommand::Save:
        if (positional.empty()) {
            error = "save needs a FILE";
            return false;
        }
        o.file = positional[0];
        break;
    case CliCommand::Record:
        // --triggered and an explicit --interval exclude each other; --triggered alone is fine
        // even though interval keeps its default.
        if (o.triggered && intervalGiven) {
            error = "record takes --interval or --triggered, not both";
            return false;
        }
        break;
    case CliCommand::Baud: {
        long long index = 0;
        // The INDEX is parsed like --baud, 0..4, but is stored apart in baudIndex as the rate to
        // switch the sensor to.
        if (positional.empty() || !toInt(positional[0], 0, 4, index)) {
            error = "baud needs a baud INDEX 0..4";
            return false;
        }
        o.baudIndex = static_cast<int>(index);
        break;
    }
    default:
        break;
    }
    return true;
}
