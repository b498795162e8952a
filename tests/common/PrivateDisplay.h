#pragma once
// A display of the suite's own: Xvfb with openbox under a configuration that
// binds no keys and no mouse buttons. Other suites running at the same time
// cannot take the focus or move the pointer, and the window manager does not
// keep Alt+wheel or Alt+click for itself, so real input events reach the
// program exactly as typed.

#include <QByteArray>
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class PrivateDisplay
{
public:
    PrivateDisplay() = default;
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;
    ~PrivateDisplay() { stop(); }

    // start(); when that fails, says so and the suite runs on the shared DISPLAY.
    void startOrShare()
    {
        if (!start())
            qWarning("no private display; using DISPLAY=%s", qgetenv("DISPLAY").constData());
    }

    // Starts the server and the window manager and points DISPLAY at them.
    // Call before the application object exists. False when Xvfb or openbox
    // cannot run here; DISPLAY is then left as it was.
    bool start()
    {
        char dir[] = "/tmp/vidarno-display.XXXXXX";
        if (!::mkdtemp(dir))
            return false;
        mFolder = dir;
        const std::string config = mFolder + "/rc.xml";
        if (FILE *f = std::fopen(config.c_str(), "w")) {
            std::fputs("<?xml version=\"1.0\"?>\n"
                       "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                       "  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>\n"
                       "  <desktops><number>1</number></desktops>\n"
                       "  <keyboard></keyboard>\n"
                       "  <mouse><context name=\"Client\">\n"
                       "    <mousebind button=\"Left\" action=\"Press\"><action name=\"Focus\"/></mousebind>\n"
                       "  </context></mouse>\n"
                       "</openbox_config>\n",
                       f);
            std::fclose(f);
        }

        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        mXvfb = ::fork();
        if (mXvfb == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives a crashed suite
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // No auto-repeat: on a busy machine a key could otherwise stay
            // down long enough to repeat between xdotool's press and release.
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                     "-noreset", "-r", "-ardelay", "60000", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (mXvfb < 0 || number.empty()) {
            stop();
            return false;
        }
        mHadDisplay = qEnvironmentVariableIsSet("DISPLAY");
        mOldDisplay = qgetenv("DISPLAY");
        mDisplaySet = true;
        qputenv("DISPLAY", QByteArray(":") + number.c_str());

        mOpenbox = ::fork();
        if (mOpenbox == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("openbox", "openbox", "--config-file", config.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        // The window manager is there once it has announced itself on the root window.
        for (int i = 0; i < 100; ++i) {
            if (std::system("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0)
                return true;
            ::usleep(50000);
        }
        stop();
        return false;
    }

    void stop()
    {
        for (pid_t *p : {&mOpenbox, &mXvfb}) {
            if (*p > 0) {
                ::kill(*p, SIGTERM);
                ::waitpid(*p, nullptr, 0);
            }
            *p = -1;
        }
        if (mDisplaySet) {
            if (mHadDisplay)
                qputenv("DISPLAY", mOldDisplay);
            else
                qunsetenv("DISPLAY");
            mDisplaySet = false;
        }
        if (!mFolder.empty()) {
            std::remove((mFolder + "/rc.xml").c_str());
            ::rmdir(mFolder.c_str());
            mFolder.clear();
        }
    }

private:
    pid_t mXvfb = -1;
    pid_t mOpenbox = -1;
    QByteArray mOldDisplay;
    bool mHadDisplay = false;
    bool mDisplaySet = false;
    std::string mFolder;
};
