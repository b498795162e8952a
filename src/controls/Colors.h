#pragma once

#include <QColor>
#include <QPalette>
#include <QtGlobal>

// Colours are stored as 32-bit values with red in the low byte (0x00BBGGRR),
// the form the window descriptions and handlers were written with. A value
// with the top byte 0xFF names a system colour by its index; those are taken
// from the widget palette when painted.

constexpr quint32 clSystemColor = 0xFF000000u;

constexpr quint32 clActiveCaption = clSystemColor + 2;
constexpr quint32 clBtnFace = clSystemColor + 15;
constexpr quint32 clBtnShadow = clSystemColor + 16;
constexpr quint32 clBtnHighlight = clSystemColor + 20;

constexpr quint32 clBlack = 0x000000;
constexpr quint32 clMaroon = 0x000080;
constexpr quint32 clGreen = 0x008000;
constexpr quint32 clNavy = 0x800000;
constexpr quint32 clRed = 0x0000FF;
constexpr quint32 clFuchsia = 0xFF00FF;

// Plain colour from 0x00BBGGRR.
constexpr quint32 rgbColor(int r, int g, int b)
{
    return quint32(r & 0xFF) | (quint32(g & 0xFF) << 8) | (quint32(b & 0xFF) << 16);
}

// System colours come from the Active group: on the desktop these values were
// made for they are global and do not change with a control's state.
inline QColor toQColor(quint32 c, const QPalette &pal)
{
    if ((c & 0xFF000000u) == clSystemColor) {
        QPalette::ColorRole role;
        switch (c & 0x00FFFFFFu) {
        case 2:  role = QPalette::Highlight; break;        // active caption
        case 5:  role = QPalette::Base; break;             // window
        case 8:  role = QPalette::Text; break;             // window text
        case 13: role = QPalette::Highlight; break;        // highlight
        case 14: role = QPalette::HighlightedText; break;  // highlight text
        case 15: role = QPalette::Button; break;           // button face
        case 16: role = QPalette::Dark; break;             // button shadow
        case 18: role = QPalette::ButtonText; break;       // button text
        case 20: role = QPalette::Light; break;            // button highlight
        case 21: role = QPalette::Shadow; break;           // 3D dark shadow
        case 22: role = QPalette::Midlight; break;         // 3D light
        case 23: role = QPalette::ToolTipText; break;      // info text
        case 24: role = QPalette::ToolTipBase; break;      // info background
        default: role = QPalette::Window; break;
        }
        return pal.color(QPalette::Active, role);
    }
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
