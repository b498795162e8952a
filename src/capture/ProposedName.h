#pragma once

#include <QString>

// The name a capture proposes in the save dialog: the position as time text,
// "_", the media file's name without its extension, and the kind's extension.
// ("1-02-03", "/videos/trip.mp4", ".png") gives "1-02-03_trip.png".
QString proposedFileName(const QString &timeText, const QString &currentFileName,
                         const QString &extension);
