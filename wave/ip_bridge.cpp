#include "wave/ip_bridge.h"

#include "platform/mm/mmddk.h"
#include "wave/driver_state.h"

namespace mv::wave {

bool ip_in_started() {
    const IpInPart& ip = record().ip_in;
    return shared_load(ip.open) && !shared_load(ip.stopped);
}

bool ip_out_playing() {
    const IpOutPart& ip = record().ip_out;
    return shared_load(ip.open) && !shared_load(ip.paused);
}

void ip_phone_in(const BYTE*, DWORD) {}

void ip_phone_out(const BYTE*, DWORD) {}

void ip_take_outgoing(BYTE*, DWORD) {}

void ip_mark_closed() {
    DriverRecord& r = record();
    DriverLock lock;
    r.ip_in.open = 0;
    r.ip_out.open = 0;
}

DWORD ip_wave_out_message(UINT msg, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    return msg == WODM_GETNUMDEVS ? 2 : MMSYSERR_NOTENABLED;
}

DWORD ip_wave_in_message(UINT msg, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    return msg == WIDM_GETNUMDEVS ? 2 : MMSYSERR_NOTENABLED;
}

}  // namespace mv::wave
