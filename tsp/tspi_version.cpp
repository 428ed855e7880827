/*
 * Keeps the version in one atomic word for the process, where zero means nothing negotiated;
 * storing zero brings the default back.
 */
#include "tsp/tspi_version.h"

#include <atomic>

namespace mv::tsp {
namespace {

std::atomic<DWORD> g_version{0};

}  // namespace

DWORD NegotiatedTspiVersion() {
    const DWORD version = g_version.load();
    return version ? version : kTspiVersionHigh;
}

bool TspiVersionNegotiated() {
    return g_version.load() != 0;
}

void SetNegotiatedTspiVersion(DWORD version) {
    g_version.store(version);
}

}  // namespace mv::tsp
