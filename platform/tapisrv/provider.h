// One telephony service provider as the service holds it: its library,
// loaded once by full path, and its entry points, bound by name. A missing
// entry point is null; the service answers the request that needs it with
// LINEERR_OPERATIONUNAVAIL (PHONEERR_OPERATIONUNAVAIL for a phone).
#pragma once

#include <string>

#include "platform/core/win_types.h"
#include "platform/tapi/tspi.h"

namespace mv::tapisrv {

// Every entry point the service may call.
#define MV_TSPI_ENTRY_POINTS(X)          \
    X(TSPI_providerEnumDevices)          \
    X(TSPI_providerInit)                 \
    X(TSPI_providerShutdown)             \
    X(TSPI_providerInstall)              \
    X(TSPI_providerRemove)               \
    X(TSPI_providerUIIdentify)           \
    X(TSPI_providerGenericDialogData)    \
    X(TSPI_lineNegotiateTSPIVersion)     \
    X(TSPI_lineNegotiateExtVersion)      \
    X(TSPI_lineSelectExtVersion)         \
    X(TSPI_lineGetExtensionID)           \
    X(TSPI_lineOpen)                     \
    X(TSPI_lineClose)                    \
    X(TSPI_lineCloseCall)                \
    X(TSPI_lineGetDevCaps)               \
    X(TSPI_lineGetAddressCaps)           \
    X(TSPI_lineGetAddressStatus)         \
    X(TSPI_lineGetLineDevStatus)         \
    X(TSPI_lineGetCallInfo)              \
    X(TSPI_lineGetCallStatus)            \
    X(TSPI_lineGetAddressID)             \
    X(TSPI_lineGetID)                    \
    X(TSPI_lineGetIcon)                  \
    X(TSPI_lineGetDevConfig)             \
    X(TSPI_lineSetDevConfig)             \
    X(TSPI_lineSetStatusMessages)        \
    X(TSPI_lineSetDefaultMediaDetection) \
    X(TSPI_lineSetMediaMode)             \
    X(TSPI_lineMonitorMedia)             \
    X(TSPI_lineMonitorDigits)            \
    X(TSPI_lineMonitorTones)             \
    X(TSPI_lineGatherDigits)             \
    X(TSPI_lineGenerateDigits)           \
    X(TSPI_lineGenerateTone)             \
    X(TSPI_lineSetAppSpecific)           \
    X(TSPI_lineSetCurrentLocation)       \
    X(TSPI_lineDevSpecificFeature)       \
    X(TSPI_lineMakeCall)                 \
    X(TSPI_lineAnswer)                   \
    X(TSPI_lineAccept)                   \
    X(TSPI_lineDial)                     \
    X(TSPI_lineDrop)                     \
    X(TSPI_lineHold)                     \
    X(TSPI_lineUnhold)                   \
    X(TSPI_lineSwapHold)                 \
    X(TSPI_lineSetupTransfer)            \
    X(TSPI_lineCompleteTransfer)         \
    X(TSPI_lineBlindTransfer)            \
    X(TSPI_lineSetupConference)          \
    X(TSPI_linePrepareAddToConference)   \
    X(TSPI_lineAddToConference)          \
    X(TSPI_lineRemoveFromConference)     \
    X(TSPI_linePark)                     \
    X(TSPI_lineUnpark)                   \
    X(TSPI_linePickup)                   \
    X(TSPI_lineForward)                  \
    X(TSPI_lineSetTerminal)              \
    X(TSPI_lineSetCallParams)            \
    X(TSPI_lineSendUserUserInfo)         \
    X(TSPI_lineDevSpecific)              \
    X(TSPI_phoneNegotiateTSPIVersion)    \
    X(TSPI_phoneNegotiateExtVersion)     \
    X(TSPI_phoneSelectExtVersion)        \
    X(TSPI_phoneGetExtensionID)          \
    X(TSPI_phoneOpen)                    \
    X(TSPI_phoneClose)                   \
    X(TSPI_phoneGetDevCaps)              \
    X(TSPI_phoneGetStatus)               \
    X(TSPI_phoneSetStatusMessages)       \
    X(TSPI_phoneGetButtonInfo)           \
    X(TSPI_phoneGetDisplay)              \
    X(TSPI_phoneGetData)                 \
    X(TSPI_phoneGetLamp)                 \
    X(TSPI_phoneGetRing)                 \
    X(TSPI_phoneGetGain)                 \
    X(TSPI_phoneGetVolume)               \
    X(TSPI_phoneGetHookSwitch)           \
    X(TSPI_phoneGetID)                   \
    X(TSPI_phoneGetIcon)                 \
    X(TSPI_phoneSetButtonInfo)           \
    X(TSPI_phoneSetDisplay)              \
    X(TSPI_phoneSetData)                 \
    X(TSPI_phoneSetLamp)                 \
    X(TSPI_phoneSetRing)                 \
    X(TSPI_phoneSetGain)                 \
    X(TSPI_phoneSetVolume)               \
    X(TSPI_phoneSetHookSwitch)           \
    X(TSPI_phoneDevSpecific)

struct EntryPoints {
#define MV_TSPI_FIELD(name) decltype(&::name) name = nullptr;
    MV_TSPI_ENTRY_POINTS(MV_TSPI_FIELD)
#undef MV_TSPI_FIELD
};

struct Provider {
    DWORD id = 0;      // permanent provider id
    std::string file;  // as listed
    std::string path;  // the full Windows path it was loaded from
    HMODULE module = 0;
    EntryPoints tspi;
    DWORD tspi_version = 0;  // negotiated with device id -1
    bool initialised = false;
    DWORD line_base = 0, num_lines = 0;
    DWORD phone_base = 0, num_phones = 0;
};

// Loads the library (full path: a bare name is looked for in the system
// folder) and binds its entry points. False when it cannot be loaded.
bool load_provider_library(Provider& p);

// The full Windows path of a listed provider file.
std::string provider_full_path(const std::string& file);

}  // namespace mv::tapisrv
