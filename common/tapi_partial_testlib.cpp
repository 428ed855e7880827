// A telephony library with two of its functions, for the binding tests: it
// answers lineShutdown and lineGetProviderList and lacks the others.
#include "platform/tapi/tapi.h"

extern "C" LONG lineShutdown(HLINEAPP app) {
    return app == 7 ? 0 : LINEERR_INVALAPPHANDLE;
}

extern "C" LONG lineGetProviderList(DWORD, LINEPROVIDERLIST* list) {
    list->dwNeededSize = sizeof(LINEPROVIDERLIST);
    list->dwUsedSize = sizeof(LINEPROVIDERLIST);
    list->dwNumProviders = 0;
    list->dwProviderListSize = 0;
    list->dwProviderListOffset = sizeof(LINEPROVIDERLIST);
    return 0;
}
