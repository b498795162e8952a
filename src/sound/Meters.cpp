// The left and right output level bars.
#include "PeakMeter.h"
#include "Unit1.h"

#include <cmath>

void TFormVidarno::Timer2Timer()
{
    try {
        if (!AudioMeter)
            return;
        const int n = AudioMeter->GetMeteringChannelCount();
        // Room for at least two values: a mono device shows 0 on the right.
        std::vector<float> peaks(size_t(qMax(2, n)), 0.0f);
        AudioMeter->GetChannelsPeakValues(qMax(0, n), peaks.data());
        pbarVolL->SetPosition(int(std::nearbyint(pbarVolL->Max() * double(peaks[0]))));
        pbarVolR->SetPosition(int(std::nearbyint(pbarVolR->Max() * double(peaks[1]))));
    } catch (...) {
    }
}
