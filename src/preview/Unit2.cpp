#include "Unit2.h"

#include "Application.h"
#include "FilterGraph.h"
#include "VideoWindow.h"

#include <QVBoxLayout>

TForm2::TForm2(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Vidarno プレビュー"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);
    // Client 190 x 106 inside a 1-pixel border.
    setFixedSize(192, 108);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    VideoWindow2 = new VideoWindow(this);
    VideoWindow2->setObjectName(QStringLiteral("VideoWindow2"));
    layout->addWidget(VideoWindow2);
    // Lay out now, although hidden: the graph scales its pictures to the video
    // area's size, which must be right before the first file is loaded.
    layout->activate();
    if (QLayout *inner = VideoWindow2->layout())
        inner->activate();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    FilterGraph1 = new FilterGraph(this);
    FilterGraph1->setObjectName(QStringLiteral("PreviewGraph"));
    FilterGraph1->SetVideoWindow(VideoWindow2);
    // The preview is silent: its sound would double the player's.
    FilterGraph1->SetAudioEnabled(false);
    // Hover pictures are never worth a frame of the player's own playback.
    FilterGraph1->SetBackground(true);

    mRestTimer.setSingleShot(true);
    mRestTimer.setInterval(60);
    connect(&mRestTimer, &QTimer::timeout, this, [this] {
        try {
            if (FilterGraph1->Active())
                FilterGraph1->SetPosition(mTarget);
        } catch (...) {
        }
    });
    FormCreate();
}

TForm2::~TForm2()
{
    // The graph goes before the video area it paints into.
    delete FilterGraph1;
    FilterGraph1 = nullptr;
}

void TForm2::FormCreate()
{
    // The plain renderer: nothing to choose here, the video area paints frames itself.
}

void TForm2::myFileOpen(const QString &filmei)
{
    // A window left over the player while a new file opens (or while a message
    // box reports that it cannot) would be stuck there.
    hide();
    try {
        mRestTimer.stop();
        FilterGraph1->ClearGraph();
        FilterGraph1->SetActive(false);
        FilterGraph1->SetActive(true);
        FilterGraph1->RenderFile(filmei);
        FilterGraph1->SetPosition(0);
        // Waits paused at the start: a hidden graph playing would only waste a core.
        FilterGraph1->Pause();
    } catch (const std::exception &) {
        ShowInformation(nullptr, QStringLiteral("Vidarno preview"),
                        filmei + QStringLiteral("\r\n上記ファイルを開けませんでした。\r\n"
                                                "対応するメディアファイルではない可能性があります。"));
    }
}

void TForm2::previewAt(int ms)
{
    mTarget = ms;
    FilterGraph1->SeekKeyframe(ms);
    // Asking a paused graph again would wait for the seek just sent.
    if (FilterGraph1->State() != gsPaused)
        FilterGraph1->SetState(gsPaused);
    mRestTimer.start();
}
