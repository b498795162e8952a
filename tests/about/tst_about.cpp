/*
 * Tests the about dialog TOKRightDlg and the helpers readmePath and browserUrlFor. One dialog,
 * built in initTestCase and deleted in cleanupTestCase, is shared by createdWindow, the two show
 * tests and the checks between them. QtTest runs the slots in declaration order, so createdWindow
 * still sees the dialog hidden. engineThatNeverStartsIsGivenUp builds its own dialog whose engine
 * never becomes ready. The manual check runs pdftotext on the built PDF.
 */
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "OKCANCL2.h"

class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void createdWindow();
    void repeatedShowsLeaveOneCentredWindow();
    void closeAndShowKeepsThePage();
    void readmeLookup_data();
    void readmeLookup();
    void browserTargets_data();
    void browserTargets();
    void engineThatNeverStartsIsGivenUp();
    void manualIsBuiltWithJapaneseText();
    void cleanupTestCase();

private:
    // Searches every top-level widget, so a second dialog created by a repeated Show would be
    // counted too.
    QList<TOKRightDlg *> visibleDialogs() const;
    TOKRightDlg *dlg = nullptr;
};

void TestAbout::initTestCase()
{
    // Times the whole constructor, which includes the wait for the engine, so the log can set it
    // beside browserWaitMs.
    QElapsedTimer started;
    started.start();
    dlg = new TOKRightDlg;
    qInfo("browser ready after %lld ms (constructor %lld ms), engine built in: %d, ready: %d",
          dlg->browserWaitMs(), started.elapsed(), int(EdgeBrowser::engineBuiltIn()),
          int(dlg->EdgeBrowser1->WebViewCreated()));
    // The rest of the suite needs a working engine.
    QVERIFY2(dlg->EdgeBrowser1->WebViewCreated(), "the browser engine did not start");
}

void TestAbout::cleanupTestCase()
{
    delete dlg;
}

QList<TOKRightDlg *> TestAbout::visibleDialogs() const
{
    QList<TOKRightDlg *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<TOKRightDlg *>(w); d && d->isVisible())
            found.append(d);
    return found;
}

void TestAbout::createdWindow()
{
    // Holds only because no earlier slot has shown the shared dialog.
    QVERIFY(!dlg->isVisible()); // created hidden
    QCOMPARE(dlg->lblExeVasion->text(), QStringLiteral("Vidarno V2.4"));
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Vidarno"));
    QCOMPARE(dlg->size(), QSize(884, 761));
    // Equal minimum and maximum sizes mean a fixed size.
    QCOMPARE(dlg->minimumSize(), dlg->maximumSize()); // not resizable
    // The browser fills the area below a 60-pixel top strip: 761 - 60 = 701.
    QCOMPARE(dlg->EdgeBrowser1->geometry(), QRect(0, 60, 884, 701));
    QVERIFY(!dlg->Image1->pixmap().isNull());
    QVERIFY(!dlg->testAttribute(Qt::WA_QuitOnClose));
    const Qt::WindowFlags flags = dlg->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // The page is loaded while the window is hidden; it must already have the
    // window's size then, or the PDF viewer picks its zoom for a tiny view.
    for (QWidget *child : dlg->EdgeBrowser1->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            QCOMPARE(child->geometry(), dlg->EdgeBrowser1->rect());
    // Navigation was asked for the manual beside the program.
    QCOMPARE(dlg->EdgeBrowser1->url(),
             QUrl::fromLocalFile(readmePath(QCoreApplication::applicationDirPath())));
}

void TestAbout::repeatedShowsLeaveOneCentredWindow()
{
    // Moved away, it comes back to the centre on the next show.
    dlg->move(0, 0);
    dlg->Show();
    // A second Show while the window is already up must neither open another window nor fail.
    dlg->Show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QCOMPARE(visibleDialogs().size(), 1);

    // Centred means within a Manhattan distance of 4 of the screen centre: an offset of (3, 1)
    // passes, (3, 2) fails.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const auto where = [this] {
        const QRect f = dlg->frameGeometry();
        return QStringLiteral("window at %1,%2 %3x%4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
    };
    // The window manager frames and places it in its own time: slow under load.
    QTRY_VERIFY2_WITH_TIMEOUT((dlg->frameGeometry().center() - screen.center()).manhattanLength() <= 4,
                              qPrintable(where()), 20000);

    dlg->close();
    // Moved again after closing, so the centring has to happen on every show, not only the first.
    dlg->move(10, 10);
    dlg->Show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QTRY_VERIFY2_WITH_TIMEOUT((dlg->frameGeometry().center() - screen.center()).manhattanLength() <= 4,
                              qPrintable(where()), 20000);
    QCOMPARE(visibleDialogs().size(), 1);
}

void TestAbout::closeAndShowKeepsThePage()
{
    EdgeBrowser *browser = dlg->EdgeBrowser1;
    dlg->Show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    const QUrl expected = QUrl::fromLocalFile(readmePath(QCoreApplication::applicationDirPath()));
    // The first load has to finish before the spy is set, or that load would be counted as a
    // reload.
    QTRY_COMPARE_WITH_TIMEOUT(browser->url(), expected, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!browser->loading(), 10000);

    QSignalSpy loads(browser, &EdgeBrowser::loadStarted);
    QVERIFY(dlg->close());
    QVERIFY(!dlg->isVisible());
    // close only hides the dialog, so showing it again reuses the same browser and page.
    QVERIFY(qApp->topLevelWidgets().contains(dlg)); // hidden, not destroyed
    dlg->Show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    // Gives a delayed reload time to start before the count is checked.
    QTest::qWait(500);
    QCOMPARE(loads.count(), 0);
    QCOMPARE(browser->url(), expected);
    // The manual itself is on show, not the fallback note.
    QVERIFY(!browser->noteShown());
    dlg->close();
}

void TestAbout::readmeLookup_data()
{
    // readmePath gets the program folder (prefix/bin); the cases show a file beside the program is
    // preferred, then share/vidarno, and the path beside the program is returned when neither
    // exists.
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("expected"); // relative to the prefix

    QTest::newRow("beside the program") << true << false << "bin/readme_Vidarno.pdf";
    QTest::newRow("beside wins over installed") << true << true << "bin/readme_Vidarno.pdf";
    QTest::newRow("installed data folder") << false << true << "share/vidarno/readme_Vidarno.pdf";
    QTest::newRow("nowhere: beside the program") << false << false << "bin/readme_Vidarno.pdf";
}

void TestAbout::readmeLookup()
{
    QFETCH(bool, besideProgram);
    QFETCH(bool, installed);
    QFETCH(QString, expected);

    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const QDir root(prefix.path());
    QVERIFY(root.mkpath(QStringLiteral("bin")));
    QVERIFY(root.mkpath(QStringLiteral("share/vidarno")));
    // Creates an empty file; only its existence matters to readmePath.
    auto touch = [&](const QString &rel) {
        QFile f(root.filePath(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
    };
    if (besideProgram)
        touch(QStringLiteral("bin/readme_Vidarno.pdf"));
    if (installed)
        touch(QStringLiteral("share/vidarno/readme_Vidarno.pdf"));

    // Both sides are full paths under the temporary prefix.
    QCOMPARE(readmePath(root.filePath(QStringLiteral("bin"))), root.filePath(expected));
}

void TestAbout::browserTargets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QUrl>("expected");

    QTest::newRow("plain path") << "/opt/vidarno/readme_Vidarno.pdf"
                                << QUrl(QStringLiteral("file:///opt/vidarno/readme_Vidarno.pdf"));
    // Characters that mean something in a URL stay part of the file name.
    QTest::newRow("path with # ? % and space")
        << "/tmp/a #1?x=%41 b/readme_Vidarno.pdf"
        << QUrl::fromLocalFile(QStringLiteral("/tmp/a #1?x=%41 b/readme_Vidarno.pdf"));
    // A colon inside a path must not be read as a URL scheme.
    QTest::newRow("path with a colon") << "/tmp/a:b/readme_Vidarno.pdf"
                                       << QUrl::fromLocalFile(QStringLiteral("/tmp/a:b/readme_Vidarno.pdf"));
    // Text that already is a URL passes through unchanged.
    QTest::newRow("file URL") << "file:///tmp/m.pdf" << QUrl(QStringLiteral("file:///tmp/m.pdf"));
    QTest::newRow("about page") << "about:blank" << QUrl(QStringLiteral("about:blank"));
}

void TestAbout::browserTargets()
{
    QFETCH(QString, text);
    QFETCH(QUrl, expected);
    const QUrl url = browserUrlFor(text);
    QCOMPARE(url, expected);
    // For paths, the round trip must give back the exact text, so #, ?, % and spaces ended up in
    // the file name and were not parsed as URL parts.
    if (text.startsWith(QLatin1Char('/')))
        QCOMPARE(url.toLocalFile(), text);
}

void TestAbout::engineThatNeverStartsIsGivenUp()
{
    // Passed to the constructor as the longest wait for the engine.
    const int limit = 1500;
    QElapsedTimer t;
    t.start();
    TOKRightDlg stuck(nullptr, EdgeBrowser::Engine::NeverReady, limit);
    const qint64 took = t.elapsed();

    // It waited at least the limit and, on the next check, gave up within 5 seconds after it.
    QVERIFY(stuck.browserWaitMs() >= limit);
    QVERIFY2(took < limit + 5000, qPrintable(QString::number(took)));
    QVERIFY(!stuck.EdgeBrowser1->WebViewCreated());
    // The version label is filled whether or not the engine starts.
    QCOMPARE(stuck.lblExeVasion->text(), QStringLiteral("Vidarno V2.4"));

    // The window still works: panel on top, a note where the manual would be.
    stuck.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&stuck));
    QVERIFY(stuck.EdgeBrowser1->noteShown());
    auto *note = stuck.EdgeBrowser1->findChild<QLabel *>(QStringLiteral("browserNote"));
    QVERIFY(note);
    QVERIFY(note->isVisible());
    QVERIFY(note->text().startsWith(QStringLiteral("マニュアルを表示できません")));
    QVERIFY(stuck.Panel1->isVisible());
    stuck.close();
}

void TestAbout::manualIsBuiltWithJapaneseText()
{
    // VIDARNO_BINARY_DIR comes from the build and names the folder where the manual is generated.
    const QString pdf = QStringLiteral(VIDARNO_BINARY_DIR "/readme_Vidarno.pdf");
    QVERIFY2(QFileInfo::exists(pdf), qPrintable(pdf));

    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                            QStringLiteral("-")});
    // Fails to start when the tool is not installed; the message names the package that provides
    // it.
    QVERIFY2(text.waitForStarted(), "pdftotext missing (Debian package poppler-utils)");
    QVERIFY(text.waitForFinished(30000));
    QCOMPARE(text.exitCode(), 0);
    // Decoded as UTF-8 because -enc UTF-8 asked for that output.
    const QString content = QString::fromUtf8(text.readAllStandardOutput());
    // Searching the manual must find what the window and the menus say.
    for (const char *word : {"再生", "停止", "音量", "Vidarno V2.4", "画面をPNG画像として保存(P)",
                             "壁紙用画像ファイル.bmp", "時-分-秒_ファイル名.拡張子"})
        QVERIFY2(content.contains(QString::fromUtf8(word)), word);
}

int main(int argc, char **argv)
{
    // Runs before the QApplication is constructed, so it comes ahead of any browser engine start.
    prepareBrowserEnvironment();
    QApplication app(argc, argv);
    // Points standard locations at test folders, so nothing the dialog writes lands in the user's
    // own.
    QStandardPaths::setTestModeEnabled(true);
    TestAbout test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_about.moc"
