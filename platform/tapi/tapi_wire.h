// What crosses the telephony service's socket.
//
// An application process keeps one SOCK_SEQPACKET connection to the session's
// telephony service (socket "tapi/tapisrv.sock" under the session root; both
// ends check that the peer runs as the same user). One packet is one record:
// a 16-byte header, then the record's items. Items are little-endian: 32-
// and 64-bit numbers, and byte strings with a 32-bit length before them.
//
//   Request  application -> service: a function number and its arguments;
//            the header's id names the request.
//   Reply    service -> application, the same id: the function's result and
//            what it gives back. Requests of one connection may be served at
//            the same time, so replies come in the order they are done.
//   Message  service -> application: one line or phone message for one of
//            the application's line or phone applications, in the order the
//            service made them. A message made while one of the
//            connection's requests is being served waits until that
//            request's reply has gone, so the reply always comes first.
//
// A reader checks every length against the packet before it reads.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_types.h"
#include "platform/tapi/tapi_structs.h"

namespace mv::tapi::wire {

static_assert(std::endian::native == std::endian::little);

// The largest packet; structures and blocks larger than kMaxData are cut.
inline constexpr std::uint32_t kMaxData = 64 * 1024;
inline constexpr std::uint32_t kMaxPacket = kMaxData + 4096;

enum class Kind : std::uint16_t {
    Request = 1,
    Reply = 2,
    Message = 3,
};

struct Header {
    std::uint32_t size;  // whole packet, header included
    std::uint16_t kind;
    std::uint16_t reserved;
    std::uint32_t id;
    std::uint32_t reserved2;
};
static_assert(sizeof(Header) == 16);

// The functions an application asks of the service.
enum class Fn : std::uint32_t {
    // line applications and devices
    LineInitialize = 1,
    LineShutdown,
    LineNegotiateApiVersion,
    LineNegotiateExtVersion,
    LineGetDevCaps,
    LineGetAddressCaps,
    LineOpen,
    LineClose,
    LineGetId,
    LineGetIcon,
    LineGetDevConfig,
    LineSetDevConfig,
    LineGetLineDevStatus,
    LineGetAddressStatus,
    LineGetAddressId,
    LineSetStatusMessages,
    LineGetStatusMessages,
    // calls
    LineGetCallInfo = 40,
    LineGetCallStatus,
    LineSetMediaMode,
    LineMonitorMedia,
    LineMonitorDigits,
    LineMonitorTones,
    LineGatherDigits,
    LineGenerateDigits,
    LineGenerateTone,
    LineSetAppSpecific,
    LineDeallocateCall,
    // asynchronous line requests
    LineMakeCall = 80,
    LineAnswer,
    LineAccept,
    LineDial,
    LineDrop,
    LineHold,
    LineUnhold,
    LineSwapHold,
    LineSetupTransfer,
    LineCompleteTransfer,
    LineBlindTransfer,
    LineSetupConference,
    LinePrepareAddToConference,
    LineAddToConference,
    LineRemoveFromConference,
    LinePark,
    LineUnpark,
    LinePickup,
    LineForward,
    LineSetTerminal,
    LineSetCallParams,
    LineSendUserUserInfo,
    LineDevSpecific,
    LineDevSpecificFeature,
    // phone applications and devices
    PhoneInitialize = 140,
    PhoneShutdown,
    PhoneNegotiateApiVersion,
    PhoneNegotiateExtVersion,
    PhoneGetDevCaps,
    PhoneOpen,
    PhoneClose,
    PhoneGetStatus,
    PhoneSetStatusMessages,
    PhoneGetStatusMessages,
    PhoneGetButtonInfo,
    PhoneGetDisplay,
    PhoneGetData,
    PhoneGetLamp,
    PhoneGetRing,
    PhoneGetGain,
    PhoneGetVolume,
    PhoneGetHookSwitch,
    PhoneGetId,
    PhoneGetIcon,
    // asynchronous phone requests
    PhoneSetButtonInfo = 170,
    PhoneSetDisplay,
    PhoneSetData,
    PhoneSetLamp,
    PhoneSetRing,
    PhoneSetGain,
    PhoneSetVolume,
    PhoneSetHookSwitch,
    PhoneDevSpecific,
    // providers, their UI side, locations
    ProviderUi = 200,   // the UI library of a device's or a provider's provider
    GenericDialogData,  // the UI callback's block to the provider and back
    ProviderInstall,    // TSPI_providerInstall of a file not listed yet
    ProviderRemove,     // TSPI_providerRemove of a listed provider
    LocationChanged,    // the current location changed: tell the providers
    // the service itself (for the platform tool)
    ServiceStatus = 240,
    ServiceStop,
};

// What ProviderUi is asked about.
enum class UiObject : std::uint32_t {
    LineDevice = 1,
    PhoneDevice = 2,
    ProviderId = 3,
    ProviderFile = 4,
};

// Builds a packet.
class Writer {
  public:
    Writer(Kind kind, std::uint32_t id);
    Writer& u32(std::uint32_t v);
    Writer& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Writer& u64(std::uint64_t v);
    Writer& bytes(const void* data, std::uint32_t size);
    Writer& text(std::string_view s) {
        return bytes(s.data(), static_cast<std::uint32_t>(s.size()));
    }
    // A wide text as its UTF-16 units, without the terminator.
    Writer& wide(std::u16string_view s) {
        return bytes(s.data(), static_cast<std::uint32_t>(s.size() * sizeof(char16_t)));
    }
    // The items of another writer, after this one's.
    Writer& append(const Writer& other);
    // The finished packet (the header's size filled in).
    const std::vector<std::uint8_t>& packet();

  private:
    std::vector<std::uint8_t> data_;
};

// Reads a packet's items; every read after a failed one fails too.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size);
    bool ok() const { return ok_; }
    bool at_end() const { return at_ == size_; }
    const Header& header() const { return header_; }
    std::uint32_t u32();
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::uint64_t u64();
    // A byte string: points into the packet; valid while the packet is.
    std::string_view bytes();
    std::string text() { return std::string(bytes()); }
    std::u16string wide();

  private:
    template <typename T>
    T number();
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = sizeof(Header);
    Header header_{};
    bool ok_ = true;
};

// A message for an application's line or phone application.
struct Message {
    std::uint32_t app = 0;    // HLINEAPP or HPHONEAPP
    std::uint32_t phone = 0;  // nonzero: a phone application's
    LINEMESSAGE message{};
    // Bytes that go into the application's own buffer before the message is
    // given to it (gathered digits, a device-specific reply's parameters, a
    // park address).
    std::string payload;
};
std::vector<std::uint8_t> encode_message(const Message& m);
bool decode_message(Reader& in, Message* m);

// Converts between the wire's UTF-16 and the platform's char (UTF-8) texts.
std::u16string widen(std::string_view s);
std::string narrow(std::u16string_view s);

}  // namespace mv::tapi::wire
