#pragma once
// Real player processes for a suite. Each test gets a session folder and a
// home of its own with a copy of the program (its settings file is written
// beside it); the players report their start-up to a log in that home.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

class PlayerProcesses
{
public:
    explicit PlayerProcesses(const QString &program);
    ~PlayerProcesses() { tearDown(); }

    // Per test: the folders and the program's copy; points this process's
    // XDG_RUNTIME_DIR at the session folder, so the close and raise requests
    // of InstanceChannel reach the players started here.
    bool setUp();
    // Ends what is still running (stopped players too) and removes the folders.
    void tearDown();

    // Starts the program's copy with the session's folders, the sound server
    // and the start-up log; adjust may change the environment and the
    // channels before the start. Standard error goes to the suite's own.
    QProcess *start(const QStringList &args,
                    const std::function<void(QProcessEnvironment &, QProcess &)> &adjust = {});
    static qint64 pid(const QProcess *p) { return p->property("pid").toLongLong(); }

    QString program() const { return mProgram; }
    QString runtime() const { return mRuntime ? mRuntime->path() : QString(); }
    // Milliseconds from the start of the process to its window on the screen; -1 while not shown.
    qint64 shownAfter(qint64 pid) const;

    // Output of a helper program such as xdotool; empty when it fails or hangs.
    static QString run(const QString &program, const QStringList &args);
    static QString windowOf(qint64 pid);
    static qint64 activeWindowPid();
    // Gives the focus to a window of the suite's own; true once it is active.
    bool focusElsewhere();

private:
    QString mSource;
    QString mSoundServer;
    std::unique_ptr<QTemporaryDir> mRuntime;
    std::unique_ptr<QTemporaryDir> mHome;
    QString mProgram;
    QList<QProcess *> mProcesses;
    std::unique_ptr<QWidget> mElsewhere;
};
