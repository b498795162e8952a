#pragma once

#include <QIcon>

// Pictures shared by the toolbar buttons and the popup menu, looked up by
// their index in the player's image list. Indexes in use: 0 open, 2 play,
// 4 pause, 6 full screen, 8 copy the picture, 10 wallpaper, 14 about & help,
// 16 quit, 18 save as PNG, 20 save as JPEG, 22 save as BMP. Any other index
// gives a null icon.
QIcon imageListIcon(int index);

// The program's own icon (window, task bar, about window), with ready-made
// pixmaps for the usual sizes and the vector picture for the rest.
QIcon programIcon();
