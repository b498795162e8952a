// Drops from file managers: the text/uri-list they send, with percent-encoded
// spaces and Japanese names, comment lines, several items and host forms.
#include "Application.h"
#include "Fixtures.h"
#include "Globals.h"
#include "Unit1.h"

#include <QDragEnterEvent>
#include <cctype>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QtTest>
#include <memory>

using fixtures::Kind;

namespace {

// A path as file managers write it into a URI: every byte of its UTF-8 form
// outside the unreserved set and '/' as %XX.
QByteArray percentEncoded(const QString &path, bool lowerHex = false)
{
    QByteArray out;
    for (const char c : path.toUtf8()) {
        const uchar b = uchar(c);
        if (std::isalnum(b) || b == '/' || b == '-' || b == '.' || b == '_' || b == '~')
            out += char(b);
        else
            out += '%' + (lowerHex ? QByteArray::number(b, 16).rightJustified(2, '0')
                                   : QByteArray::number(b, 16).rightJustified(2, '0').toUpper());
    }
    return out;
}

} // namespace

class TstDnd : public QObject
{
    Q_OBJECT

    QString mClip;
    QString mOther;
    QString mPlain;   // no '#' or '%', which only mean themselves encoded
    std::unique_ptr<TFormVidarno> mForm;

    // The drop as the window system delivers it, with the raw list bytes.
    void drop(const QByteArray &uriList)
    {
        QMimeData mime;
        mime.setData(QStringLiteral("text/uri-list"), uriList);
        fixtures::dropOn(mForm.get(), mForm->rect().center(), mime);
    }

private slots:
    void initTestCase()
    {
        const QString folder = fixtures::scratchFolder() + QStringLiteral("/ドロップ 先");
        mClip = fixtures::makeClip(folder, QStringLiteral("動画 a#1%.mp4"), Kind::Mp4H264Aac);
        QVERIFY(!mClip.isEmpty());
        mOther = folder + QStringLiteral("/other.mp4");
        QVERIFY(QFile::copy(mClip, mOther));
        mPlain = folder + QStringLiteral("/動画 b.mp4");
        QVERIFY(QFile::copy(mClip, mPlain));
    }

    void init()
    {
        CurrentFileName.clear();
        Form2 = nullptr;
        mForm = std::make_unique<TFormVidarno>(QStringList());
        mForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(mForm.get()));
    }

    void cleanup() { mForm.reset(); }

    void dropOpensDecodedPath_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("expected");
        const QByteArray enc = percentEncoded(mClip);
        const QByteArray other = percentEncoded(mOther);
        QTest::newRow("percent-encoded, CRLF") << "file://" + enc + "\r\n" << mClip;
        QTest::newRow("lowercase hex") << "file://" + percentEncoded(mClip, true) + "\r\n" << mClip;
        QTest::newRow("one item, no line end") << "file://" + enc << mClip;
        QTest::newRow("comment line first") << "# copied from a file manager\r\nfile://" + enc + "\r\n" << mClip;
        QTest::newRow("several items: the first opens")
            << "file://" + other + "\r\nfile://" + enc + "\r\n" << mOther;
        QTest::newRow("localhost host") << "file://localhost" + enc + "\r\n" << mClip;
        QTest::newRow("unencoded UTF-8 and spaces") << "file://" + mPlain.toUtf8() + "\r\n" << mPlain;
    }

    void dropOpensDecodedPath()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, expected);
        const QStringList boxes = fixtures::captureMessageBoxes([&] {
            drop(list);
            fixtures::waitFor([&] { return !CurrentFileName.isEmpty(); }, 10000);
        });
        QCOMPARE(boxes, QStringList());
        QCOMPARE(CurrentFileName, expected);
    }

    // Only local files open; a web address in the list is left alone.
    void remoteItemIsIgnored()
    {
        const QStringList boxes = fixtures::captureMessageBoxes([&] {
            drop("https://example.com/%E5%8B%95%E7%94%BB%20a.mp4\r\n");
        }, 500);
        QCOMPARE(boxes, QStringList());
        QVERIFY(CurrentFileName.isEmpty());
    }
};

int main(int argc, char **argv)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(fixtures::scratchFolder() + QStringLiteral("/config")));
    TApplication app(argc, argv);
    TstDnd t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_dnd.moc"
