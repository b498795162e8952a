#pragma once

#include <QString>

// Where the program keeps its files. A copy of the program in a folder the
// user can write to (a portable copy) keeps them beside itself; an installed
// one uses the per-user XDG folders.

// The program's file path with its extension replaced by ".ini" (the text
// from the last dot of the file name on; ".ini" is appended to a name without
// a dot), in the program's folder when that folder is writable, otherwise in
// $XDG_CONFIG_HOME/vidarno/ (default ~/.config/vidarno/), which is created.
QString settingsFilePath(const QString &programPath);

// $XDG_DATA_HOME/vidarno/ (default ~/.local/share/vidarno/), created if
// missing. Ends with '/'.
QString dataFolder();

// The program's folder when it is writable, otherwise dataFolder(). Ends
// with '/'.
QString programFolderOrDataFolder(const QString &programPath);
