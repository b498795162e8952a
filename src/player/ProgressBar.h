#pragma once
// A Windows-style progress bar: a sunken frame of BorderWidth pixels around a
// client area filled in proportion to Position. Mouse coordinates passed to
// the handlers are client coordinates, inside the border; Width is the outer
// width, border included.

#include <QWidget>

class TProgressBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Position READ Position WRITE SetPosition)
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(int Max READ Max WRITE SetMax)
    Q_PROPERTY(int Step READ Step WRITE SetStep)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
public:
    explicit TProgressBar(QWidget *parent = nullptr);

    int Min() const { return mMin; }
    int Max() const { return mMax; }
    int Position() const { return mPosition; }
    void SetMin(int v);
    void SetMax(int v);
    // A value outside the range is put at the nearest end.
    void SetPosition(int v);
    int BorderWidth() const { return mBorder; }
    void SetBorderWidth(int px);
    int Step() const { return mStep; }
    void SetStep(int v) { mStep = v; }

signals:
    void OnMouseDown(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                     bool doubleClick, int x, int y);
    void OnMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    QPoint toClient(const QPoint &widgetPos) const;
    bool inClient(const QPoint &clientPos) const;

    int mMin = 0, mMax = 100, mPosition = 0, mStep = 10;
    int mBorder = 0;
};
