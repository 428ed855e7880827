// Providers: loading, bringing up with the first application and shutting
// down after the last.
#include <cstring>

#include "platform/loader/library.h"
#include "platform/paths/win_paths.h"
#include "platform/tapi/provider_registry.h"
#include "platform/tapisrv/service.h"

namespace mv::tapisrv {
namespace {

// The versions the service speaks with providers.
constexpr DWORD kLowestTspi = TAPI_VERSION_1_3;
// Both bounds go to the provider, and prepare checks its answer against them again. For single
// devices the version agreed with the provider replaces this one as the upper bound.
constexpr DWORD kHighestTspi = TAPI_VERSION_2_0;
// More devices than this from one provider are not taken.
constexpr DWORD kMaxDevices = 256;

// The callback brings no service pointer, so the service is looked up. A completion that arrives
// when there is none is dropped.
void completion_proc(DRV_REQUESTID request, LONG result) {
    if (Service* s = current_service()) s->on_completion(request, result);
}

// Only logged: the device tables come from the counts given at enumeration, so a line announced
// later gets no id.
void line_create_proc(HTAPILINE, HTAPICALL, DWORD message, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    if (Service* s = current_service())
        s->log("a provider announced a new line device (message %u): not taken", message);
}

void phone_create_proc(HTAPIPHONE, DWORD message, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    if (Service* s = current_service())
        s->log("a provider announced a new phone device (message %u): not taken", message);
}

// A colon counts too, so a drive-relative name such as "C:x.tsp" is left as it is and not put
// under the system folder.
bool has_folder(const std::string& file) {
    return file.find('\\') != std::string::npos || file.find('/') != std::string::npos ||
           file.find(':') != std::string::npos;
}

}  // namespace

std::string provider_full_path(const std::string& file) {
    return has_folder(file) ? file : platform::system_directory() + "\\" + file;
}

bool load_provider_library(Provider& p) {
    // Set before loading, so the caller can log the path even when the load fails.
    p.path = provider_full_path(p.file);
    p.module = LoadLibrary(p.path.c_str());
    if (!p.module) return false;
#define MV_TSPI_BIND(name) \
    p.tspi.name = reinterpret_cast<decltype(&::name)>(GetProcAddress(p.module, #name));
    // Expands to one lookup per name in the list that also declares the fields, so a new entry
    // point needs adding only there. A name the library does not export is left null.
    MV_TSPI_ENTRY_POINTS(MV_TSPI_BIND)
#undef MV_TSPI_BIND
    return true;
}

// The provider of that file, loaded once (the same file under another id
// shares its library); null when it cannot be loaded.
Provider* Service::provider_for_file(DWORD id, const std::string& file) {
    // Both id and file must match, and the file is compared exactly: a different spelling of the
    // same path makes a second entry. Callers hold bring_mutex, since the list may grow below.
    for (auto& p : providers)
        if (p->id == id && p->file == file) return p.get();
    auto p = std::make_unique<Provider>();
    p->id = id;
    p->file = file;
    // The entry joins the list only once loaded, so a failure is not remembered and the next
    // request tries again.
    if (!load_provider_library(*p)) {
        log("cannot load the provider %s (%s)", file.c_str(), p->path.c_str());
        return nullptr;
    }
    log("loaded the provider %u: %s", id, p->path.c_str());
    // The list holds owning pointers, so its growth does not move a Provider, and pointers given
    // out earlier or kept in devices stay good.
    providers.push_back(std::move(p));
    return providers.back().get();
}

Provider* Service::listed_provider(DWORD id) {
    for (const tapi::ProviderEntry& e : tapi::registered_providers())
        if (e.id == id) return provider_for_file(e.id, e.file);
    return nullptr;
}

// Negotiates with device id -1 and enumerates the devices; with
// `initialise`, also TSPI_providerInit and the per-device negotiation.
static bool prepare(Service& s, Provider& p, DWORD line_base, DWORD phone_base, bool initialise) {
    // TSPI_providerInit is demanded only when starting; a provider without it can still have its
    // devices counted.
    if (!p.tspi.TSPI_lineNegotiateTSPIVersion || !p.tspi.TSPI_providerEnumDevices ||
        (initialise && !p.tspi.TSPI_providerInit)) {
        s.log("the provider %u lacks the entry points to start", p.id);
        return false;
    }
    DWORD version = 0;
    LONG rc = p.tspi.TSPI_lineNegotiateTSPIVersion(INITIALIZE_NEGOTIATION, kLowestTspi,
                                                   kHighestTspi, &version);
    // A return of 0 is not enough: the version must also lie within the offered range, as it is
    // used in every later call.
    if (rc != 0 || version < kLowestTspi || version > kHighestTspi) {
        s.log("the provider %u refused the versions (%08x)", p.id, static_cast<unsigned>(rc));
        return false;
    }
    p.tspi_version = version;
    DWORD lines = 0, phones = 0;
    rc = p.tspi.TSPI_providerEnumDevices(p.id, &lines, &phones, p.id, line_create_proc,
                                         phone_create_proc);
    if (rc != 0) {
        s.log("the provider %u failed to enumerate its devices (%08x)", p.id,
              static_cast<unsigned>(rc));
        return false;
    }
    // A provider reporting 300 lines is held to 256. This comes before TSPI_providerInit, so the
    // provider is told the reduced count.
    p.num_lines = lines < kMaxDevices ? lines : kMaxDevices;
    p.num_phones = phones < kMaxDevices ? phones : kMaxDevices;
    p.line_base = line_base;
    p.phone_base = phone_base;
    // Version, counts and bases are now set, which is all make_devices needs when nothing is to be
    // started.
    if (!initialise) return true;
    DWORD options = 0;
    rc = p.tspi.TSPI_providerInit(version, p.id, line_base, phone_base, p.num_lines, p.num_phones,
                                  completion_proc, &options);
    if (rc != 0) {
        s.log("the provider %u failed to start (%08x)", p.id, static_cast<unsigned>(rc));
        return false;
    }
    // From here shut_down will stop this provider, location changes reach it, and make_devices
    // negotiates for each device.
    p.initialised = true;
    // The second number of each range is one past the last id: base 0 with two lines prints 0-2
    // for ids 0 and 1.
    s.log("started the provider %u: version %08x, lines %u-%u, phones %u-%u", p.id, version,
          line_base, line_base + p.num_lines, phone_base, phone_base + p.num_phones);
    return true;
}

// Builds the device tables from the providers prepared.
static void make_devices(Service& s, const std::vector<Provider*>& ready) {
    // Built aside without s.mutex, because the loop calls into providers; the finished tables are
    // moved in at the end.
    std::vector<std::unique_ptr<LineDevice>> lines;
    std::vector<std::unique_ptr<PhoneDevice>> phones;
    for (Provider* p : ready) {
        for (DWORD i = 0; i < p->num_lines; ++i) {
            auto d = std::make_unique<LineDevice>();
            d->id = p->line_base + i;
            d->provider = p;
            d->tspi_version = p->tspi_version;
            DWORD v = 0;
            // A device may settle on a lower version than its provider. If it was not started,
            // fails or answers out of range, the provider's version stays.
            if (p->initialised &&
                p->tspi.TSPI_lineNegotiateTSPIVersion(d->id, kLowestTspi, p->tspi_version, &v) ==
                    0 &&
                v >= kLowestTspi && v <= p->tspi_version)
                d->tspi_version = v;
            lines.push_back(std::move(d));
        }
        for (DWORD i = 0; i < p->num_phones; ++i) {
            auto d = std::make_unique<PhoneDevice>();
            d->id = p->phone_base + i;
            d->provider = p;
            d->tspi_version = p->tspi_version;
            DWORD v = 0;
            // The entry point is checked here because prepare requires only the line one.
            if (p->initialised && p->tspi.TSPI_phoneNegotiateTSPIVersion &&
                p->tspi.TSPI_phoneNegotiateTSPIVersion(d->id, kLowestTspi, p->tspi_version, &v) ==
                    0 &&
                v >= kLowestTspi && v <= p->tspi_version)
                d->tspi_version = v;
            phones.push_back(std::move(d));
        }
    }
    // Both tables and the flag change under one lock, so no reader holding it sees half of them.
    // The old device objects are freed here.
    std::lock_guard lock(s.mutex);
    s.lines = std::move(lines);
    s.phones = std::move(phones);
    s.devices_known = true;
}

static void prepare_all(Service& s, bool initialise) {
    std::vector<Provider*> ready;
    DWORD line_base = 0, phone_base = 0;
    for (const tapi::ProviderEntry& e : tapi::registered_providers()) {
        Provider* p = s.provider_for_file(e.id, e.file);
        if (!p || p->initialised) continue;  // the same library listed twice runs once
        // A provider that fails takes no ids. With 2 lines in the first and 3 in the next, the
        // bases are 0 and 2, and a third starts at 5.
        if (!prepare(s, *p, line_base, phone_base, initialise)) continue;
        ready.push_back(p);
        line_base += p->num_lines;
        phone_base += p->num_phones;
    }
    make_devices(s, ready);
}

void Service::bring_up() {
    prepare_all(*this, true);
}

// Lets devices be listed before any application has started the providers. The tables are built
// once, even if they come out empty.
void Service::ensure_devices() {
    std::lock_guard lock(bring_mutex);
    if (!devices_known) prepare_all(*this, false);
}

// Libraries stay loaded and listed, so a later bring_up finds the same entries and starts them
// again. Called with bring_mutex held.
void Service::shut_down() {
    for (auto& p : providers) {
        if (!p->initialised) continue;
        p->initialised = false;
        if (!p->tspi.TSPI_providerShutdown) continue;
        const LONG rc = p->tspi.TSPI_providerShutdown(p->tspi_version, p->id);
        log("shut the provider %u down (%08x)", p->id, static_cast<unsigned>(rc));
    }
}

void Service::add_app() {
    std::lock_guard lock(bring_mutex);
    // Only the step from 0 to 1 starts the providers. The lock is held throughout, so a second
    // application waits until they are up.
    if (app_count++ == 0) bring_up();
}

void Service::remove_app() {
    std::lock_guard lock(bring_mutex);
    // The test for zero keeps an unmatched removal from wrapping the count; going from 2 to 1
    // stops nothing.
    if (app_count > 0 && --app_count == 0) shut_down();
}

}  // namespace mv::tapisrv
