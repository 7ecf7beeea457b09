// File services. Paths are built with the platform's separator and have no length limit.
#pragma once

#include <cstddef>
#include <string>

std::string ProgramDir();
// Overrides the program's directory (tests run from a temporary folder).
void SetProgramDir(const std::string &dir);
// Where the settings files live: the program's folder while it can be written (a portable
// program keeps everything together), else the user's configuration folder, created on demand.
// An installed program (ProgramIsInstalled) always uses the user's folder, also when run by
// root, who could write the system's program folder. "" when no user folder is known.
std::string SettingsDir();
constexpr const char *InstalledMarker = "KestraDuzuv.installed";
// The per-user folder, e.g. ~/.config/KestraDuzuv; follows XDG_CONFIG_HOME (an absolute one).
// Without HOME the password database's home is used; "" when there is none either.
std::string UserConfigDir();
// The user's configuration and documents folders as a help text names them to a user of this
// system ("~/.config/KestraDuzuv", "%APPDATA%\\KestraDuzuv").
const char *UserConfigDirForHelp();
const char *DocumentsDirForHelp();
// Why UserConfigDir is "" (no home is known), in words; "" when it is not.
std::string UserConfigDirProblem();
// An installed program: the marker beside it, or, for the command in <prefix>/bin, beside the
// window's program in <prefix>/lib/kestraduzuv. Both faces then find the same settings folder.
bool ProgramIsInstalled();
// Tries to create a file in the folder: permission flags miss access-control lists, which guard
// a program folder on Windows.
bool DirIsWritable(const std::string &dir);
// Replaces the writability check (tests); nullptr restores DirIsWritable.
void SetDirWritableCheck(bool (*check)(const std::string &dir));
std::string JoinPath(const std::string &dir, const std::string &name);
std::string DirOfPath(const std::string &path);

bool FileExists(const std::string &path);     // a regular file (or a link to one)
bool IsSymbolicLink(const std::string &path); // the name itself is a link
long long FileSize(const std::string &path);  // negative when missing
// Whole-file reads and writes. Only regular files are read (a FIFO or a device is refused).
// WriteFileAtomic replaces the file only once all bytes are on disk, so a failed write leaves the
// previous file.
bool ReadFileBytes(const std::string &path, std::string &out);
// Reads at most maxBytes from the start of the file (a bounded read of a file that may be huge).
bool ReadFileHead(const std::string &path, long long maxBytes, std::string &out);
// Writes go to a regular file or a name not yet taken, never to a device, FIFO, socket or folder:
// a replace by rename would put a plain file where the node was, and a FIFO would block.
// The last maxBytes of a regular file (all of a shorter one).
bool ReadFileTail(const std::string &path, long long maxBytes, std::string &out);
bool WritableTarget(const std::string &path);
// Why a write to `path` is refused before it starts ("it is a device, not a regular file"); ""
// when it may be written.
std::string WriteRefusal(const std::string &path);
bool WriteFileAtomic(const std::string &path, const std::string &bytes);
// As WriteFileAtomic, but a link at `path` is never followed: refused (errno ELOOP) when seen,
// and one put there meanwhile is replaced itself. For files in a folder others may write to.
bool ReplaceFileNoFollow(const std::string &path, const std::string &bytes);
// Appends, creating the file if missing.
bool AppendFileBytes(const std::string &path, const std::string &bytes);
// A file held open for appending, unbuffered: each AppendWhole is one write, and nothing of a
// failed one lingers. OpenAppendFile creates a missing file and gives -1 where WritableTarget
// refuses or the file cannot be opened.
int OpenAppendFile(const std::string &path);
// All `size` bytes or none: after a short write (a full disk) the bytes that got in are cut off.
bool AppendWhole(int file, const char *bytes, size_t size);
// Whether `path` still names the open file: not deleted, nor its folder, nor replaced.
bool FileStillAt(int file, const std::string &path);
void CloseAppendFile(int file);
// Removes a regular file (or a link); anything else stays.
bool DeleteFile(const std::string &path);
