// The power spectrum of a 64 ms frame of line audio: 512 samples at 8000 per
// second give 256 bins of 15.625 Hz. Bin k (1 to 255) is |X[k]|² of the
// unnormalised transform of the samples (their 16-bit values, no window);
// bin 0 holds X[0]² + X[256]² (the DC and 4000 Hz terms). The 512 samples
// are transformed as 256 complex values (even samples real, odd imaginary)
// and the real sequence's spectrum split out of the result.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace mv::kdxusb {

inline constexpr int kFrameSamples = 512;
inline constexpr int kSpectrumBins = 256;
using Spectrum = std::array<float, kSpectrumBins>;

// The integer part of min(f, 4000) × 512 / 8000.
int frequency_to_bin(double hertz);
// Bins above 256 count as 256.
float bin_to_frequency(int bin);

class SpectrumAnalyser {
  public:
    void compute(const std::int16_t* samples, Spectrum& out);
    // The tables go (they are made again at the next frame).
    void release();

  private:
    void make_tables();
    std::vector<int> reversed_;                  // bit reversal of 0..255
    std::vector<std::complex<double>> twiddle_;  // e^(-2πik/256), k < 128
    std::vector<std::complex<double>> split_;    // e^(-2πik/512), k < 256
};

}  // namespace mv::kdxusb
