/*
 * Keeps one module handle in an atomic, so threads can read it without a lock.
 */
#include "tsp/provider_module.h"

#include <atomic>

namespace mv::tsp {
namespace {

std::atomic<HINSTANCE> g_module{0};

}  // namespace

void SetProviderModule(HINSTANCE module) {
    g_module.store(module);
}

HINSTANCE ProviderModule() {
    return g_module.load();
}

}  // namespace mv::tsp
