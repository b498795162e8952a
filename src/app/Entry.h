#pragma once

#include <QStringList>

#include <functional>

// The program's start-up: makes sure only one player runs for the user.
//
// When a player runs already, a start without a file brings it to the front
// and ends; a start with a file asks it to close, waits until it has (so its
// window placement is saved) and then runs in full itself. When the lock
// exists but no player answers (one is still starting or already closing),
// the start ends without doing anything.
//
// arguments: the command line as QCoreApplication::arguments() gives it, the
// program first; only whether there is a file matters here.
// runPlayer: creates the windows and runs the event loop until the player
// window has closed. The player window serves an InstanceChannel meanwhile.
// The application object must exist before this is called.
// Returns the process exit code, which is 0 on every path.
int runEntry(const QStringList &arguments, const std::function<void()> &runPlayer);
