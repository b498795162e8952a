#pragma once

#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "Colors.h"
#include "ShiftState.h"

class QPainter;

// A round rotary control that selects an integer between Min and Max by
// turning a short indicator line through 300 degrees: Min at 240 degrees
// (lower left), Max at -60 degrees (lower right), clockwise for larger
// values. Angles are whole degrees, 0 pointing right, counter-clockwise
// positive. Min may be larger than Max (a reversed knob).
class TKnob : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Position READ Position WRITE SetPosition)
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(int Max READ Max WRITE SetMax)
    Q_PROPERTY(quint32 LineColor READ LineColor WRITE SetLineColor)
    Q_PROPERTY(quint16 PageSize READ PageSize WRITE SetPageSize)
    Q_PROPERTY(bool SpringLoaded READ SpringLoaded WRITE SetSpringLoaded)
    Q_PROPERTY(bool AbleKey READ AbleKey WRITE SetAbleKey)
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)

public:
    explicit TKnob(QWidget *parent = nullptr);

    int Position() const { return fPosition; }
    void SetPosition(int value);
    int Min() const { return fMin; }
    void SetMin(int value);
    int Max() const { return fMax; }
    void SetMax(int value);

    // 0x00BBGGRR or a system colour; clBtnFace is refused (the face is drawn with it).
    quint32 LineColor() const { return fLineColor; }
    void SetLineColor(quint32 value);

    quint16 PageSize() const { return fPageSize; }
    void SetPageSize(quint16 value) { fPageSize = value; }

    // Not owned; the link clears itself when the label is destroyed.
    QLabel *PositionLabel() const { return fPositionLabel.data(); }
    void SetPositionLabel(QLabel *label);

    // Back to position 0 when a drag ends or the focus goes.
    bool SpringLoaded() const { return fSpringLoaded; }
    void SetSpringLoaded(bool value);

    bool AbleKey() const { return fAbleKey; }
    void SetAbleKey(bool value) { fAbleKey = value; }

    // Shown after the number in the linked label; the knob never draws it.
    QString Caption() const { return fCaption; }
    void SetCaption(const QString &value);

    // Read-only view of the turning state, for handlers and tests.
    float AngleInterval() const { return fAngleInterval; }
    int Steps() const { return fSteps; }
    int Angle() const { return fAngle; }
    int MouseAngle() const { return fMouseAngle; }
    bool Dragging() const { return fDragging; }
    bool Tracking() const { return fMouseLeftOn; }
    QPoint IndicatorInnerPosition() const { return fIndicatorInnerPosition; }
    QPoint IndicatorOuterPosition() const { return fIndicatorOuterPosition; }
    QPoint LastIndicatorInnerPosition() const { return fLastIndicatorInnerPosition; }
    QPoint LastIndicatorOuterPosition() const { return fLastIndicatorOuterPosition; }

    // Position for an angle in degrees; not clamped. Min when Max = Min.
    int AngleToPosition(int angle) const;
    // Angle of a point around the centre of a w x h box.
    static int PointerAngle(int x, int y, int w, int h);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // After every change of Position, Min or Max, also when nothing changed.
    void OnChange(QObject *sender);
    // Every button press, after the knob's own handling.
    void OnMouseDown(Qt::MouseButton button, int shift, int x, int y);
    // Vertical wheel turns; pos is in screen coordinates. The wheel event
    // itself is left unaccepted so that the parents see it too.
    void OnMouseWheel(int shift, int wheelDelta, QPoint pos);

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void SetParams(int APosition, int AMin, int AMax);
    void CalcAngleInterval();
    void CalcAngle();
    void UpdatePositionLabel(int value);
    void DrawFace(QPainter &p);
    void DrawBorder(QPainter &p);
    void DrawIndicator();
    void PaintIndicator(QPainter &p);
    void CalcIndicatorEnds();
    void SyncLabelEnabled();
    void handlePress(QMouseEvent *e, bool dbl);
    QColor color(quint32 c) const;

    bool fMouseLeftOn = false;
    quint32 fLineColor = clActiveCaption;
    int fMin = 0;
    int fMax = 127;
    int fPosition = 0;
    QPointer<QLabel> fPositionLabel;
    bool fSpringLoaded = false;
    bool fAbleKey = true;
    quint16 fPageSize = 10;
    int fDiameter = 0;
    int fRadius = 20;
    int fSteps = 0;
    float fAngleInterval = 0.0f;
    int fAngle = 0;
    int fMouseAngle = 0;
    bool fDragging = false;
    QPoint fIndicatorInnerPosition;
    QPoint fIndicatorOuterPosition;
    QPoint fLastIndicatorInnerPosition;
    QPoint fLastIndicatorOuterPosition;

    QString fCaption;
    bool fInResize = false;
};
