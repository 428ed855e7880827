// mvtapisrv: the telephony service of a session (service.h). Started on
// demand by the first telephony application, or by the platform tool.
#include "platform/tapisrv/service.h"

int main(int argc, char** argv) {
    return mv::tapisrv::run_telephony_service(argc, argv);
}
