// Vidarno: program entry.
#include "Application.h"
#include "Entry.h"
#include "Globals.h"
#include "InstanceChannel.h"
#include "OKCANCL2.h"
#include "Unit1.h"
#include "Unit2.h"
#include "platform/browser/EdgeBrowser.h"

int main(int argc, char **argv)
{
    // The preview and the floating toolbars place themselves on the screen,
    // which only X11 allows: on a Wayland session run through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    prepareBrowserEnvironment();
    TApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("vidarno"));
    app.setQuitOnLastWindowClosed(false);

    return runEntry(app.arguments(), [&app] {
        TFormVidarno player(app.arguments().mid(1));
        InstanceChannel channel(&player);
        channel.setCloseHandler([&player] { return player.close(); });
        QObject::connect(&channel, &InstanceChannel::raiseRequested, &player, [&player] {
            player.raise();
            player.activateWindow();
        });
        channel.listen();
        TOKRightDlg about;
        OKRightDlg = &about;
        TForm2 preview;
        Form2 = &preview;
        // Closing the player window ends the program, whatever else is open.
        bool closed = false;
        QObject::connect(&player, &TFormVidarno::closeHandled, &app, [&closed] {
            closed = true;
            QCoreApplication::quit();
        }, Qt::QueuedConnection);
        // A close request may already have come in while the windows were created.
        if (!player.isHidden() || !closed) {
            player.show();
            QCoreApplication::processEvents();
            if (!closed)
                app.exec();
        }
        channel.stopListening();
        Form2 = nullptr;
        OKRightDlg = nullptr;
    });
}
