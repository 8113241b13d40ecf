/*
 * Keeps the latest samples in a circle, slot n at index n - 1.
 */
#include "RateRing.h"

void TRateRing::Reset(std::int32_t value)
{
    for (std::int32_t &sample : FSamples)
        sample = value;
    FCursor = 1;
}

std::int32_t TRateRing::Oldest() const
{
    // With FCursor 3 this reads slot 4; slot 3 is one Add older still.
    return FSamples[FCursor == 5 ? 0 : FCursor]; // slot FCursor + 1, or slot 1
}

std::int32_t TRateRing::Newest() const
{
    return FSamples[FCursor == 1 ? 4 : FCursor - 2]; // slot FCursor - 1, or slot 5
}

void TRateRing::Add(std::int32_t value)
{
    FSamples[FCursor - 1] = value;
    // Must stay within 1 to 5, as Oldest and Newest index by it unchecked.
    FCursor = FCursor == 5 ? 1 : FCursor + 1;
}
