// Where the user's data files go by default, and keeping a file's former contents aside.
#pragma once

#include <string>

// The default folder of record files, parameter files, reports and exports: the program's folder
// while it also holds the settings (a portable copy), else the user's documents folder's
// "KestraDuzuv" (~/Documents/KestraDuzuv), created on demand, since an installed program's
// folder belongs to the system.
std::string DataDir();
// The per-user documents folder the above uses; follows the platform's user folders.
std::string UserDocumentsDir();
// Renames `path` to a name beside it that holds its modification time ("rec.dat" to
// "rec_2026-12-17_101500.dat", then "..._2.dat" while a name is taken); never replaces a file.
// The new path, or "" with `reason` (the system's) when it stays where it was.
std::string MoveFileAside(const std::string &path, std::string &reason);
// Renames `kept` back to `path` where no file has come to be meanwhile; false with `reason`.
bool MoveFileBack(const std::string &kept, const std::string &path, std::string &reason);
