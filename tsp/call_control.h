// The call-control entry points of the provider's one line: placing,
// answering, accepting, holding, swapping, transferring, conferencing,
// parking, unparking, picking up and forwarding calls. Each checks its
// arguments and the line's state in its own order (a refusal is logged and
// changes nothing), takes call objects and slots, and queues the PBX command
// that does the work with its delayed action, which completes the request.
//
// Each takes the provider lock.
#pragma once

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_structs.h"
#include "platform/tapi/tspi.h"

namespace mv::tsp {

LONG LineMakeCall(DRV_REQUESTID request, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL lphdCall,
                  const WCHAR* number, const LINECALLPARAMS* params);
LONG LineAnswer(DRV_REQUESTID request, HDRVCALL hdCall);
LONG LineAccept(DRV_REQUESTID request, HDRVCALL hdCall);

LONG LineHold(DRV_REQUESTID request, HDRVCALL hdCall);
LONG LineUnhold(DRV_REQUESTID request, HDRVCALL hdCall);
LONG LineSwapHold(DRV_REQUESTID request, HDRVCALL hdActive, HDRVCALL hdHeld);

LONG LineSetupTransfer(DRV_REQUESTID request, HDRVCALL hdCall, HTAPICALL htConsultCall,
                       LPHDRVCALL lphdConsultCall, const LINECALLPARAMS* params);
LONG LineCompleteTransfer(DRV_REQUESTID request, HDRVCALL hdCall, HDRVCALL hdConsultCall,
                          HTAPICALL htConfCall, LPHDRVCALL lphdConfCall, DWORD mode);
LONG LineBlindTransfer(DRV_REQUESTID request, HDRVCALL hdCall, const WCHAR* destination);

LONG LineSetupConference(DRV_REQUESTID request, HDRVCALL hdCall, HTAPICALL htConfCall,
                         LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall,
                         LPHDRVCALL lphdConsultCall, DWORD parties, const LINECALLPARAMS* params);
LONG LinePrepareAddToConference(DRV_REQUESTID request, HDRVCALL hdConfCall, HTAPICALL htConsultCall,
                                LPHDRVCALL lphdConsultCall, const LINECALLPARAMS* params);
LONG LineAddToConference(DRV_REQUESTID request, HDRVCALL hdConfCall, HDRVCALL hdConsultCall);
LONG LineRemoveFromConference(DRV_REQUESTID request, HDRVCALL hdCall);

LONG LinePark(DRV_REQUESTID request, HDRVCALL hdCall, DWORD mode, const WCHAR* directed,
              LPVARSTRING non_directed);
LONG LineUnpark(DRV_REQUESTID request, HDRVLINE hdLine, DWORD address_id, HTAPICALL htCall,
                LPHDRVCALL lphdCall, const WCHAR* destination);
LONG LinePickup(DRV_REQUESTID request, HDRVLINE hdLine, DWORD address_id, HTAPICALL htCall,
                LPHDRVCALL lphdCall, const WCHAR* destination, const WCHAR* group_id);
LONG LineForward(DRV_REQUESTID request, HDRVLINE hdLine, DWORD all_addresses, DWORD address_id,
                 const LINEFORWARDLIST* list, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                 const LINECALLPARAMS* params);

}  // namespace mv::tsp
