#pragma once
// The preview window: a small borderless window above the seek bar that shows
// the picture at the hovered position from a graph of its own.

#include <QTimer>
#include <QWidget>

class FilterGraph;
class VideoWindow;

class TForm2 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    FilterGraph *FilterGraph1 = nullptr;
    VideoWindow *VideoWindow2 = nullptr;

    void myFileOpen(const QString &filmei);
    // Shows the picture at ms: the nearest keyframe at once, the exact frame
    // once the pointer rests.
    void previewAt(int ms);

private:
    void FormCreate();
    QTimer mRestTimer;
    int mTarget = 0;
};
