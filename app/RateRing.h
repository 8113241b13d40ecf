#pragma once

#include <cstdint>

// The last samples of one byte counter, for the rate meters: five slots
// numbered 1 to 5 and a cursor on the slot the next Add writes.
class TRateRing
{
public:
    TRateRing() { Reset(); }

    // Every slot holds value: as if value had been added five times.
    void Reset(std::int32_t value = 0);
    // The sample four Adds back (the slot after the cursor); changes nothing.
    std::int32_t Oldest() const;
    // The sample of the last Add.
    std::int32_t Newest() const;
    void Add(std::int32_t value);

    std::int32_t Cursor() const { return FCursor; }

private:
    std::int32_t FSamples[5];
    std::int32_t FCursor; // 1..5
};
