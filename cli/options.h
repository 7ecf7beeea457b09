// The command line of `kestra`: subcommands, their options, the link options and the help texts.
#pragma once

#include <string>
#include <vector>

enum class CliCommand { None, Identify, Get, Send, Save, Monitor, Record, Baud, Log };

// Exit codes, as --help and the README state them.
enum CliExit {
    ExitDone = 0,
    ExitUsage = 1,
    ExitNoAnswer = 2,
    ExitWrongAnswer = 3,
    ExitFile = 4,
    ExitSigHup = 129,
    ExitSigInt = 130,
    ExitSigTerm = 143,
};

// Malformed data replies in a row after which a run ends with ExitWrongAnswer.
constexpr int MalformedInARow = 5;

struct CliOptions {
    CliCommand command = CliCommand::None;
    bool help = false;
    bool version = false;
    double timeout = 0.0; // seconds for the whole command; 0: none
    // Link: each given option overrides its line of the settings file.
    std::string tcp;     // HOST:PORT as given
    std::string tcpHost; // without the brackets of an IPv6 address
    std::string tcpPort;
    int com = -1;
    std::string device;
    int baud = -1;
    std::string settingsFile; // empty: ComSettings.cfg in the settings folder
    bool verbose = false;
    // Subcommands.
    bool eeprom = false;
    bool json = false;
    std::string file; // send and save: the parameter file; record: --out
    std::vector<std::string> sets;
    bool lastForLink = false; // send: the last set the change log holds for the link
    bool noLog = false;       // send: without a change log line, on purpose
    long long count = 0;      // 0: until Ctrl-C
    double interval = 1.0;
    bool triggered = false;
    bool anyFile = false; // record: append to a file that is not a record file
    int baudIndex = -1;   // baud INDEX
};

// Fills `options` from the arguments after the program name; false with a one-line reason when
// they do not make a valid command. --help anywhere wins over every other mistake.
bool ParseCommandLine(const std::vector<std::string> &args, CliOptions &options,
                      std::string &error);
// The help of the program (CliCommand::None) or of one command.
std::string HelpText(CliCommand command);
const char *CommandName(CliCommand command);
// A value given on the command line as a message quotes it: in quotes, and when longer than 40
// bytes only its first 40 and its length. Every message that quotes a value goes through it.
std::string Quoted(const std::string &value);
// A name given on the command line (a file, a link) as a message shows it: bare while it is of a
// usual length (up to 255 bytes), else as Quoted shows it.
std::string Shown(const std::string &name);
