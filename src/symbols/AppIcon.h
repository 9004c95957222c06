#pragma once

#include <QPixmap>

// The program's icon at `size` logical pixels: the installed one (the window icon otherwise); in a
// build tree, where none is installed, the program's symbol in the palette's highlight colour.
QPixmap appIcon(int size, qreal scale);
