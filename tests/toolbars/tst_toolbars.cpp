// Dockable toolbars: widths that follow the player window, drags that float
// a toolbar and dock it into either control bar, and the floating window's
// close command. Mouse input goes through the window system layer of Qt
// (press, moves and release delivered to the window that took the press, as
// the X server does during a drag).
#define QTEST_QPA_MOUSE_HANDLING
#include "Application.h"
#include "Globals.h"
#include "Knob.h"
#include "ProgressBar.h"
#include "ToolDockSite.h"
#include "Unit1.h"
#include "VideoWindow.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

class TstToolbars : public QObject
{
    Q_OBJECT

    std::unique_ptr<TFormVidarno> mForm;

    TToolBar *toolbar(const QString &name) const { return mForm->findChild<TToolBar *>(name); }
    TControlBar *controlBar(const QString &name) const { return mForm->findChild<TControlBar *>(name); }

    // A drag as the window system delivers it: press on w at local, moves
    // through the given screen points, release at the last one; every event
    // goes to the window that took the press.
    static void drag(QWidget *w, QPoint local, const QList<QPoint> &path, bool release = true)
    {
        QWindow *win = w->window()->windowHandle();
        QTest::mousePress(w, Qt::LeftButton, {}, local);
        for (const QPoint &p : path)
            QTest::mouseMove(win, win->mapFromGlobal(p));
        if (release)
            QTest::mouseRelease(win, Qt::LeftButton, {}, win->mapFromGlobal(path.last()));
    }

    // Where a press on the toolbar's own background lands: beside the file
    // name (top) or below the time text (bottom).
    static QPoint backgroundPoint(TToolBar *tb, TFormVidarno *f)
    {
        return tb == f->ToolBar1 ? f->lblFilename->mapTo(tb, QPoint(40, 10)) : QPoint(60, 44);
    }

    // Drags tb out of its bar and lets go over the picture.
    void floatOut(TToolBar *tb)
    {
        const QPoint start = tb->mapToGlobal(backgroundPoint(tb, mForm.get()));
        const QPoint video = mForm->pnlVideo->mapToGlobal(QPoint(300, 200));
        drag(tb, backgroundPoint(tb, mForm.get()), {start + QPoint(20, 20), video});
        QVERIFY(tb->Floating());
    }

    static QList<TToolBar *> bands(TControlBar *bar) { return bar->Bands(); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        mForm = std::make_unique<TFormVidarno>(QStringList());
        mForm->move(100, 80);
        mForm->resize(812, 643);
        mForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(mForm.get()));
        QTRY_COMPARE(mForm->width(), 812);
    }

    void cleanup()
    {
        mForm.reset();
    }

    // Each toolbar is as wide as its control bar and the stretching panels
    // get what is left, also when that is nothing or less; a floating
    // toolbar and its window follow the player's client width.
    void widthChain_data()
    {
        QTest::addColumn<int>("client");
        QTest::addColumn<bool>("floating");
        QTest::addColumn<QList<int>>("widths"); // ToolBar1, pnlTB1_2, ToolBar3, pnlTB3_2, pnlSeek
        QTest::newRow("1000") << 1000 << false << QList<int>{1000, 740, 1000, 675, 675};
        QTest::newRow("1000, both floating") << 1000 << true << QList<int>{1000, 740, 1000, 675, 675};
        QTest::newRow("300: seek panels below zero") << 300 << false << QList<int>{300, 40, 300, -25, -25};
        QTest::newRow("200, both floating: every remainder below zero")
            << 200 << true << QList<int>{200, -60, 200, -125, -125};
    }
    void widthChain()
    {
        QFETCH(int, client);
        QFETCH(bool, floating);
        QFETCH(QList<int>, widths);
        if (floating) {
            floatOut(mForm->ToolBar1);
            floatOut(mForm->ToolBar3);
        }
        mForm->resize(client, 500);
        QTRY_COMPARE(mForm->width(), client);
        QCOMPARE(mForm->ControlBar1->width(), client);

        const QList<QWidget *> chain{mForm->ToolBar1, mForm->pnlTB1_2, mForm->ToolBar3, mForm->pnlTB3_2, mForm->pnlSeek};
        for (int i = 0; i < chain.size(); ++i) {
            QCOMPARE(ControlWidth(chain[i]), widths[i]);
            QCOMPARE(chain[i]->width(), qMax(0, widths[i])); // a negative width shows nothing
        }
        if (floating) {
            for (TToolBar *tb : {mForm->ToolBar1, mForm->ToolBar3}) {
                QVERIFY(tb->Floating());
                QTRY_COMPARE(tb->FloatingSite()->width(), client);
            }
        }
        // Drawing with panels of no width must work.
        QVERIFY(!mForm->grab().isNull());
    }

    // The start of a drag: the control bar and the toolbar take their
    // heights, the toolbar floats at once near the pointer in a stay-on-top
    // tool window titled "ToolBar1", as wide as the player's client area.
    void dragStart_data()
    {
        QTest::addColumn<QString>("toolbarName");
        QTest::addColumn<QString>("barName");
        QTest::addColumn<bool>("byGrip");
        QTest::addColumn<int>("barHeight");
        QTest::addColumn<int>("toolbarHeight");
        QTest::newRow("top toolbar, its background") << "ToolBar1" << "ControlBar1" << false << 25 << 25;
        QTest::newRow("top toolbar, its grip") << "ToolBar1" << "ControlBar1" << true << 25 << 25;
        QTest::newRow("bottom toolbar, its background") << "ToolBar3" << "ControlBar3" << false << 50 << 50;
        QTest::newRow("bottom toolbar, its grip") << "ToolBar3" << "ControlBar3" << true << 50 << 50;
    }
    void dragStart()
    {
        QFETCH(QString, toolbarName);
        QFETCH(QString, barName);
        QFETCH(bool, byGrip);
        QFETCH(int, barHeight);
        QFETCH(int, toolbarHeight);
        TToolBar *tb = toolbar(toolbarName);
        TControlBar *bar = controlBar(barName);
        QWidget *target = byGrip ? static_cast<QWidget *>(bar) : tb;
        const QPoint local = byGrip ? QPoint(4, tb->y() + 10) : backgroundPoint(tb, mForm.get());
        const QPoint start = target->mapToGlobal(local);
        const int away = tb == mForm->ToolBar1 ? 120 : -200;

        // Below the drag distance nothing happens yet.
        drag(target, local, {start + QPoint(3, 0)}, false);
        QCOMPARE(tb->HostDockSite(), bar);
        const QPoint pointer = start + QPoint(30, away);
        QWindow *win = mForm->windowHandle();
        QTest::mouseMove(win, win->mapFromGlobal(pointer));

        auto *site = qobject_cast<TToolDockSite *>(tb->FloatingSite());
        QVERIFY(site);
        QVERIFY(site->isVisible());
        QCOMPARE(site->windowTitle(), QStringLiteral("ToolBar1"));
        QVERIFY(site->windowFlags().testFlag(Qt::Tool));
        QVERIFY(site->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(bar->height(), barHeight);
        QVERIFY(bar->AutoSize());
        QCOMPARE(tb->height(), toolbarHeight);
        QCOMPARE(tb->width(), mForm->width());
        // The window lands 10 pixels left of and above the pointer and
        // follows the toolbar once the window manager has caught up.
        QTRY_COMPARE(site->size(), QSize(mForm->width(), toolbarHeight));
        QCOMPARE(tb->size(), QSize(mForm->width(), toolbarHeight));

        // Letting go over the picture leaves it floating where it is; the
        // emptied bar keeps its height.
        QTest::mouseRelease(win, Qt::LeftButton, {}, win->mapFromGlobal(pointer));
        QCoreApplication::processEvents();
        QVERIFY(tb->Floating());
        QCOMPARE(bar->height(), barHeight);
        QTRY_COMPARE(site->frameGeometry().topLeft(), pointer - QPoint(10, 10));
        QCOMPARE(QWidget::mouseGrabber(), nullptr);

        // A drag that starts on the floating toolbar moves its window.
        const QPoint from = tb->mapToGlobal(backgroundPoint(tb, mForm.get()));
        const QPoint siteAt = site->frameGeometry().topLeft();
        drag(tb, backgroundPoint(tb, mForm.get()), {from + QPoint(15, 15), from + QPoint(40, 30)});
        QVERIFY(tb->Floating());
        QCOMPARE(tb->FloatingSite(), site);
        QTRY_COMPARE(site->frameGeometry().topLeft(), siteAt + QPoint(40, 30));
    }

    // Pressing on a button, a knob or a bar of a toolbar works that control
    // and never drags the toolbar.
    void pressOnControlsDoesNotDrag_data()
    {
        QTest::addColumn<QString>("controlName");
        QTest::newRow("speed button") << "sbtnFull";
        QTest::newRow("volume knob") << "nobVolume";
        QTest::newRow("seek bar") << "ProgressBar1";
        QTest::newRow("level meter") << "pbarVolL";
    }
    void pressOnControlsDoesNotDrag()
    {
        QFETCH(QString, controlName);
        auto *control = mForm->findChild<QWidget *>(controlName);
        QVERIFY(control);
        const QPoint local(control->width() / 2, control->height() / 2);
        const QPoint start = control->mapToGlobal(local);
        drag(control, local, {start + QPoint(5, 5), start + QPoint(40, 60), start + QPoint(60, 90)});
        QVERIFY(!mForm->ToolBar1->Floating());
        QVERIFY(!mForm->ToolBar3->Floating());
        QCOMPARE(mForm->ControlBar1->height(), 30);
        QCOMPARE(mForm->ControlBar3->height(), 50);
    }

    // The floating window's close command moves it to the player window's
    // outer top-left corner with its size unchanged; it stays open and its
    // toolbar usable.
    void closeMovesToPlayerCorner_data()
    {
        QTest::addColumn<bool>("altF4");
        QTest::newRow("close()") << false;
        QTest::newRow("Alt+F4 through the window manager") << true;
    }
    void closeMovesToPlayerCorner()
    {
        QFETCH(bool, altF4);
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (altF4 && (xdotool.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb")))
            QSKIP("needs xdotool and an X display with a window manager");

        mForm->move(200, 100);
        QTRY_COMPARE(mForm->frameGeometry().topLeft(), QPoint(200, 100));
        floatOut(mForm->ToolBar1);
        TToolDockForm *site = mForm->ToolBar1->FloatingSite();
        site->PlaceFrameAt(QPoint(700, 600));
        QTRY_COMPARE(site->frameGeometry().topLeft(), QPoint(700, 600));
        const QSize size = site->size();

        if (altF4) {
            QVERIFY(QProcess::execute(xdotool, {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                QString::number(site->winId()), QStringLiteral("key"),
                                                QStringLiteral("alt+F4")}) == 0);
        } else {
            QVERIFY(!site->close());
        }
        QTRY_COMPARE(site->frameGeometry().topLeft(), QPoint(200, 100));
        QCOMPARE(site->size(), size);
        QVERIFY(site->isVisible());
        QCOMPARE(mForm->ToolBar1->FloatingSite(), site);
        QVERIFY(mForm->ToolBar1->isVisible());

        // Its buttons still work.
        QVERIFY(!mForm->VideoWindow1->FullScreen());
        QTest::mouseClick(mForm->sbtnFull, Qt::LeftButton);
        QVERIFY(mForm->VideoWindow1->FullScreen());
        mForm->VideoWindow1->SetFullScreen(false);
    }

    // Dropping a toolbar over a control bar docks it there, also into the
    // other toolbar's bar; the floating window goes away and the bar shows
    // every row it holds.
    void dock_data()
    {
        QTest::addColumn<QString>("toolbarName");
        QTest::addColumn<QString>("barName");
        QTest::addColumn<bool>("upperHalf");
        QTest::addColumn<QStringList>("order"); // the bar's toolbars, top row first
        QTest::newRow("top toolbar into the bottom bar, below its toolbar")
            << "ToolBar1" << "ControlBar3" << false << QStringList{"ToolBar3", "ToolBar1"};
        QTest::newRow("top toolbar into the bottom bar, above its toolbar")
            << "ToolBar1" << "ControlBar3" << true << QStringList{"ToolBar1", "ToolBar3"};
        QTest::newRow("bottom toolbar into the top bar")
            << "ToolBar3" << "ControlBar1" << true << QStringList{"ToolBar3", "ToolBar1"};
        QTest::newRow("top toolbar back into its own bar")
            << "ToolBar1" << "ControlBar1" << true << QStringList{"ToolBar1"};
    }
    void dock()
    {
        QFETCH(QString, toolbarName);
        QFETCH(QString, barName);
        QFETCH(bool, upperHalf);
        QFETCH(QStringList, order);
        TToolBar *tb = toolbar(toolbarName);
        TControlBar *bar = controlBar(barName);
        const QPoint local = backgroundPoint(tb, mForm.get());
        const QPoint start = tb->mapToGlobal(local);
        const QPoint drop = bar->mapToGlobal(QPoint(300, upperHalf ? 3 : bar->height() - 3));
        const QPoint video = mForm->pnlVideo->mapToGlobal(QPoint(300, 200));
        drag(tb, local, {start + QPoint(20, tb == mForm->ToolBar1 ? 20 : -20), video, drop});

        QCoreApplication::processEvents();
        QCOMPARE(tb->HostDockSite(), bar);
        QTRY_VERIFY(mForm->findChildren<TToolDockForm *>().isEmpty());
        QVERIFY(tb->isVisible());
        QVERIFY(!bar->DropHighlight());
        QStringList names;
        for (TToolBar *b : bands(bar))
            names << b->objectName();
        QCOMPARE(names, order);
        // Every row inside the bar, none overlapping.
        QCOMPARE(bar->height(), bar->RowsHeight());
        int bottom = 0;
        for (TToolBar *b : bands(bar)) {
            QVERIFY(b->y() >= bottom);
            bottom = b->geometry().bottom() + 1;
        }
        QVERIFY(bottom <= bar->height());

        // Dragged out again, it floats from whichever bar holds it, and its
        // own handler's bar takes the drag-start height or fits its rows.
        TControlBar *own = tb == mForm->ToolBar1 ? mForm->ControlBar1 : mForm->ControlBar3;
        const int ownHeight = tb == mForm->ToolBar1 ? 25 : 50;
        const QPoint again = tb->mapToGlobal(local);
        drag(tb, local, {again + QPoint(0, 15), mForm->pnlVideo->mapToGlobal(QPoint(200, 150))});
        QVERIFY(tb->Floating());
        QCOMPARE(tb->height(), ownHeight);
        QTRY_COMPARE(own->height(), own->Bands().isEmpty() ? ownHeight : own->RowsHeight());
    }

    // After the player window has closed, quitting closes a floating
    // toolbar window like any other: the program is not kept alive by it.
    void quitWithFloatingToolbar()
    {
        floatOut(mForm->ToolBar1);
        QPointer<TToolDockForm> site = mForm->ToolBar1->FloatingSite();
        QVERIFY(mForm->close());
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
        QVERIFY(quit.isAccepted());
        QVERIFY(!site || !site->isVisible());
    }
};

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    TstToolbars t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_toolbars.moc"
