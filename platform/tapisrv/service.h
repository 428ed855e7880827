// The telephony service of a session: the one process that loads the
// telephony service providers and serves the TAPI applications of every
// other process.
//
// Providers are the libraries listed under the telephony registry keys
// ("...\Telephony\Providers"), each loaded once by its full path (a bare
// file name is taken from the system folder) and never unloaded. When the
// first application initialises, every listed provider is brought up:
// version negotiation with device id -1, device enumeration, and
// TSPI_providerInit with the completion procedure; its lines and phones get
// the next device ids, and each device its own negotiation. When the last
// application leaves, each provider is shut down with TSPI_providerShutdown;
// the next application brings them up again.
//
// Requests of applications run on worker threads, several at once, and call
// the providers' entry points without any lock of the service held, so a
// provider is never serialised by the service. Only opening and closing a
// device (and closing a call) waits for the calls already inside the
// provider on that device, so that no provider handle is used after the
// provider let it go.
//
// What an application holds (line and phone applications, open lines and
// phones, call handles) is checked on every request to belong to the
// application's connection. A connection that ends (the process exited or
// was killed) is cleaned up as if it had shut down: its calls are dropped
// where it was the only owner, its lines and phones closed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tapi/tapi_wire.h"
#include "platform/tapi/tspi.h"
#include "platform/tapi/var_struct.h"
#include "platform/tapisrv/provider.h"

namespace mv::tapisrv {

namespace wire = mv::tapi::wire;

// One application process's connection.
class Connection {
  public:
    Connection(int fd, DWORD pid);
    ~Connection();
    int fd() const { return fd_; }
    DWORD pid() const { return pid_; }
    bool alive() const { return alive_.load(); }

    // The writer: packets go out in the order queued. A message queued while
    // one of the connection's requests is being served is held back until
    // no request is (begin_request / end_request).
    void send_message(std::vector<std::uint8_t> packet);
    void begin_request();
    void end_request(std::vector<std::uint8_t> reply);
    // Ends the connection (the peer has gone or misbehaved).
    void close();
    // Waits while `limit` requests or more are being served.
    bool wait_below(int limit);
    // Waits until no request of the connection is being served.
    void wait_idle();

  private:
    void writer_loop();
    void queue_locked(std::vector<std::uint8_t> packet);

    int fd_;
    DWORD pid_;
    std::atomic<bool> alive_{true};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> out_;
    std::deque<std::vector<std::uint8_t>> held_;
    int in_flight_ = 0;
    std::thread writer_;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// A small pool of worker threads that grows while every thread is busy.
class WorkerPool {
  public:
    explicit WorkerPool(std::size_t max_threads);
    ~WorkerPool();
    void run(std::function<void()> task);

  private:
    void loop();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t max_;
    bool stopping_ = false;
};

struct LineOpen;
struct PhoneOpen;

struct LineDevice {
    DWORD id = 0;
    Provider* provider = nullptr;
    DWORD tspi_version = 0;
    // Held shared by every provider call on the device or its calls,
    // exclusively around TSPI_lineOpen, TSPI_lineClose and
    // TSPI_lineCloseCall.
    std::shared_mutex gate;
    // Under the service's mutex:
    bool open = false;
    HTAPILINE ht = 0;
    HDRVLINE hd = nullptr;
    std::vector<HLINE> opens;
    std::set<HTAPICALL> calls;
    DWORD media_told = 0;  // the default media detection the provider was given
};

struct PhoneDevice {
    DWORD id = 0;
    Provider* provider = nullptr;
    DWORD tspi_version = 0;
    std::shared_mutex gate;
    bool open = false;
    HTAPIPHONE ht = 0;
    HDRVPHONE hd = nullptr;
    std::vector<HPHONE> opens;
};

// A line or phone application of a connection.
struct App {
    DWORD h = 0;
    ConnectionPtr conn;
    DWORD api_version = 0;
    std::set<DWORD> opens;  // its open lines or phones
};
using LineApp = App;
using PhoneApp = App;

struct LineOpen {
    HLINE h = 0;
    HLINEAPP app = 0;
    DWORD device = 0;
    DWORD_PTR instance = 0;
    DWORD api_version = 0;
    DWORD privileges = 0;
    DWORD media_modes = 0;
    DWORD line_states = 0;
    DWORD address_states = 0;
    std::set<HCALL> calls;
};

struct PhoneOpen {
    HPHONE h = 0;
    HPHONEAPP app = 0;
    DWORD device = 0;
    DWORD_PTR instance = 0;
    DWORD api_version = 0;
    DWORD privilege = 0;
    DWORD phone_states = 0;
    DWORD button_modes = 0;
    DWORD button_states = 0;
};

// An application's handle to a call.
struct CallHandle {
    HCALL h = 0;
    HTAPICALL call = 0;
    HLINE open = 0;
    DWORD privilege = 0;
    bool told = false;  // the application knows the handle
    DWORD digit_modes = 0;
    DWORD media_modes = 0;
};

struct Call {
    HTAPICALL ht = 0;
    DWORD device = 0;
    HDRVCALL hd = nullptr;
    bool have_hd = false;
    DWORD state = 0;
    DWORD media_mode = 0;
    bool announced = false;
    bool closing = false;
    std::vector<HCALL> handles;
};

// A request to a provider waiting for its completion.
struct Pending {
    DRV_REQUESTID id = 0;
    ConnectionPtr conn;  // null: the service's own request
    DWORD app = 0;
    bool phone = false;
    bool in_call = true;  // the entry point has not returned yet
    bool completed_early = false;
    LONG early_result = 0;
    // Run with the result before LINE_REPLY is sent (under the service's
    // mutex); may set the message's payload.
    std::function<void(LONG result, std::string* payload)> on_done;
};

// Digits being gathered into a buffer of the service for an application.
struct Gather {
    DWORD end_to_end = 0;
    HCALL handle = 0;
    std::u16string buffer;  // the provider writes here
};

// The service's state, shared by the files of this module. `mutex` guards
// the tables; it is never held while a provider's entry point runs.
struct Service {
    Service();
    ~Service();
    // Serves the socket until the session ends or the service is told to
    // stop. False when the socket cannot be made.
    bool run(const std::string& socket_path);
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // A request being served: its connection, its arguments and what it
    // gives back besides its result.
    struct Request {
        Service& service;
        ConnectionPtr conn;
        wire::Reader& in;
        wire::Writer& out;
    };

    void accept_loop(int listen_fd);
    void reader_loop(ConnectionPtr conn);
    void serve(const ConnectionPtr& conn, const std::vector<std::uint8_t>& packet);
    void cleanup_connection(const ConnectionPtr& conn);

    DWORD new_handle_locked();
    DRV_REQUESTID new_request_id_locked();

    // providers.cpp; under bring_mutex.
    void bring_up();
    void shut_down();
    void ensure_devices();
    Provider* provider_for_file(DWORD id, const std::string& file);
    Provider* listed_provider(DWORD id);
    void add_app();
    void remove_app();

    // Look-ups under mutex: null when the handle is not the connection's.
    LineDevice* line_device(DWORD id);
    PhoneDevice* phone_device(DWORD id);
    LineApp* line_app(const ConnectionPtr& conn, HLINEAPP h);
    PhoneApp* phone_app(const ConnectionPtr& conn, HPHONEAPP h);
    LineOpen* line_open(const ConnectionPtr& conn, HLINE h);
    PhoneOpen* phone_open(const ConnectionPtr& conn, HPHONE h);
    CallHandle* call_handle(const ConnectionPtr& conn, HCALL h);
    Call* call_of(const CallHandle& ch);

    // lines.cpp
    HCALL add_call_handle_locked(Call& call, LineOpen& open, DWORD privilege, bool told);
    void tell_default_media(LineDevice& dev);
    void update_line_filters(LineDevice& dev);
    void close_line_open(HLINE h);
    // With the device's gate held exclusively.
    void close_calls(LineDevice& dev, const std::vector<HTAPICALL>& calls);
    void remove_call_handle_locked(HCALL h, std::vector<HTAPICALL>* orphaned);
    void free_call_locked(HTAPICALL ht);
    void force_close_line(DWORD device, HTAPILINE ht);
    void shutdown_line_app(HLINEAPP h);
    void drop_internal(LineDevice& dev, HDRVCALL hd);

    // phones.cpp
    void close_phone_open(HPHONE h);
    void force_close_phone(DWORD device, HTAPIPHONE ht);
    void shutdown_phone_app(HPHONEAPP h);

    // events.cpp: the providers' procedures, and messages to applications.
    void on_completion(DRV_REQUESTID request, LONG result);
    void on_line_event(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR p1,
                       DWORD_PTR p2, DWORD_PTR p3);
    void on_phone_event(HTAPIPHONE htPhone, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                        DWORD_PTR p3);
    void send_line_message_locked(HLINE open, DWORD device_handle, DWORD message, DWORD_PTR p1,
                                  DWORD_PTR p2, DWORD_PTR p3, std::string payload = {});
    void send_phone_message_locked(HPHONE open, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                                   DWORD_PTR p3);
    void finish_request_locked(Pending& p, LONG result);

    // requests.cpp: an asynchronous request. `call` runs the entry point
    // with the request id; `on_done` runs with the completion's result;
    // `refused` runs (under mutex) when the entry point fails at once.
    LONG run_async(Request& r, DWORD app, bool phone,
                   const std::function<LONG(DRV_REQUESTID)>& call,
                   std::function<void(LONG, std::string*)> on_done = {},
                   const std::function<void(LONG)>& refused = {});

    std::string socket_path;
    std::atomic<bool> stopping{false};
    WorkerPool pool{128};

    std::mutex bring_mutex;  // bringing providers up and down
    std::vector<std::unique_ptr<Provider>> providers;
    std::size_t app_count = 0;  // line and phone applications, under bring_mutex
    bool devices_known = false;

    std::mutex mutex;  // everything below
    std::vector<std::unique_ptr<LineDevice>> lines;
    std::vector<std::unique_ptr<PhoneDevice>> phones;
    std::map<HLINEAPP, LineApp> line_apps;
    std::map<HPHONEAPP, PhoneApp> phone_apps;
    std::map<HLINE, LineOpen> line_opens;
    std::map<HPHONE, PhoneOpen> phone_opens;
    std::map<HTAPICALL, Call> calls;
    std::map<HCALL, CallHandle> call_handles;
    std::map<DRV_REQUESTID, Pending> pending;
    std::map<DWORD, Gather> gathers;      // by end-to-end id
    std::map<DWORD, HCALL> generates;     // end-to-end id -> the handle that asked
    std::map<DWORD, HCALL> tone_lists;    // tone list id -> the handle that asked
    std::map<DWORD, HCALL> tone_list_of;  // handle -> its tone list id
    std::set<ConnectionPtr> connections;
    DWORD next_handle = 0x00010000u;
    DRV_REQUESTID next_request = 1;
    DWORD next_end_to_end = 1;
};

// The procedures handed to every provider.
void line_event_proc(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                     DWORD_PTR p3);
void phone_event_proc(HTAPIPHONE htPhone, DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3);

// The service of this process (the providers' procedures reach it).
Service* current_service();

// The program: --root <session root>.
int run_telephony_service(int argc, char** argv);

}  // namespace mv::tapisrv
