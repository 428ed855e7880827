/*
 * Computes the power spectrum of one frame of real samples by a half-length complex FFT.
 * make_tables() builds the tables on the first compute() and again after release(); compute()
 * packs, transforms and then separates the result. The powers are raw, with no window or scaling
 * applied.
 */
#include "usb/spectrum.h"

#include <algorithm>
#include <cmath>

namespace mv::kdxusb {
namespace {

constexpr int kPoints = kFrameSamples / 2;  // complex points of the transform

}  // namespace

// Assumes 8000 samples a second, so bins are 8000 / kFrameSamples Hz apart; the fraction is cut,
// not rounded.
int frequency_to_bin(double hertz) {
    return static_cast<int>(std::min(hertz, 4000.0) * kFrameSamples / 8000.0);
}

float bin_to_frequency(int bin) {
    return static_cast<float>(std::min(bin, 256)) * 8000.0f / kFrameSamples;
}

void SpectrumAnalyser::make_tables() {
    reversed_.resize(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        int r = 0;
        // Reverses the index bits; with eight points, 3 (011) would go to 6 (110). kPoints must be
        // a power of two.
        for (int bit = 1, v = i; bit < kPoints; bit <<= 1, v >>= 1) r = (r << 1) | (v & 1);
        reversed_[static_cast<std::size_t>(i)] = r;
    }
    twiddle_.resize(kPoints / 2);
    for (int k = 0; k < kPoints / 2; ++k)
        twiddle_[static_cast<std::size_t>(k)] = std::polar(1.0, -2.0 * M_PI * k / kPoints);
    split_.resize(kPoints);
    for (int k = 0; k < kPoints; ++k)
        split_[static_cast<std::size_t>(k)] = std::polar(1.0, -2.0 * M_PI * k / kFrameSamples);
}

void SpectrumAnalyser::release() {
    reversed_.clear();
    reversed_.shrink_to_fit();
    twiddle_.clear();
    twiddle_.shrink_to_fit();
    split_.clear();
    split_.shrink_to_fit();
}

void SpectrumAnalyser::compute(const std::int16_t* x, Spectrum& out) {
    if (reversed_.empty()) make_tables();
    std::array<std::complex<double>, kPoints> z;
    // Even samples become real parts and odd ones imaginary, in bit-reversed order so the
    // butterflies work in place.
    for (int n = 0; n < kPoints; ++n)
        z[static_cast<std::size_t>(reversed_[static_cast<std::size_t>(n)])] = {
            static_cast<double>(x[2 * n]), static_cast<double>(x[2 * n + 1])};
    for (int size = 2; size <= kPoints; size <<= 1) {
        const int half = size / 2, step = kPoints / size;
        for (int start = 0; start < kPoints; start += size)
            for (int k = 0; k < half; ++k) {
                auto& a = z[static_cast<std::size_t>(start + k)];
                auto& b = z[static_cast<std::size_t>(start + k + half)];
                const std::complex<double> t = twiddle_[static_cast<std::size_t>(k * step)] * b;
                b = a - t;
                a += t;
            }
    }
    const double dc = z[0].real() + z[0].imag(), nyquist = z[0].real() - z[0].imag();
    // DC and Nyquist both come from point 0 and share bin 0 as a sum of powers.
    out[0] = static_cast<float>(dc * dc + nyquist * nyquist);
    for (int k = 1; k < kPoints; ++k) {
        const std::complex<double> zk = z[static_cast<std::size_t>(k)];
        const std::complex<double> zm = std::conj(z[static_cast<std::size_t>(kPoints - k)]);
        // Point k and its mirror separate the spectra of the even and odd samples; split_ makes up
        // for the odd ones lying one sample later.
        const std::complex<double> even = (zk + zm) * 0.5;
        const std::complex<double> odd = (zk - zm) * std::complex<double>(0, -0.5);
        out[static_cast<std::size_t>(k)] =
            static_cast<float>(std::norm(even + split_[static_cast<std::size_t>(k)] * odd));
    }
}

}  // namespace mv::kdxusb
