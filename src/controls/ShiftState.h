#pragma once

#include <Qt>

// Modifier keys and mouse buttons held during an input event, as one set of
// flags that the mouse and key handlers test.
enum ShiftFlag {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64,
};

inline int shiftStateFrom(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons, bool dbl = false)
{
    int s = 0;
    if (mods & Qt::ShiftModifier)
        s |= ssShift;
    if (mods & Qt::AltModifier)
        s |= ssAlt;
    if (mods & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    if (dbl)
        s |= ssDouble;
    return s;
}
