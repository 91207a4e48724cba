#pragma once
// The tones' one wave: a square wave at about a quarter of full scale,
// starting with its high half-period. Frame i of a tone of f Hz lies in
// half-period i * 2f / rate: exact on average for any frequency, with no
// drift over long tones. Frequencies outside 1..rate/2 are silent.
#include <cstdint>

namespace tones {

constexpr std::int16_t kAmplitude = 8000;

constexpr std::int16_t SquareSample(int frequencyHz, std::uint64_t frame, int rate)
{
    if (frequencyHz <= 0 || frequencyHz > rate / 2) return 0;
    const std::uint64_t half = frame * 2u * std::uint64_t(frequencyHz) / std::uint64_t(rate);
    return half % 2 == 0 ? kAmplitude : std::int16_t(-kAmplitude);
}

}  // namespace tones
